/*
 * Judges a table by the share of each column's filled cells that look like company names. The rows
 * are first turned into columns of trimmed text. One pass over these picks the company, year,
 * owner and category columns, and only when no column of full names qualifies does a second,
 * stricter pass look for brand short names. The workbook and file entry points just gather rows
 * and hand them to the same judgement. Between calls nothing is kept but the fixed patterns and
 * word lists.
 */
#include "ammo/roster_detection.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/error_text.h"
#include "core/text.h"

namespace vm {

namespace {

const QRegularExpression& owner_header() {
  static const QRegularExpression re =
      uregex(QStringLiteral("销售|业务员|业务|跟进|负责|owner|sales"), QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Matches only when the year fills the whole cell: "2024" and "2024 年" do, "2024春季" does not, nor
// does a real cell, whose text is "2024.0". The range is 2010 to 2039.
const QRegularExpression& whole_year() {
  static const QRegularExpression re = uregex(QStringLiteral("\\A(?:20[1-3]\\d\\s*年?)\\z"));
  return re;
}

const QRegularExpression& number_like() {
  static const QRegularExpression re = uregex(QStringLiteral("\\A[\\d\\s\\.\\-]+\\z"));
  return re;
}

const QRegularExpression& file_name() {
  static const QRegularExpression re =
      uregex(QStringLiteral("\\.(jpe?g|png|gif|pdf|docx?|xlsx?|pptx?|mp4|txt|csv|zip|rar)$"),
             QRegularExpression::CaseInsensitiveOption);
  return re;
}

bool contains_any(const QString& value, const QStringList& words) {
  return std::any_of(words.begin(), words.end(), [&](const QString& w) { return value.contains(w); });
}

bool ends_with_any(const QString& value, const QStringList& words) {
  return std::any_of(words.begin(), words.end(), [&](const QString& w) { return value.endsWith(w); });
}

// Counts by code point, the same unit as cp_len, so that the share _roster_scan_short takes of the
// two is never skewed by surrogate pairs.
int chinese_count(const QString& value) {
  int n = 0;
  for (const char32_t c : value.toUcs4()) n += c >= 0x4E00 && c <= 0x9FA5;
  return n;
}

// The shortest text that reads back to the same double, as a positional number with ".0"
// when whole; very large and very small ones in exponent form ("1e+16", "1.5e-05").
QString real_text(double v) {
  char buf[64];
  const auto [se, sec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (sec != std::errc()) return QString::number(v, 'g', 17);
  // Infinity and NaN have no 'e', so the search ends at `se` and the exponent stays 0. They then
  // go through the fixed form, where the test for 'n' and 'i' keeps ".0" off them.
  const char* e = std::find(buf, se, 'e');
  // The digits stop at `se`: the buffer carries no terminator.
  int exponent = 0;
  // from_chars takes no leading plus sign, so it is stepped over; a minus is left for it to read.
  // For 2024.0 the buffer holds "2.024e+03", the exponent is 3, and the fixed form "2024" becomes
  // "2024.0".
  if (e != se) std::from_chars(e + 1 + (e[1] == '+'), se, exponent);
  if (exponent < -4 || exponent >= 16) return QString::fromLatin1(buf, int(se - buf));
  const auto [fe, fec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (fec != std::errc()) return QString::number(v, 'g', 17);
  QString out = QString::fromLatin1(buf, int(fe - buf));
  if (!out.contains(QLatin1Char('.')) && !out.contains(QLatin1Char('n')) && !out.contains(QLatin1Char('i'))) {
    out += QLatin1String(".0");
  }
  return out;
}

// The multiple of 0.01 nearest to the double's exact value, a tie to the even digit.
double round2(double v) {
  // Going through text rounds the exact binary value: 2 of 3 gives 0.67, and 5 of 8, exactly
  // 0.625, gives 0.62. Both calls follow the same locale, so the decimal sign written is the one
  // read back.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return std::strtod(buf, nullptr);
}

RosterVerdict negative(const QString& reason) {
  RosterVerdict v;
  v.reason = reason;
  return v;
}

}  // namespace

const QStringList& _ROSTER_SUFFIX() {
  static const QStringList t = {"股份有限公司", "有限责任公司", "有限公司", "集团有限公司", "集团",
                                "公司",         "厂",           "合作社",   "事务所",       "研究院"};
  return t;
}

const QStringList& _ROSTER_CAT_WORDS() {
  static const QStringList t = {"机床", "刀具", "激光", "机器人", "磨",   "铣",   "铸",   "锻",
                                "检测", "自动化", "焊接", "切割", "夹具", "量具", "轴承", "模具"};
  return t;
}

const QStringList& _ROSTER_FILE_WORDS() {
  static const QStringList t = {"文件", "图片", "照片", "视频", "彩页", "截图", "平面图", "报价单", "素材"};
  return t;
}

QString _roster_cell_text(const XlsxValue& value) {
  // The cases are positions in the XlsxValue variant: 4 must stay the double and 5 the date-time,
  // or std::get throws. A change to the order of its alternatives has to be repeated here.
  switch (value.index()) {
    case 0:
      return {};
    case 4:
      return py_strip(real_text(std::get<double>(value)));
    case 5: {
      const QDateTime& dt = std::get<QDateTime>(value);
      // A date before 1900 is dropped and only the time of day is shown, so such a cell reads
      // "09:30:00".
      if (dt.date() < QDate(1900, 1, 1)) return dt.time().toString(QStringLiteral("HH:mm:ss"));
      return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    default:
      return py_strip(xlsx_cell_text(value));
  }
}

// A negative verdict drops the column numbers, and `short_names` is written only when true, so a
// reader must take its absence as false.
ojson RosterVerdict::to_json() const {
  ojson out = ojson::object();
  out["is_roster"] = is_roster;
  if (is_roster) {
    out["kind"] = to_utf8(kind);
    out["company_col"] = company_col;
    out["company_ratio"] = company_ratio;
    out["year_col"] = year_col;
    out["owner_col"] = owner_col;
    out["cat_col"] = cat_col;
    out["rows"] = rows;
    if (short_names) out["short_names"] = true;
  }
  out["reason"] = to_utf8(reason);
  return out;
}

// The result points into `rows`, which must outlive it and stay unchanged while `scanned` is in
// use.
RosterPrepared _roster_prepare(const RosterTable* rows, int max_scan) {
  RosterPrepared out;
  if (rows) {
    for (const RosterRow& r : *rows) {
      // The limit counts the rows kept, so rows without cells do not use it up. A row whose cells
      // are all blank still counts as one.
      if (int(out.scanned.size()) >= max_scan) break;
      if (!r.empty()) out.scanned.push_back(&r);
    }
  }
  if (out.scanned.size() < 3) return out;
  std::size_t width = 0;
  for (const RosterRow* r : out.scanned) width = std::max(width, r->size());
  std::vector<QStringList> columns(width);
  for (QStringList& c : columns) c.reserve(qsizetype(out.scanned.size()));
  for (const RosterRow* r : out.scanned) {
    // Short rows are padded with empty text, so every column has one entry per scanned row and its
    // front is the cell of the first one, which the owner test relies on.
    for (std::size_t i = 0; i < width; ++i) columns[i] << (i < r->size() ? _roster_cell_text((*r)[i]) : QString());
  }
  out.columns = std::move(columns);
  return out;
}

RosterColumns _roster_scan_columns(const std::vector<QStringList>& cells) {
  RosterColumns out;
  double year_ratio = 0, cat_ratio = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const QStringList& column = cells[i];
    QStringList vals;
    for (const QString& v : column)
      if (!v.isEmpty()) vals << v;
    if (vals.isEmpty()) continue;
    const int n = int(vals.size());
    try {
      // Only the cell in the first scanned row is tested, and the word may stand anywhere in it.
      // Nothing compares this with an earlier find, so the last matching column wins.
      if (!column.isEmpty() && owner_header().match(column.front()).hasMatch()) out.owner_col = int(i);
    } catch (const std::exception&) {
      // the header test decides nothing then
    }
    // The three counts are independent, and one column can take several roles: full names that
    // contain "激光" can make the company column the category column too.
    int hit = 0, y = 0, cw = 0;
    for (const QString& v : vals) {
      // The length test keeps out a bare "有限公司", which is 4 characters long.
      hit += cp_len(v) >= 6 && ends_with_any(v, _ROSTER_SUFFIX());
      y += whole_year().match(v).hasMatch();
      cw += contains_any(v, _ROSTER_CAT_WORDS());
    }
    // The heading is among the `n` filled cells: a heading over three full names gives 3 of 4, or
    // 0.75. Between qualifying columns the larger number of hits wins, and a tie keeps the one
    // further left.
    if (n >= 3 && double(hit) / n >= 0.5 && hit > out.company_cnt) {
      out.company_col = int(i);
      out.company_ratio = double(hit) / n;
      out.company_cnt = hit;
    }
    // Here the share decides, not the count: 3 years in 4 cells (0.75) beat 7 in 10 (0.7).
    // Multiplying by `n` compares the shares without a second division.
    if (n >= 2 && double(y) / n >= 0.6 && double(y) > year_ratio * n) {
      year_ratio = double(y) / n;
      out.year_col = int(i);
    }
    if (n >= 3 && double(cw) / n >= 0.4 && double(cw) > cat_ratio * n) {
      cat_ratio = double(cw) / n;
      out.cat_col = int(i);
    }
  }
  return out;
}

// Short names have no suffix to go by, so each cell must pass a row of exclusions. What is
// excluded still counts in the divisor and lowers the column's share.
RosterShortNames _roster_scan_short(const std::vector<QStringList>& cells) {
  RosterShortNames out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    QStringList vals;
    for (const QString& v : cells[i])
      if (!v.isEmpty()) vals << v;
    if (vals.size() < 5) continue;
    int ok = 0;
    for (const QString& v : vals) {
      const qsizetype len = cp_len(v);
      // This also keeps the length used as a divisor below from being zero.
      if (len < 2 || len > 18) continue;
      // The year test is needed beside the number test because "2024年" holds more than digits and
      // punctuation.
      if (number_like().match(v).hasMatch() || whole_year().match(v).hasMatch()) continue;
      if (file_name().match(v).hasMatch() || contains_any(v, _ROSTER_FILE_WORDS())) continue;
      // "3D打印机" has 3 Chinese characters of 5 and just passes at 0.6; "ABC机床厂" has 3 of 6 and
      // fails.
      if (double(chinese_count(v)) / double(len) < 0.6) continue;
      // A short text with a category word, such as "激光设备", is taken for a product heading; from 7
      // characters on it may be a name.
      if (len <= 6 && contains_any(v, _ROSTER_CAT_WORDS())) continue;
      ++ok;
    }
    const double ratio = double(ok) / double(vals.size());
    if (ratio >= 0.6 && ok > out.count) out = {int(i), ratio, ok};
  }
  return out;
}

RosterVerdict detect_roster_table(const RosterTable* rows, int max_scan) {
  try {
    const RosterPrepared prepared = _roster_prepare(rows, max_scan);
    if (!prepared.columns) return negative(QStringLiteral("行数太少"));
    const RosterColumns scan = _roster_scan_columns(*prepared.columns);
    RosterVerdict v;
    v.is_roster = true;
    v.year_col = scan.year_col;
    v.owner_col = scan.owner_col;
    v.cat_col = scan.cat_col;
    v.rows = int(prepared.scanned.size());
    // The count is tested again because the scan accepts a column on share alone: 2 full names in
    // 3 cells set company_col but are too few here, and the short-name scan gets its turn.
    if (scan.company_col >= 0 && scan.company_cnt >= 3) {
      // Either a year or an owner column is enough to make the list a protection table.
      v.kind = scan.year_col >= 0 || scan.owner_col >= 0 ? ROSTER_KIND_PROTECTION : ROSTER_KIND_EXHIBITORS;
      v.company_col = scan.company_col;
      v.company_ratio = round2(scan.company_ratio);
      v.reason = QStringLiteral("命中公司全称列");
      return v;
    }
    const RosterShortNames brands = _roster_scan_short(*prepared.columns);
    // Five filled cells with 3 good ones reach the share of 0.6 and yield a column, yet are
    // refused here for having fewer than 5 names.
    if (brands.column < 0 || brands.count < 5) return negative(QStringLiteral("没有一列像公司全称"));
    v.kind = ROSTER_KIND_SHORT_NAMES;
    v.company_col = brands.column;
    v.company_ratio = round2(brands.ratio);
    v.short_names = true;
    v.reason = QStringLiteral("只找到品牌简称列");
    return v;
  } catch (const std::exception& e) {
    return negative(QStringLiteral("识别异常 ") + error_text(e));
  }
}

RosterVerdict detect_roster_sheet(XlsxWorkbook& book, int max_rows) {
  RosterTable rows;
  if (book.active_sheet() >= 0) {
    book.read_rows(book.active_sheet(), [&](const XlsxRow& row) {
      // The limit is on the row's number, not on the rows kept, so rows left out for having no
      // cells use it up too. With no active sheet the table stays empty and the verdict is "行数太少".
      if (row.number > max_rows) return false;
      if (!row.cells.empty()) rows.push_back(row.cells);
      return true;
    });
  }
  return detect_roster_table(rows, max_rows);
}

RosterVerdict detect_roster_file(const QString& path, int max_rows) {
  try {
    XlsxWorkbook book(path);
    return detect_roster_sheet(book, max_rows);
  } catch (const DocumentError& e) {
    return negative(QStringLiteral("读取失败 ") + e.message());
  } catch (const std::exception& e) {
    return negative(QStringLiteral("读取失败 ") + error_text(e));
  }
}

}  // namespace vm
