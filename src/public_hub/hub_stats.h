#pragma once
// The directory's welcome-page figures, and the customer payload made from a record.
#include <QString>

#include "core/config_store.h"
#include "public_hub/hub_db.h"

namespace vm::hub_db {

struct Stats {
  qint64 companies = 0;
  qint64 industries = 0;  // distinct norm_industry values, "未分类" included
  qint64 families = 0;    // distinct product-family names
  QString updated_at;     // the greatest stored value
};
// Figures read before an error keep their values; the rest keep the defaults.
Stats stats();

// The payload for upsert_customer: "name", "company" (the short name, at most 20
// characters), "full_name", "industry", "product_line", "note" (at most 300 characters).
// It carries facts only: identity, industry, scale and the opening line, never the
// directory's reasoning, competitors or risks. Callers run `verify` first.
ojson payload_from_company(const Record& rec);

}  // namespace vm::hub_db
