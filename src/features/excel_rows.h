#pragma once
// An old-customer workbook as customer import rows: every worksheet in workbook order,
// its header row found by the header table, each data row mapped to the fields of that
// table. Pure (no database, no settings); any thread.
#include <QString>
#include <utility>
#include <vector>

#include "documents/document_caps.h"
#include "documents/xlsx_reader.h"
#include "features/excel_header.h"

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

// What reading a workbook gave: the rows read, and when the reading failed, why.
struct ExcelParseResult {
  std::vector<ExcelImportRow> rows;
  bool opened = true;  // false: the file could not be opened as a workbook at all
  QString error;       // the reader's text of the failure that ended the reading; empty when none
};

// Reads every worksheet (hidden ones too); a failure ends the reading with one log line
// and keeps the rows read before it.
ExcelParseResult parse_excel_workbook(const QString& path, const DocumentCaps& caps = DocumentCaps{});
// The rows alone.
std::vector<ExcelImportRow> parse_excel_rows_v2(const QString& path);

// The text of a data cell: whole numbers as digits, real numbers in their shortest form
// with ".0" when whole, dates with their time ("2024-03-01 00:00:00"), booleans as True
// and False; trimmed.
QString excel_data_cell_text(const XlsxValue& value);

// The import row of one data row's cells.
ExcelImportRow _excel_row_to_record(const std::vector<XlsxValue>& cells, const ExcelColumnMap& col_map);

// The secondary main business stored for an imported customer, at most 100 characters:
// the recognised sub-category, else (for a known product line) the row's own wording.
QString _excel_pick_subline(const QString& product_line, const QString& product_subline, const QString& product_text);

}  // namespace vm
