#include "public_hub/hub_listing.h"

#include <QHash>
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

// Remembers a column test per stored text: a directory repeats few distinct texts in
// the filtered columns, so each is decoded and normalised once per call, not per row.
// The memory is bounded: past MEMO_CAP texts the memo starts afresh.
class Memo {
 public:
  template <class Test>
  bool operator()(QByteArrayView raw, const Test& test) {
    const QByteArray key = QByteArray::fromRawData(raw.data(), raw.size());
    const auto it = seen_.constFind(key);
    if (it != seen_.constEnd()) return *it;
    const bool ok = test(QString::fromUtf8(raw));
    if (seen_.size() >= MEMO_CAP) seen_.clear();
    seen_.insert(QByteArray(raw.data(), raw.size()), ok);
    return ok;
  }

 private:
  static constexpr qsizetype MEMO_CAP = 4096;
  QHash<QByteArray, bool> seen_;
};

// The filters of one call, applied to each row as it is stepped. Only the columns an
// active filter needs are read.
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

  // A column the table lacks and a NULL read as empty text; a number as its text form.
  bool passes(const DbRowView& row) {
    if (!industry_.isEmpty() &&
        !check(0, industry_at_, row, [&](const QString& v) { return industry_.contains(norm_industry(v)); }))
      return false;
    if (!family_.isEmpty() && !check(1, family_at_, row, [&](const QString& v) { return family_holds(v); }))
      return false;
    if (!provinces_.isEmpty() &&
        !check(2, province_at_, row, [&](const QString& v) { return provinces_.contains(norm_province(v)); }))
      return false;
    if (!cities_.isEmpty() &&
        !check(3, city_at_, row, [&](const QString& v) { return cities_.contains(norm_city(v)); }))
      return false;
    if (!idents_.isEmpty() &&
        !check(4, ident_at_, row, [&](const QString& v) { return idents_.contains(ident_kind(v)); }))
      return false;
    if (!exports_.isEmpty() && !check(5, export_at_, row, [&](const QString& v) {
          const QString m = _mkt(v);
          return !m.isEmpty() && exports_.contains(m);
        }))
      return false;
    if (!shows_.isEmpty() && !check(6, show_at_, row, [&](const QString& v) { return shows_hold(v); })) return false;
    if (dm_only_ && !check(7, dm_at_, row, [](const QString& v) { return !py_strip(v).isEmpty(); })) return false;
    return true;
  }

 private:
  template <class Test>
  bool check(int memo, int col, const DbRowView& row, const Test& test) {
    if (col < 0) return memo_[memo](QByteArrayView(""), test);
    if (row.is_text(col)) return memo_[memo](row.utf8(col), test);
    const QString v = row.text(col);
    return v.isEmpty() ? memo_[memo](QByteArrayView(""), test) : test(v);
  }
  bool family_holds(const QString& fams) const {
    if (family_ == QLatin1String("__none__")) return py_strip(fams).isEmpty();
    for (const QString& piece : fams.split(QLatin1Char('|')))
      if (py_strip(piece) == family_) return true;
    return false;
  }
  bool shows_hold(const QString& v) const {
    const QStringList scopes = show_scope(v);
    if (scopes.isEmpty()) return shows_.contains(QStringLiteral("无"));
    for (const QString& s : scopes)
      if (shows_.contains(s)) return true;
    return false;
  }

  QSet<QString> industry_;
  QString family_;
  QSet<QString> provinces_, cities_, idents_, exports_, shows_;
  bool dm_only_;
  int industry_at_, family_at_, province_at_, city_at_, ident_at_, export_at_, show_at_, dm_at_;
  Memo memo_[8];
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
        RowFilter filter(q, cols);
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
