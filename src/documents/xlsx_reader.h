#pragma once
// An XLSX workbook read from outside: its worksheets in workbook order and each sheet's
// rows one at a time, with the values the file stored (a formula's cached result, never
// the formula). Reads within the caps; keeps nothing shared, so each thread opens its own.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "documents/document_caps.h"

namespace vm {

// An error value of a cell ("#DIV/0!", "#N/A").
struct XlsxErrorValue {
  QString text;
  bool operator==(const XlsxErrorValue&) const = default;
};

// A cell's value: none, text, boolean, whole number, real number, date-time (by the
// cell's number format) or an error value.
using XlsxValue = std::variant<std::monostate, QString, bool, std::int64_t, double, QDateTime, XlsxErrorValue>;

// The text form of a value: none is the empty text, whole numbers have no fraction,
// booleans are True and False, dates are yyyy-MM-dd with " HH:mm:ss" when they carry a
// time (a time alone is HH:mm:ss).
QString xlsx_cell_text(const XlsxValue& value);
// The same text appended to `out`.
void xlsx_append_cell_text(QString& out, const XlsxValue& value);
// True for none, the empty text, zero and false.
bool xlsx_cell_blank(const XlsxValue& value);

struct XlsxRow {
  std::int64_t number = 0;        // 1-based row number in the sheet
  std::vector<XlsxValue> cells;   // from column A to the row's last cell, gaps empty
  bool cut = false;               // cells right of the column limit were left out
};

struct XlsxSheet {
  QString title;
  bool hidden = false;  // kept: hidden sheets are read like the others
  std::string part;     // the member that holds it
};

class XlsxWorkbook {
 public:
  // Reads the workbook's sheets and styles and opens its shared strings, which are read
  // as far as the cells need them. Throws DocumentError for a file that is no XLSX
  // workbook (a legacy .xls among them), DocumentCapError past a cap.
  explicit XlsxWorkbook(const QString& path, const DocumentCaps& caps = DocumentCaps{});
  ~XlsxWorkbook();
  XlsxWorkbook(const XlsxWorkbook&) = delete;
  XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

  // The worksheets in workbook order; chart sheets are left out.
  const std::vector<XlsxSheet>& sheets() const { return sheets_; }
  // The index in sheets() of the sheet that was active when the file was saved; the first
  // when that tab is no worksheet. -1 for a workbook without worksheets.
  int active_sheet() const { return active_; }

  // Hands each stored row of a sheet to `row` in sheet order; `row` returns false to stop.
  // Rows the file does not store are not handed out (see XlsxRow::number); cells right of
  // `max_columns` (by default the caps' excel_max_columns, at most 16,384) are left out.
  // Throws DocumentError for a broken sheet or string table (the rows handed out before
  // stay with the caller) and DocumentCapError past a cap.
  void read_rows(int sheet, const std::function<bool(const XlsxRow&)>& row, int max_columns = -1);

 private:
  struct Data;
  std::unique_ptr<Data> d_;
  std::vector<XlsxSheet> sheets_;
  int active_ = -1;
};

// Whether a number format shows a date or a time: a built-in date id, or a format code
// with a date letter outside quotes, brackets and escapes.
bool xlsx_is_date_format(int id, const QString& code);

}  // namespace vm
