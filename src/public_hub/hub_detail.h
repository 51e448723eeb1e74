#pragma once
// One company's full record, and the quality gate that says whether a record may
// become a customer.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "public_hub/hub_db.h"

namespace vm::hub_db {

// The full record of the company whose company_name equals `name` exactly (no trimming);
// the first matching row when several share it. None when nothing matches or on failure.
std::optional<Record> get_company(const QString& name);
// The full records of many names on one connection, keyed by company name (the first
// row of each name). Names with no row are absent.
QHash<QString, Record> get_companies(const QStringList& names);

struct Verdict {
  bool ok = false;
  QStringList reasons;  // in the order: required columns, placeholder share, source
};
// The quality gate. An empty record gives the one reason "没有档案".
Verdict verify(const Record& rec);

}  // namespace vm::hub_db
