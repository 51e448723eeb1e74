#pragma once
// Which row of an old-customer worksheet is its header and which column holds which
// customer field, by one fixed table of header words. Pure, any thread.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "documents/xlsx_reader.h"

namespace vm {

// The 14 customer fields in the order they are tried for a cell, each with its header
// words in order. No word belongs to two fields; matching is case-sensitive.
struct ExcelHeaderField {
  QString field;
  QStringList words;
};
const std::vector<ExcelHeaderField>& EXCEL_HEADER_MAP();

// Field name to 0-based column, in the order the fields were recognised. One column may
// carry two fields (an exact hit and a containment hit).
class ExcelColumnMap {
 public:
  ExcelColumnMap() = default;
  ExcelColumnMap(std::initializer_list<std::pair<QString, int>> entries) : entries_(entries) {}
  bool contains(const QString& field) const { return column(field) >= 0; }
  // -1 when the field is not mapped.
  int column(const QString& field) const;
  void insert(const QString& field, int column);
  int size() const { return int(entries_.size()); }
  const std::vector<std::pair<QString, int>>& entries() const { return entries_; }
  bool operator==(const ExcelColumnMap&) const = default;

 private:
  std::vector<std::pair<QString, int>> entries_;
};

// company 0, product 1, contact 2: a new map on every call.
ExcelColumnMap excel_fallback_map();

// The header text of a cell: empty for an empty cell, empty text, zero and false; else
// the value's text, trimmed.
QString excel_header_cell_text(const XlsxValue& value);

// Whole-text matches, each column to at most one field, a field to its leftmost column.
ExcelColumnMap _excel_hit_exact(const QStringList& cells);
// Completes `hit` with the fields whose words of 2 or more characters occur inside a
// cell, leftmost column first; columns already taken are not excluded. Returns `hit`.
ExcelColumnMap& _excel_hit_contains(const QStringList& cells, ExcelColumnMap& hit);

// The first of the leading `max_scan` rows whose map holds company and 2 fields in all,
// with that map; (-1, the fallback map) when none qualifies.
std::pair<int, ExcelColumnMap> _excel_detect_header(const std::vector<std::vector<XlsxValue>>& all_rows,
                                                    int max_scan = 8);

}  // namespace vm
