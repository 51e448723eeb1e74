/*
 * Splits an intel item's tags text into its parts and derives matching keys from a customer's
 * fields. On the customer side, product words become bits of matched table rows, the bits become a
 * downstream text, and the first bucket of that text goes into the segment key. The back-fill pass
 * runs this chain for customers without a key and writes the results back.
 */
#include "intel/intel_tags.h"

#include <vector>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/schema.h"
#include "intel/intel_features.h"
#include "intel/intel_tables.h"
#include "intel/intel_values.h"

namespace vm {
namespace {

bool is_dim(const QString& s) { return INTEL_DIMS().contains(s); }

// A "|"-free, blank-free segment part: runs of "|" and white space become one "/".
QString segment_part(const QString& s) {
  const QString t = py_strip(s);
  QString out;
  out.reserve(t.size());
  bool in_run = false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    char32_t c = t[i].unicode();
    // The pair is joined only to classify the character; each half is still appended on its own
    // turn of the loop, so such characters survive whole.
    if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(t[i], t[i + 1]);
    }
    if (c == U'|' || is_py_space(c)) {
      if (!in_run) out += QLatin1Char('/');
      in_run = true;
      continue;
    }
    in_run = false;
    out += t[i];
  }
  return out.isEmpty() ? QStringLiteral("未知") : out;
}

// Row index of each product family's downstream buckets, as bits of the bucket table.
const std::vector<quint64>& family_bucket_rows() {
  static const std::vector<quint64> rows = [] {
    std::vector<quint64> out;
    for (const auto& fam : _P1_PRODUCT_FAMILIES()) {
      quint64 bits = 0;
      for (const auto& link : _P1_PRODUCT_DOWNSTREAM()) {
        if (link.key != fam.key) continue;
        for (const auto& b : link.words) {
          for (int i = 0; i < _P1_DOWNSTREAM_BUCKETS().size(); ++i) {
            // Bit i stands for row i of the bucket table, so that table must stay within 64 rows.
            // A linked name that matches no row adds nothing.
            if (_P1_DOWNSTREAM_BUCKETS()[i].key == b) bits |= quint64{1} << i;
          }
        }
      }
      // Pushed even when no bucket is linked, so that the vector index stays equal to the family's
      // row.
      out.push_back(bits);
    }
    return out;
  }();
  return rows;
}

}  // namespace

IntelTags parse_intel_tags(const QString& tags) {
  QString t = tags;
  t.replace(QChar(0xFF0C), QLatin1Char(','));
  QStringList f = t.split(QLatin1Char('|'));
  for (auto& x : f) x = py_strip(x);
  IntelTags out;
  out.product_class = f.value(0);
  out.dimension = QStringLiteral("市场");
  if (f.size() >= 3) {
    // The last field is tested first, so it wins when the second is a dimension too. "A|市场|B"
    // reaches the second test and gives sub word B, provided B is no dimension itself.
    if (is_dim(f.last())) {
      out.sub_word = f[1];
      out.dimension = f.last();
    } else if (is_dim(f[1])) {
      out.sub_word = f[2];
      out.dimension = f[1];
    } else {
      out.sub_word = f[1];
    }
  } else if (f.size() == 2) {
    if (is_dim(f[1])) {
      out.dimension = f[1];
    } else {
      out.sub_word = f[1];
    }
  }
  // An empty text splits into one empty field and so ends up here with both defaults.
  if (out.product_class.isEmpty()) out.product_class = QStringLiteral("通用");
  return out;
}

QString _customer_segment_key(const QString& industry, const QString& product_line, const QString& downstream,
                              const QString& country) {
  // Only the first bucket counts: "X、Y" gives X. No cleaned part is empty or holds a bar, so the
  // key has exactly three bars.
  const QString first_bucket = downstream.section(QStringLiteral("、"), 0, 0);
  return QStringList{segment_part(industry), segment_part(product_line), segment_part(first_bucket),
                     segment_part(country)}
      .join(QLatin1Char('|'));
}

