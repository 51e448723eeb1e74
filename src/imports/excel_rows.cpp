#include "imports/excel_rows.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {

const QString COMPANY = QStringLiteral("company");
constexpr int HEADER_SCAN = 8;

// A real number as the old import wrote it: the shortest text that reads back the same,
// in positional form from 1e-4 up to 1e16 (with ".0" when whole), else with an exponent.
QString real_text(double d) {
  char buf[64];
  const double a = std::fabs(d);
  if (!std::isfinite(d)) return QString::number(d);
  if (a == 0 || (a >= 1e-4 && a < 1e16)) {
    const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    QString out = QString::fromLatin1(buf, int(p - buf));
    if (!out.contains(QLatin1Char('.'))) out += QStringLiteral(".0");
    return out;
  }
  const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  return QString::fromLatin1(buf, int(p - buf));
}

// "yyyy-MM-dd HH:mm:ss", written by hand: QDateTime::toString parses its pattern and
// snprintf its format on every call, which cost more than reading the cell.
QString date_time_text(const QDateTime& dt) {
  int year = 0, month = 0, day = 0;
  dt.date().getDate(&year, &month, &day);
  const QTime t = dt.time();
  char buf[48];
  if (year < 0 || year > 9999) {
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, t.hour(),
                                t.minute(), t.second());
    return QString::fromLatin1(buf, n);
  }
  char* p = buf;
  auto two = [&p](int n) {
    *p++ = char('0' + n / 10 % 10);
    *p++ = char('0' + n % 10);
  };
  two(year / 100);
  two(year % 100);
  *p++ = '-';
  two(month);
  *p++ = '-';
  two(day);
  *p++ = ' ';
  two(t.hour());
  *p++ = ':';
  two(t.minute());
  *p++ = ':';
  two(t.second());
  return QString::fromLatin1(buf, int(p - buf));
}

}  // namespace

bool ExcelImportRow::has(const QString& field) const {
  for (const auto& [f, v] : fields)
    if (f == field) return true;
  return false;
}

QString ExcelImportRow::value(const QString& field) const {
  for (const auto& [f, v] : fields)
    if (f == field) return v;
  return QString();
}

QString excel_data_cell_text(const XlsxValue& value) {
  // Numbers and dates are written without white space: only text is trimmed.
  if (const QString* s = std::get_if<QString>(&value)) return py_strip(drop_invisible_controls(*s));
  if (const std::int64_t* n = std::get_if<std::int64_t>(&value)) {
    char buf[24];
    const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *n);
    return QString::fromLatin1(buf, qsizetype(p - buf));
  }
  if (const double* d = std::get_if<double>(&value)) return real_text(*d);
  if (const QDateTime* dt = std::get_if<QDateTime>(&value)) {
    if (dt->date() >= QDate(1900, 1, 1)) return date_time_text(*dt);
  }
  return py_strip(drop_invisible_controls(xlsx_cell_text(value)));
}

ExcelImportRow _excel_row_to_record(const std::vector<XlsxValue>& cells, const ExcelColumnMap& col_map) {
  ExcelImportRow row;
  row.fields.reserve(col_map.entries().size());
  for (const auto& [field, col] : col_map.entries()) {
    if (col < 0 || std::size_t(col) >= cells.size()) continue;
    row.fields.emplace_back(field, excel_data_cell_text(cells[std::size_t(col)]));
  }
  return row;
}

QString _excel_pick_subline(const QString& product_line, const QString& product_subline, const QString& product_text) {
  const QString sub = py_strip(product_subline);
  if (!sub.isEmpty()) return cp_left(sub, 100);
  const QString line = py_strip(product_line);
  if (line.isEmpty() || line == QStringLiteral("未分类")) return QString();
  return cp_left(py_strip(product_text), 100);
}

QString excel_place_text(const ExcelRowPlace& place) {
  if (place.sheet.isEmpty()) return QStringLiteral("第 %1 条").arg(place.row);
  return QStringLiteral("工作表“%1”第 %2 行").arg(place.sheet).arg(place.row);
}

ExcelParseResult read_excel_workbook(const QString& path, const ExcelRowSink& take, const DocumentCaps& caps) {
  ExcelParseResult out;
  std::unique_ptr<XlsxWorkbook> book;
  try {
    book = std::make_unique<XlsxWorkbook>(path, caps);
  } catch (const std::exception& e) {
    out.opened = false;
    out.error = error_text(e);
    log_line(QStringLiteral("[Excel行解析崩溃] ") + out.error);
    return out;
  }
  ExcelRowPlace at;  // the sheet being read and its last row read
  bool more = true;  // false once `take` or the row cap ended the reading
  // The leading rows (blank ones included) are held until the header is known; every
  // later row becomes an import row as it is read.
  std::vector<std::vector<XlsxValue>> head;
  bool decided = false;
  bool any = false;
  int header = -1;
  ExcelColumnMap map;
  auto hand_out = [&](const std::vector<XlsxValue>& cells, std::int64_t row) {
    if (!more) return;
    ExcelImportRow rec = _excel_row_to_record(cells, map);
    if (cp_len(rec.value(COMPANY)) < 2) return;
    const ExcelRowPlace place{at.sheet, row};
    if (out.count >= caps.excel_max_rows) {
      out.error = QStringLiteral("超过 %1 行的上限").arg(caps.excel_max_rows);
      out.unread_from = place;
      log_line(QStringLiteral("[Excel解析截断] 超过 %1 行上限，后面的行未读").arg(caps.excel_max_rows));
      more = false;
      return;
    }
    ++out.count;
    more = take(std::move(rec), place);
  };
  auto decide = [&] {
    std::tie(header, map) = _excel_detect_header(head, HEADER_SCAN);
    decided = true;
    for (std::size_t i = std::size_t(header + 1); i < head.size(); ++i) hand_out(head[i], std::int64_t(i) + 1);
    head.clear();
  };
  try {
    for (int s = 0; s < int(book->sheets().size()) && more; ++s) {
      at = {book->sheets()[std::size_t(s)].title, 0};
      head.clear();
      decided = false;
      any = false;
      book->read_rows(s, [&](const XlsxRow& r) {
        any = true;
        at.row = r.number;
        if (!decided) {
          if (r.number <= HEADER_SCAN) {
            if (std::int64_t(head.size()) < r.number - 1) head.resize(std::size_t(r.number - 1));
            head.push_back(r.cells);
            return true;
          }
          decide();
        }
        hand_out(r.cells, r.number);
        return more;
      });
      if (any && !decided) decide();
    }
  } catch (const std::exception& e) {
    // The rows read before the failure stand, those still held for the header too.
    if (any && !decided) decide();
    if (out.error.isEmpty()) {
      out.error = error_text(e);
      out.unread_from = {at.sheet, at.row + 1};
    }
    log_line(QStringLiteral("[Excel行解析崩溃] ") + error_text(e));
  }
  return out;
}

ExcelParseResult parse_excel_workbook(const QString& path, const DocumentCaps& caps) {
  std::vector<ExcelImportRow> rows;
  ExcelParseResult out = read_excel_workbook(
      path,
      [&rows](ExcelImportRow&& row, const ExcelRowPlace&) {
        rows.push_back(std::move(row));
        return true;
      },
      caps);
  out.rows = std::move(rows);
  return out;
}

std::vector<ExcelImportRow> parse_excel_rows_v2(const QString& path) { return parse_excel_workbook(path).rows; }

}  // namespace vm
