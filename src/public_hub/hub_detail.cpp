/*
 * Looks up full company records by exact name, singly or in bulk, and judges whether a record is
 * complete enough. Both look-ups select just the columns the table really has, so an older table
 * gives shorter records rather than an error. The verdict works on a record alone and needs no
 * connection.
 */
#include "public_hub/hub_detail.h"

#include "core/text.h"
#include "public_hub/hub_norm.h"

namespace vm::hub_db {

namespace {

// Each name takes one bound parameter, and older SQLite builds accept 999 per statement by
// default. 2000 names run as 900, 900 and 200.
constexpr int IN_CHUNK = 900;

QStringList full_columns(const QSet<QString>& have) { return _present(_TXT_COLS + _DISPLAY_COLS, have); }

}  // namespace

std::optional<Record> get_company(const QString& name) {
  return _with_connection(
      [&](DbConnection& conn) -> std::optional<Record> {
        const QSet<QString> have = _cols(conn);
        if (!have.contains(QStringLiteral("company_name"))) return std::nullopt;
        const QStringList cols = full_columns(have);
        const QString sql = QStringLiteral("SELECT %1 FROM master_companies WHERE company_name = ?")
                                .arg(cols.join(QStringLiteral(", ")));
        // A null name is looked up as the empty text; in SQL a comparison with NULL matches no
        // row.
        const QString key = name.isNull() ? QStringLiteral("") : name;
        auto row = conn.execute(sql, {key}).fetchone();
        if (!row) return std::nullopt;
        return _row_to_dict(cols, row->values());
      },
      std::optional<Record>{});
}

QHash<QString, Record> get_companies(const QStringList& names) {
  if (names.isEmpty()) return {};
  return _with_connection(
      [&](DbConnection& conn) {
        QHash<QString, Record> out;
        const QSet<QString> have = _cols(conn);
        if (!have.contains(QStringLiteral("company_name"))) return out;
        const QStringList cols = full_columns(have);
        const QString select = QStringLiteral("SELECT %1 FROM master_companies WHERE company_name IN (")
                                   .arg(cols.join(QStringLiteral(", ")));
        // Cannot be -1: the table was just found to have company_name, and _TXT_COLS lists it.
        const int name_at = int(cols.indexOf(QStringLiteral("company_name")));
        for (qsizetype from = 0; from < names.size(); from += IN_CHUNK) {
          const QStringList chunk = names.mid(from, IN_CHUNK);
          DbParams params;
          for (const QString& n : chunk) params.append(n.isNull() ? QStringLiteral("") : n);
          QStringList marks(chunk.size(), QStringLiteral("?"));
          const QString sql = select + marks.join(QLatin1Char(',')) + QLatin1Char(')');
          conn.cursor().execute_each(sql, params, [&](const DbRowView& row) {
            const QString key = row.text(name_at);
            // The first row read for a name wins, also when the name is repeated in a later chunk;
            // names without a row get no entry.
            if (out.contains(key)) return;
            QVariantList values;
            for (int i = 0; i < int(cols.size()); ++i) values.append(row.value(i));
            out.insert(key, _row_to_dict(cols, values));
          });
        }
        return out;
      },
      QHash<QString, Record>{});
}

// Gathers every reason that applies instead of stopping at the first, except that an empty record
// gets a single one.
Verdict verify(const Record& rec) {
  Verdict v;
  if (rec.empty()) {
    v.reasons.append(QStringLiteral("没有档案"));
    return v;
  }
  // A column the record lacks reads as empty, so it counts as missing just like a blank one.
  const auto read = [&](const QString& col) { return py_strip(rec.value(col)); };
  static const QStringList required = {QStringLiteral("company_name"), QStringLiteral("identity_type"),
                                       QStringLiteral("industry_category"), QStringLiteral("capital_and_scale")};
  QStringList missing;
  for (const QString& c : required) {
    if (read(c).isEmpty()) missing.append(c);
  }
  if (!missing.isEmpty()) v.reasons.append(QStringLiteral("缺字段：") + missing.join(QStringLiteral("、")));
  int placeholders = 0;
  for (const QString& c : _TXT_COLS) {
    const QString t = read(c);
    if (t.isEmpty() || t == QStringLiteral("未获取") || t == QStringLiteral("无")) ++placeholders;
  }
  const double share = double(placeholders) / double(std::max<qsizetype>(1, _TXT_COLS.size()));
  // The share is over the 15 core text columns, and the limit itself passes: 6 of 15 is 0.4 and is
  // accepted, 7 of 15 is about 0.47 and is not.
  if (share > 0.4) v.reasons.append(QStringLiteral("「未获取」占比过高"));
  if (_split(rec.value(QStringLiteral("source_urls"))).isEmpty()) v.reasons.append(QStringLiteral("没有出处（source_urls）"));
  v.ok = v.reasons.isEmpty();
  return v;
}

}  // namespace vm::hub_db
