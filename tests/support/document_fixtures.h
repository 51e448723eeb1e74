#pragma once
// Documents made in a test: zip archives, workbooks (libxlsxwriter, or written by hand
// for what it cannot write), DOCX bodies, PDFs (QPdfWriter) and deflate bombs.
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vm::test {

// A zip archive of the members as given, deflated by libzip. A name ending in "/" is a
// folder entry.
void write_zip(const QString& path, const std::vector<std::pair<std::string, std::string>>& members);

// Workbooks through libxlsxwriter.
struct FixtureDate {
  int year, month, day, hour = 0, minute = 0, second = 0;
  const char* format = "yyyy-mm-dd";
};
struct FixtureFormula {
  std::string formula;  // "=A1+1"
  double value = 0;     // the cached result
};
using FixtureCell = std::variant<std::monostate, QString, double, bool, FixtureDate, FixtureFormula>;
struct FixtureSheet {
  QString name;
  std::vector<std::vector<FixtureCell>> rows;
  bool hidden = false;
  bool active = false;
  bool chart = false;  // a chart sheet (rows unused) showing the first sheet's A1:A2
};
void write_workbook(const QString& path, const std::vector<FixtureSheet>& sheets);

// A workbook written by hand: each sheet's <sheetData> body as given.
struct RawSheet {
  std::string name;
  std::string sheet_data;   // the rows, "<row r=\"1\">…</row>"
  std::string state;        // "", "hidden", "veryHidden"
  bool chart = false;
};
struct RawWorkbook {
  std::vector<RawSheet> sheets;
  std::optional<std::vector<std::string>> shared_strings;  // each <si> body; none: no sharedStrings.xml
  std::string num_fmts;   // <numFmt …/> elements
  std::vector<int> cell_xfs = {0};  // numFmtId of each cell format
  int active_tab = 0;
  bool date1904 = false;
  // Members added or replacing the made ones; an empty name list entry removes nothing.
  std::vector<std::pair<std::string, std::string>> extra;
  std::vector<std::pair<std::string, std::string>> members() const;
  void write(const QString& path) const;
};

// Sets one byte of a member's packed data in the zip at `path` (its local header tells
// where the data starts): a file damaged on the way, its directory still intact.
void set_zip_member_byte(const QString& path, const std::string& member, std::size_t offset, char value);

// A DOCX whose <w:body> holds `body` (with the w: prefix bound).
void write_docx(const QString& path, const std::string& body);
// <w:p> of one run per text, each with xml:space="preserve".
std::string docx_paragraph(const QStringList& runs);

// A PDF with one page per text (lines split at "\n"); an empty text is a blank page.
void write_pdf(const QString& path, const QStringList& pages, QSizeF page_inches = QSizeF(8.27, 11.69));
// A PDF that asks for a password before it opens.
void write_locked_pdf(const QString& path);
// A PDF of the given pages whose page tree claims `claimed` pages.
void write_lying_pdf(const QString& path, const QStringList& pages, long long claimed);

// A zip whose member `bomb` inflates to `unpacked` bytes of `fill` (rounded up to MiB)
// from a small file; its header claims 1,000 bytes. The other members are deflated as
// given.
void write_deflate_bomb(const QString& path, const std::string& bomb, std::int64_t unpacked,
                        const std::vector<std::pair<std::string, std::string>>& others = {}, char fill = 0,
                        const std::string& prefix = {});

}  // namespace vm::test
