#pragma once
// Whether the first rows of a worksheet form a company list (an exhibitor roster, a
// protection table by year or salesperson, or a column of brand short names) rather than
// sales material, judged by what the cells hold. Pure functions, safe on any thread.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/config_store.h"
#include "documents/xlsx_reader.h"

namespace vm {

using RosterRow = std::vector<XlsxValue>;
using RosterTable = std::vector<RosterRow>;

inline const QString ROSTER_KIND_EXHIBITORS = QStringLiteral("展商名单");
inline const QString ROSTER_KIND_PROTECTION = QStringLiteral("保护/参展商表");
inline const QString ROSTER_KIND_SHORT_NAMES = QStringLiteral("疑似名单（品牌简称，需人工确认）");

struct RosterVerdict {
  bool is_roster = false;
  QString kind;
  int company_col = -1;
  double company_ratio = 0;  // rounded to 2 decimals
  int year_col = -1;
  int owner_col = -1;
  int cat_col = -1;
  int rows = 0;              // rows scanned
  bool short_names = false;  // the company column holds brand short names
  QString reason;
  // A positive verdict: is_roster, kind, company_col, company_ratio, year_col, owner_col,
  // cat_col, rows, [short_names,] reason. A negative one: is_roster, reason.
  ojson to_json() const;
};

// The company suffixes, the category words and the words of file names.
const QStringList& _ROSTER_SUFFIX();
const QStringList& _ROSTER_CAT_WORDS();
const QStringList& _ROSTER_FILE_WORDS();

// A cell's text as the scan reads it: integers as digits, reals in their shortest form
// with ".0" when whole, date-times as "2024-05-01 00:00:00", booleans as True and
// False; trimmed.
QString _roster_cell_text(const XlsxValue& value);

struct RosterPrepared {
  std::vector<const RosterRow*> scanned;              // rows with cells, at most max_scan
  std::optional<std::vector<QStringList>> columns;    // none below 3 scanned rows
};
RosterPrepared _roster_prepare(const RosterTable* rows, int max_scan);

struct RosterColumns {
  int company_col = -1;
  double company_ratio = 0;
  int company_cnt = 0;
  int year_col = -1;
  int owner_col = -1;
  int cat_col = -1;
};
RosterColumns _roster_scan_columns(const std::vector<QStringList>& cells);

struct RosterShortNames {
  int column = -1;
  double ratio = 0;
  int count = 0;
};
RosterShortNames _roster_scan_short(const std::vector<QStringList>& cells);

// The verdict on a table (null counts as empty); never throws.
RosterVerdict detect_roster_table(const RosterTable* rows, int max_scan = 80);
inline RosterVerdict detect_roster_table(const RosterTable& rows, int max_scan = 80) {
  return detect_roster_table(&rows, max_scan);
}

// The verdict on the first `max_rows` rows of a workbook's active sheet (stored values,
// rows without cells left out). Throws what the reader throws.
RosterVerdict detect_roster_sheet(XlsxWorkbook& book, int max_rows = 80);
// The same for a file. An unreadable file gives is_roster false and the reason
// "读取失败 " with the reader's message. Never throws.
RosterVerdict detect_roster_file(const QString& path, int max_rows = 80);

}  // namespace vm
