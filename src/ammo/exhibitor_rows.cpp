/*
 * Reads a workbook's sheets row by row into one shared list of company, product and contact. Each
 * sheet gets its own `SheetRows`, which holds back the first rows until the columns are settled,
 * replays them through the same filter as later rows, and then keeps no row waiting. `finish` must
 * follow the last row of a sheet, because a short sheet would otherwise never leave the waiting
 * stage.
 */
#include "ammo/exhibitor_rows.h"

#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "documents/xlsx_reader.h"

namespace vm {

namespace {

// Rows of a sheet searched for the header words.
constexpr std::int64_t HEADER_ROWS = 5;

// A `DocumentError` carries its own message, so it is tested for before the general wording is
// used.
QString read_error_text(const std::exception& e) {
  if (const auto* d = dynamic_cast<const DocumentError*>(&e)) return d->message();
  return vm::error_text(e);
}

// One sheet: its first rows wait until the header search has seen them all, then every
// row after the header row is read as it comes.
class SheetRows {
 public:
  explicit SheetRows(std::vector<ExhibitorRow>& out) : out_(out) {}

  void add(const XlsxRow& row) {
    if (first_ < 0) first_ = row.number;
    // Counted from the first row delivered, not from row 1 of the sheet: with a first row numbered
    // 3, row 7 has index 4 and is still searched for headers.
    const std::int64_t index = row.number - first_;  // rows the file leaves out count as empty
    if (!decided_) {
      if (index < HEADER_ROWS) {
        head_.push_back({index, row});
        return;
      }
      decide();
    }
    take(index, row);
  }

  // The end of the sheet, or of the reading: a sheet shorter than the header rows.
  void finish() {
    if (!decided_) decide();
  }

 private:
  void decide() {
    decided_ = true;
    // The first match wins for each column, going row by row and left to right. The three words
    // may stand in different rows, but the company word alone sets the header row.
    for (const auto& [index, row] : head_) {
      for (std::size_t c = 0; c < row.cells.size(); ++c) {
        const XlsxValue& v = row.cells[c];
        if (xlsx_cell_blank(v)) continue;
        const QString text = py_strip(xlsx_cell_text(v));
        if (text.isEmpty()) continue;
        if (company_col_ < 0 && VALID_COMPANY_HEADERS().contains(text)) {
          company_col_ = int(c);
          header_ = index;
        }
        if (product_col_ < 0 && VALID_PRODUCT_HEADERS().contains(text)) product_col_ = int(c);
        if (contact_col_ < 0 && VALID_CONTACT_HEADERS().contains(text)) contact_col_ = int(c);
      }
    }
    // Without a company header, product or contact columns found on the way are dropped too, and
    // `header_` stays -1 so that index 0 already counts as data.
    if (header_ < 0) {
      company_col_ = 0;
      product_col_ = 1;
      contact_col_ = 2;
    }
    // Runs after the columns are final; the filter in `take` drops the header row and what stands
    // above it.
    for (const auto& [index, row] : head_) take(index, row);
    head_.clear();
  }

  void take(std::int64_t index, const XlsxRow& row) {
    if (index <= header_ || row.cells.empty()) return;
    auto s = [&](int idx) {
      // Covers both a column that was not found (-1) and a row shorter than the column's position.
      if (idx < 0 || std::size_t(idx) >= row.cells.size()) return QString();
      return py_strip(xlsx_cell_text(row.cells[std::size_t(idx)]));
    };
    QString company = s(company_col_);
    // Counts characters after trimming, so blank rows and one-character entries end here.
    if (cp_len(company) < 2) return;
    out_.push_back({std::move(company), s(product_col_), s(contact_col_)});
  }

  std::vector<ExhibitorRow>& out_;
  std::vector<std::pair<std::int64_t, XlsxRow>> head_;
  std::int64_t first_ = -1;
  std::int64_t header_ = -1;
  int company_col_ = -1, product_col_ = -1, contact_col_ = -1;
  bool decided_ = false;
};

}  // namespace

const QStringList& VALID_COMPANY_HEADERS() {
  static const QStringList t = {"公司",     "企业",     "展商",     "单位",     "名称",
                                "公司名称", "企业名称", "展商名称", "单位名称", "客户名称"};
  return t;
}

const QStringList& VALID_PRODUCT_HEADERS() {
  static const QStringList t = {"展品", "产品", "主营", "业务", "展品范围", "主营产品", "主营业务"};
  return t;
}

const QStringList& VALID_CONTACT_HEADERS() {
  static const QStringList t = {"联系人", "姓名", "对接人", "负责人", "老板"};
  return t;
}

std::vector<ExhibitorRow> parse_excel_rows(const QString& path, const DocumentCaps& caps, std::int64_t max_rows) {
  std::vector<ExhibitorRow> out;
  try {
    XlsxWorkbook book(path, caps);
    std::int64_t read = 0;
    bool stop = false;
    for (int i = 0; i < int(book.sheets().size()) && !stop; ++i) {
      SheetRows sheet(out);
      book.read_rows(i, [&](const XlsxRow& row) {
        // The count runs across all sheets. Returning false ends this sheet's reading and `stop`
        // ends the loop over sheets.
        if (++read > max_rows) {
          log_line(QStringLiteral("[Excel行解析截断] 超过 %1 行上限，后面的行未读").arg(max_rows));
          stop = true;
          return false;
        }
        sheet.add(row);
        return true;
      });
      // Also runs after the row limit was hit, so rows still held back for the header search are
      // kept.
      sheet.finish();
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Excel行解析崩溃] ") + read_error_text(e));
  }
  return out;
}

}  // namespace vm
