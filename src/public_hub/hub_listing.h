#pragma once
// The directory's search: one page of companies matching a keyword and the filter
// panel's selections, with the exact number of all matches. Where the file has an index
// on a filtered column, the read asks it for the rows that can match instead of testing
// every row; the results are the same either way.
#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>
#include <vector>

#include "public_hub/hub_db.h"

namespace vm::hub_db {

// The columns a listing row carries.
inline const QStringList _LIST_COLS = {
    QStringLiteral("company_name"),    QStringLiteral("industry_category"), QStringLiteral("identity_type"),
    QStringLiteral("updated_at"),      QStringLiteral("product_families"),  QStringLiteral("province"),
    QStringLiteral("city"),            QStringLiteral("export_ready"),      QStringLiteral("past_exhibitions"),
    QStringLiteral("decision_makers")};

// Within one filter the values are alternatives; every active filter must hold. A filter
// whose values are all blank is not active.
struct ListQuery {
  // Searched in company_name and core_black_words. "%" and "_" act as LIKE wildcards.
  QString keyword;
  QStringList industry;  // as norm_industry names them, "未分类" included
  int limit = 50;
  int offset = 0;
  QString family;  // one product family, or "__none__" for companies without any
  QStringList provinces;
  QStringList cities;
  QStringList idents;   // "代理商", "贸易商", "厂家", "其他"
  QStringList exports;  // "海外" (export_ready "是"), "国内" (export_ready "否")
  QStringList shows;    // "海外", "国内", "无" (no tagged exhibition)
  bool dm_only = false;
};

struct ListResult {
  std::vector<Record> rows;  // ordered by company_name, at most `limit`
  qint64 total = 0;          // all matches, before paging
};

// Reads the matching rows one at a time and keeps only the page (through the indexes also
// a bit per row, or the names of a few thousand matches), so memory stays bounded
// whatever the size of the table.
ListResult list_companies(const ListQuery& q = {});

// The page of list_companies as soon as it is known, for a window that shows the rows
// before the number of all matches: `total` is set when the read came to know it on the
// way (a page that is not full, matches found through an index), else it is left to
// count_companies. A stopped read gives an empty page.
struct PageRead {
  std::vector<Record> rows;
  std::optional<qint64> total;
};
PageRead list_page(const ListQuery& q, std::stop_token stop = {});
// The total of list_companies; none when stopped first.
std::optional<qint64> count_companies(const ListQuery& q, std::stop_token stop = {});

// The sizes at which a read changes its way; tests shrink them to reach every way with a
// few rows.
struct ListingSizes {
  qint64 few = 10000;          // matches read at once and put in name order here
  qint64 walk = 10000;         // rows walked in name order before the matches so far are looked at
  qint64 walk_on = 100000;     // rows walked in all when those matches promise a full page by then
  qsizetype max_texts = 1000;  // distinct texts of a column read to turn its filter into a condition
};
ListingSizes listing_sizes();
void set_listing_sizes(const ListingSizes& sizes);

// The market of an export_ready text: "海外" for "是", "国内" for "否", else empty.
QString _mkt(const QString& export_ready);

}  // namespace vm::hub_db
