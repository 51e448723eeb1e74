#pragma once
// An exhibitor list (the companies that exhibit at a show, one a row) read into
// company, product and contact rows. The three columns are found by their header words
// in the first five rows of each sheet, else columns A, B and C are read.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "documents/document_caps.h"

namespace vm {

struct ExhibitorRow {
  QString company;  // trimmed, at least 2 characters
  QString product;  // trimmed, empty without a product column
  QString contact;  // trimmed, empty without a contact column
  bool operator==(const ExhibitorRow&) const = default;
};

// Header cells match one of these whole, after trimming.
const QStringList& VALID_COMPANY_HEADERS();
const QStringList& VALID_PRODUCT_HEADERS();
const QStringList& VALID_CONTACT_HEADERS();

// Rows read from all sheets of an exhibitor list.
inline constexpr std::int64_t EXHIBITOR_ROWS_MAX = 100000;

// Every sheet's rows after its header row (every row without one), sheets in workbook
// order; rows whose company has fewer than 2 characters are left out. Reads rows one at a
// time within the caps and at most `max_rows` sheet rows in all (one log line, the rows
// read so far kept). A file that cannot be read, or breaks off, gives one
// "[Excel行解析崩溃] " line and the rows gathered until then. Never throws.
std::vector<ExhibitorRow> parse_excel_rows(const QString& path, const DocumentCaps& caps = DocumentCaps{},
                                           std::int64_t max_rows = EXHIBITOR_ROWS_MAX);

}  // namespace vm