QString _customer_downstream_text(const QString& product_line, const QString& product_subline, const QString& focus) {
  const QString main = product_subline + QLatin1Char(' ') + focus;
  quint64 families = _family_rows_hit(main);
  // The product line is consulted only when subline and focus hit no family, and it adds buckets
  // only through the family links.
  if (!families) families = _family_rows_hit(product_line + QLatin1Char(' ') + main);
  quint64 buckets = _bucket_rows_hit(main);
  const auto& links = family_bucket_rows();
  for (std::size_t f = 0; f < links.size(); ++f) {
    if (families & (quint64{1} << f)) buckets |= links[f];
  }
  return _bucket_rows_text(buckets);
}

QStringList _p1_customer_countries(const QString& target_country, const QString& ex_country) {
  static const QRegularExpression sep = uregex(QStringLiteral("[、,，/；;\\s]+"));
  QStringList out;
  for (const QString& raw : target_country.split(sep)) {
    const QString piece = py_strip(raw);
    if (piece.isEmpty()) continue;
    const QString* canon = table_value(_P1_COUNTRY_ALIASES(), piece);
    const QString name = canon ? *canon : piece;
    // The test follows the alias lookup, so two aliases of one country give one entry, at the
    // first mention. Names outside the set, such as 中国, are dropped.
    if (_P1_COUNTRY_SET().contains(name) && !out.contains(name)) out << name;
  }
  // Appended as given, without alias lookup or set test, so the duplicate check relies on a
  // canonical name.
  if (!ex_country.isEmpty() && !out.contains(ex_country)) out << ex_country;
  return out;
}

QStringList _p1_customer_countries(const QVariantMap& cust, const QString& ex_country) {
  return _p1_customer_countries(cust.value(QStringLiteral("target_country")).toString(), ex_country);
}

QString _p1_stage_of_status(const QString& status) {
  const QString s = py_strip(status);
  if (s == QStringLiteral("合作客户")) return QStringLiteral("partner");
  if (s == QStringLiteral("已关闭") || s == QStringLiteral("休眠")) return QStringLiteral("dormant");
  if (s == QStringLiteral("需激活")) return QStringLiteral("activate");
  if (s == QStringLiteral("跟进中")) return QStringLiteral("following");
  return QStringLiteral("ice");
}

std::optional<qint64> _p1_days_between(const QVariant& date_str, const QDate& today) {
  if (!date_str.isValid() || date_str.isNull()) return std::nullopt;
  const auto d = intel_ymd(date_str.toString());
  if (!d) return std::nullopt;
  // Positive for past dates, negative for future ones: 2024-03-01 seen from 2024-03-05 gives 4.
  return d->daysTo(today);
}

void _p1_backfill_segments(DbConnection& conn) {
  DbCursor c = conn.cursor();
  std::vector<DbRow> rows;
  try {
    c.execute(QStringLiteral(
        "SELECT id, COALESCE(industry,''), COALESCE(product_line,''), COALESCE(product_subline,''), "
        "COALESCE(target_country,''), COALESCE(focus,''), COALESCE(downstream,'') FROM customers "
        "WHERE COALESCE(segment_key,'')=''"));
    // All rows are read out first because the same cursor runs the updates below.
    rows = c.fetchall();
  } catch (const std::exception& e) {
    // A failed read is logged and ends the pass; an exception from an update is not caught here
    // and reaches the caller.
    log_line(QStringLiteral("[P1回填] 读客户群失败：") + error_text(e));
    return;
  }
  for (const auto& r : rows) {
    QString downstream = r[6].toString();
    if (downstream.isEmpty()) downstream = _customer_downstream_text(r[2].toString(), r[3].toString(), r[5].toString());
    const QString key = _customer_segment_key(r[1].toString(), r[2].toString(), downstream, r[4].toString());
    // The key is never empty, so a written row no longer matches the query on the next run.
    c.execute(QStringLiteral("UPDATE customers SET downstream=?, segment_key=? WHERE id=?"), {downstream, key, r[0]});
  }
  if (!rows.empty()) {
    log_line(QStringLiteral("[P1回填] 客户群落库 %1 家（segment_key=行业|产品线|下游|国家）").arg(rows.size()));
  }
}

void install_intel_startup() {
  register_schema_backfill(SchemaBackfill::P1Segments, [](DbConnection& conn) { _p1_backfill_segments(conn); });
}

}  // namespace vm
