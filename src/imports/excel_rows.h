#pragma once
// An old-customer workbook as customer import rows: every worksheet in workbook order,
// its header row found by the header table, each data row mapped to the fields of that
// table. Pure (no database, no settings); any thread.
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "documents/document_caps.h"
#include "documents/xlsx_reader.h"
#include "imports/excel_header.h"

namespace vm {

// One data row: field name to trimmed text, in the order of the sheet's column map. A
// field whose column lies beyond the row's cells is absent, not empty.
struct ExcelImportRow {
  std::vector<std::pair<QString, QString>> fields;

  bool has(const QString& field) const;
  // The field's text; empty when absent.
  QString value(const QString& field) const;
  bool operator==(const ExcelImportRow&) const = default;
};

// Where a row stands: its sheet's title and its 1-based row number. Rows handed to an
// import without a workbook have no sheet; their number counts them from 1.
struct ExcelRowPlace {
  QString sheet;
  std::int64_t row = 0;
};
// "工作表“客户”第 12 行", or "第 12 条" for a row without a sheet.
QString excel_place_text(const ExcelRowPlace& place);

// What reading a workbook gave: how many rows, and when the reading ended early, why and
// where.
struct ExcelParseResult {
  std::vector<ExcelImportRow> rows;  // parse_excel_workbook only
  std::int64_t count = 0;            // rows handed out
  bool opened = true;  // false: the file could not be opened as a workbook at all
  QString error;       // why the reading ended before the workbook's end; empty when it read whole
  ExcelRowPlace unread_from;  // with error: the first row that was not read
};

// Hands each import row to `take` as it is read, in workbook order (every worksheet,
// hidden ones too); `take` returns false to end the reading there, which is no error.
// A failure of the reader ends the reading with one log line, after the rows read
// before it. At most caps.excel_max_rows rows are handed out: the reading ends at the
// next one, and says so.
using ExcelRowSink = std::function<bool(ExcelImportRow&& row, const ExcelRowPlace& place)>;
ExcelParseResult read_excel_workbook(const QString& path, const ExcelRowSink& take,
                                     const DocumentCaps& caps = DocumentCaps{});
// The same, the rows kept in the result.
ExcelParseResult parse_excel_workbook(const QString& path, const DocumentCaps& caps = DocumentCaps{});
// The rows alone.
std::vector<ExcelImportRow> parse_excel_rows_v2(const QString& path);

// The text of a data cell: whole numbers as digits, real numbers in their shortest form
// with ".0" when whole, dates with their time ("2024-03-01 00:00:00"), booleans as True
// and False; trimmed, and without invisible control and direction characters, which
// would make one company two.
QString excel_data_cell_text(const XlsxValue& value);

// The import row of one data row's cells.
ExcelImportRow _excel_row_to_record(const std::vector<XlsxValue>& cells, const ExcelColumnMap& col_map);

// The secondary main business stored for an imported customer, at most 100 characters:
// the recognised sub-category, else (for a known product line) the row's own wording.
QString _excel_pick_subline(const QString& product_line, const QString& product_subline, const QString& product_text);

}  // namespace vm
