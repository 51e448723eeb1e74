/*
 * Gathers the directory's figures over one connection, and turns a record into a short customer
 * payload. The figures fill one result step by step, so an error ends the reading but keeps what
 * is already stored. The payload needs no database and works on the given record alone.
 */
#include "public_hub/hub_stats.h"

#include <QSet>

#include "core/text.h"
#include "public_hub/hub_norm.h"

namespace vm::hub_db {

Stats stats() {
  Stats out;
  auto conn = _connect();
  if (!conn) return out;
  try {
    if (auto row = conn->execute(QStringLiteral("SELECT COUNT(*) FROM master_companies")).fetchone()) {
      out.companies = (*row)[0].toLongLong();
    }
    // The set takes normalised names, so 工业装备（泵） and 工业装备/阀 count as one industry.
    QSet<QString> inds;
    conn->cursor().execute_each(QStringLiteral("SELECT industry_category FROM master_companies"), {},
                                [&](const DbRowView& row) { inds.insert(norm_industry(row.text(0))); });
    out.industries = inds.size();
    // A table may lack this column; querying it then would raise an error and skip the updated_at
    // query below.
    if (_cols(*conn).contains(QStringLiteral("product_families"))) {
      QSet<QString> fams;
      conn->cursor().execute_each(QStringLiteral("SELECT product_families FROM master_companies"), {},
                                  [&](const DbRowView& row) {
                                    for (const QString& f : _families(row.text(0))) fams.insert(f);
                                  });
      out.families = fams.size();
    }
    if (auto row = conn->execute(QStringLiteral("SELECT MAX(updated_at) FROM master_companies")).fetchone()) {
      out.updated_at = (*row)[0].isNull() ? QString() : (*row)[0].toString();
    }
  } catch (const std::exception&) {
  }
  // Closing has its own try, so a failure here does not lose the figures.
  try {
    conn->close();
  } catch (const std::exception&) {
  }
  return out;
}

ojson payload_from_company(const Record& rec) {
  const auto read = [&](const char* col) { return py_strip(rec.value(QLatin1String(col))); };
  const QString full = read("company_name");
  QString short_name = full;
  // Longer endings stand before the shorter ones they contain: with 有限公司 first, 甲股份有限公司 would
  // become 甲股份 instead of 甲.
  static const QStringList suffixes = {QStringLiteral("股份有限公司"), QStringLiteral("有限责任公司"),
                                       QStringLiteral("集团有限公司"), QStringLiteral("有限公司"),
                                       QStringLiteral("集团"),         QStringLiteral("公司")};
  for (const QString& s : suffixes) {
    // The length check keeps a name that is just 集团 from becoming empty.
    if (full.endsWith(s) && full.size() > s.size()) {
      short_name = full.left(full.size() - s.size());
      break;
    }
  }
  QStringList items;
  static const std::pair<const char*, const char*> labelled[] = {
      {"身份", "identity_type"}, {"行业", "industry_category"}, {"规模", "capital_and_scale"}};
  for (const auto& [label, col] : labelled) {
    const QString v = read(col);
    // These two words carry no fact, so the label is left out with them.
    if (!v.isEmpty() && v != QStringLiteral("未获取") && v != QStringLiteral("无")) {
      items.append(QString::fromUtf8(label) + QStringLiteral("：") + v);
    }
  }
  const QString hook = read("opening_hook");
  if (!hook.isEmpty()) items.append(QStringLiteral("开场：") + hook);
  ojson p = ojson::object();
  p["name"] = "";
  p["company"] = to_utf8(cp_left(short_name, 20));
  p["full_name"] = to_utf8(full);
  p["industry"] = to_utf8(read("industry_category"));
  p["product_line"] = "";
  p["note"] = to_utf8(cp_left(items.join(QStringLiteral("｜")), 300));
  return p;
}

}  // namespace vm::hub_db
