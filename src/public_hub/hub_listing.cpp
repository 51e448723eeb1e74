#include "public_hub/hub_listing.h"

#include <QSet>

#include "core/text.h"
#include "db/db.h"
#include "public_hub/hub_norm.h"

namespace vm::hub_db {

namespace {

QSet<QString> requested(const QStringList& values, QString (*norm)(const QString&)) {
  QSet<QString> out;
  for (const QString& v : values) {
    const QString t = py_strip(v);
    if (!t.isEmpty()) out.insert(norm ? norm(v) : t);
  }
  return out;
}

// The filters of one call, applied to each row as it is stepped. Only the columns an
// active filter needs are decoded.
class RowFilter {
 public:
  RowFilter(const ListQuery& q, const QStringList& cols)
      : industry_(requested(q.industry, nullptr)),
        family_(py_strip(q.family)),
        provinces_(requested(q.provinces, &norm_province)),
        cities_(requested(q.cities, &norm_city)),
        idents_(requested(q.idents, nullptr)),
        exports_(requested(q.exports, nullptr)),
        shows_(requested(q.shows, nullptr)),
        dm_only_(q.dm_only) {
    const auto at = [&](const char* col) { return int(cols.indexOf(QLatin1String(col))); };
    industry_at_ = at("industry_category");
    family_at_ = at("product_families");
    province_at_ = at("province");
    city_at_ = at("city");
    ident_at_ = at("identity_type");
    export_at_ = at("export_ready");
    show_at_ = at("past_exhibitions");
    dm_at_ = at("decision_makers");
  }

  // A column the table lacks reads as empty text.
  bool passes(const DbRowView& row) const {
    const auto text = [&](int i) { return i < 0 ? QString() : row.text(i); };
    if (!industry_.isEmpty() && !industry_.contains(norm_industry(text(industry_at_)))) return false;
    if (!family_.isEmpty()) {
      const QString fams = text(family_at_);
      if (family_ == QLatin1String("__none__")) {
        if (!py_strip(fams).isEmpty()) return false;
      } else {
        bool found = false;
        for (const QString& piece : fams.split(QLatin1Char('|'))) {
          if (py_strip(piece) == family_) {
            found = true;
            break;
          }
        }
        if (!found) return false;
      }
    }
    if (!provinces_.isEmpty() && !provinces_.contains(norm_province(text(province_at_)))) return false;
    if (!cities_.isEmpty() && !cities_.contains(norm_city(text(city_at_)))) return false;
    if (!idents_.isEmpty() && !idents_.contains(ident_kind(text(ident_at_)))) return false;
    if (!exports_.isEmpty()) {
      const QString m = _mkt(text(export_at_));
      if (m.isEmpty() || !exports_.contains(m)) return false;
    }
    if (!shows_.isEmpty()) {
      const QStringList scopes = show_scope(text(show_at_));
      bool hit = scopes.isEmpty() && shows_.contains(QStringLiteral("无"));
      for (const QString& s : scopes) hit = hit || shows_.contains(s);
      if (!hit) return false;
    }
    if (dm_only_ && py_strip(text(dm_at_)).isEmpty()) return false;
    return true;
  }

 private:
  QSet<QString> industry_;
  QString family_;
  QSet<QString> provinces_, cities_, idents_, exports_, shows_;
  bool dm_only_;
  int industry_at_, family_at_, province_at_, city_at_, ident_at_, export_at_, show_at_, dm_at_;
};

}  // namespace

QString _mkt(const QString& export_ready) {
  const QString t = py_strip(export_ready);
  if (t == QStringLiteral("是")) return QStringLiteral("海外");
  if (t == QStringLiteral("否")) return QStringLiteral("国内");
  return {};
}

ListResult list_companies(const ListQuery& q) {
  return _with_connection(
      [&](DbConnection& conn) {
        ListResult out;
        const QSet<QString> have = _cols(conn);
        if (!have.contains(QStringLiteral("company_name"))) return out;
        QString where;
        DbParams params;
        const QString kw = py_strip(q.keyword);
        if (!kw.isEmpty()) {
          where = QStringLiteral(" WHERE (company_name LIKE ? OR core_black_words LIKE ?)");
          const QString pattern = QLatin1Char('%') + kw + QLatin1Char('%');
          params = {pattern, pattern};
        }
        const QStringList cols = _present(_LIST_COLS, have);
        const QString sql = QStringLiteral("SELECT %1 FROM master_companies%2 ORDER BY company_name")
                                .arg(cols.join(QStringLiteral(", ")), where);
        const RowFilter filter(q, cols);
        const qint64 first = std::max(0, q.offset);
        const qint64 end = first + std::max(0, q.limit);
        conn.cursor().execute_each(sql, params, [&](const DbRowView& row) {
          if (!filter.passes(row)) return;
          if (out.total >= first && out.total < end) {
            QVariantList values;
            values.reserve(cols.size());
            for (int i = 0; i < int(cols.size()); ++i) values.append(row.value(i));
            out.rows.push_back(_row_to_dict(cols, values));
          }
          ++out.total;
        });
        return out;
      },
      ListResult{});
}

}  // namespace vm::hub_db
