#pragma once
// Two queries on the host organizer's first two competitors, from the host's entry among
// the per-company dictionary files (the ".json" files directly in config/company_dicts).
#include <QStringList>

namespace vm {

inline const QString COMPANY_DICTS_DIR = QStringLiteral("config/company_dicts");

// Nothing, or the two texts "<names> 现场 买家 采购" and "<names> 展商名单 新品". Files are
// read in code-point order of their names; one that does not parse is skipped. Throws
// when one of the first two names is not text.
QStringList _get_competitor_queries();

}  // namespace vm
