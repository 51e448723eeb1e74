#pragma once
// The customer tree's reads and rules, without widgets: the rows of both trees, the
// unread radar counts, the filter tabs, the grouping by product line, the root lines,
// the sort orders, the row and header texts and the title read-back of the headers.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "core/config_store.h"
#include "db/db.h"
#include "exhibitions/industry_match.h"

namespace vm {

// The filter tabs: "all", "pin", "todo", "coop".
inline const QString TAB_ALL = QStringLiteral("all");
// The group of customers of no known product line, and the to-do list of the to-do tab.
inline const QString UNCLASSIFIED = QStringLiteral("未分类");
inline const QString TODO_GROUP = QStringLiteral("指挥清单");

// A quick hash of a text for the tables a rebuild consults once per row; QHash's string
// hash costs several times more on short texts.
struct TextHash {
  std::size_t operator()(const QString& s) const noexcept {
    return std::hash<std::u16string_view>{}(
        std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())));
  }
};

// Customer id -> number of unread radar pushes (only ids with at least one).
using UnreadCounts = QHash<qint64, int>;

// One customer of the project tree's read. Null texts read as empty, a null pin as 0.
struct TreeRow {
  qint64 id = 0;
  QString name;
  QString company;
  QString product_line;
  QString status;
  QString last_interaction;
  QString temperature;
  int is_pinned = 0;
  QString exhibition_ids;
  QString customer_grade;
};

// What a customer row's prefix says about the record.
struct NameFlags {
  bool has_full_name = true;
  QString import_batch;
  int activated = 0;
};
// The flags of the rows with a prefix; an id missing reads as the default flags.
using NameFlagsMap = QHash<qint64, NameFlags>;

struct TreeData {
  QList<TreeRow> rows;
  UnreadCounts unread;
  NameFlagsMap flags;  // of the rows read, from the same read
};

// One customer in a group of the project tree. `grade` is set in the to-do list only.
struct GroupEntry {
  qint64 cid = 0;
  QString name;
  QString company;
  QString status;
  QString last_int;
  QString temperature;
  int is_pinned = 0;
  int intel_cnt = 0;
  std::optional<QString> grade;
};

// Group title -> entries, in the order titles were first added.
class GroupMap {
 public:
  bool contains(const QString& title) const { return lists_.contains(title); }
  bool isEmpty() const { return order_.isEmpty(); }
  const QStringList& titles() const { return order_; }
  // The group of that title, made empty at the end when missing.
  QList<GroupEntry>& operator[](const QString& title);
  // The group of that title; an empty list when missing.
  QList<GroupEntry> value(const QString& title) const { return lists_.value(title); }
  void remove(const QString& title);

 private:
  QStringList order_;
  QHash<QString, QList<GroupEntry>> lists_;
};

// ---- the project tree

// "%text%" for LIKE ... ESCAPE '\', with "%", "_" and "\" of the text taken literally.
QString like_pattern(const QString& text);
// "?,?,?" for an IN list of `n` values.
QString in_marks(qsizetype n);

// The current show of the project tree: `current_exhibition`, else the first of
// `exhibitions`, else "上海机床展".
QString tree_current_exhibition();
// The customers (all, or at most 100 matching the trimmed search text) with their name
// flags, in one read, and the unread counts of the current show in the radar window. A
// failing count read gives no counts, a flag that cannot be read no flags.
TreeData _fetch_customer_tree_data(const QString& filter_text);
// Unread counts of the project tree on the caller's cursor; errors reach the caller.
UnreadCounts read_tree_unread_counts(DbCursor& c, const QString& current_ex);

bool _check_customer_render_conditions(const QString& current_tab, const QString& status, int is_pinned,
                                       const QString& name, const QString& company);
bool _is_high_value_todo(const QString& status, const QString& temperature, int intel_cnt, const QString& grade);
// Files one customer under the valid lines its product-line text names.
void _group_customer_by_industry(GroupMap& groups, const QString& product_line, const QStringList& all_valid_pls,
                                 const GroupEntry& entry);
// The valid product lines: the show dictionary's lines, then `project_custom_product_lines`.
QStringList tree_valid_product_lines();
// Takes the rows: pass them moved when they are not needed afterwards.
GroupMap _group_customer_tree_data(QList<TreeRow> rows, const UnreadCounts& unread_counts,
                                   const QString& current_tab);
// The top-level group titles in display order; afterwards the map holds exactly these.
QStringList _determine_tree_root_lines(GroupMap& groups);

// A project tree read and grouped away from the GUI thread, ready to be drawn: the root
// lines, their groups (each sorted as drawn, the to-do list in its own order) and the
// rows' name flags. The row texts are made as rows are drawn: most groups stay closed. `no_match` for a search that found nobody; `error` for a read that
// failed.
struct ProjectTreeBuild {
  QString filter_text;
  QString tab;
  QStringList lines;
  GroupMap groups;
  NameFlagsMap flags;
  bool no_match = false;
  std::optional<QString> error;
};
// Reads the customers once and groups them for the tab. Never throws.
ProjectTreeBuild build_project_tree(const QString& filter_text, const QString& current_tab);

// Sort weight of a status, lower first; 99 for any other status.
int status_weight(const QString& status);
QHash<QString, int> status_weight_table();
// Pinned first, more unread first, lower status weight, newer id.
void sort_group_entries(QList<GroupEntry>& list, const QHash<QString, int>& weights);


// " 📡 n" when n > 0, else empty.
QString unread_badge(int total);
// "▶  title   (count)" with the unread badge.
QString group_header_text(const QString& title, int count, int unread_total);
// The row text of a project customer row; empty when the customer has neither name nor company.
QString customer_row_text(const GroupEntry& e, const NameFlagsMap& flags, const QString& current_tab);

// The title of a header text: arrow, count and what follows the count removed.
QString clean_top_title(const QString& text);
// The title of a second-level header: arrow and every parenthesised number removed.
QString clean_child_title(const QString& text);
// Every "▶  " turned into "▼  ".
QString opened_arrow(const QString& text);

// ---- the industry tree

// One customer as the industry queries read it; `industry` only in the unclassified read
// and the handed-on records.
struct IndustryRow {
  qint64 id = 0;
  QString name;
  QString company;
  QString product_line;
  QString status;
  int is_pinned = 0;
  QString temperature;
  QString industry;
};

// One customer in a category of an industry root.
struct CategoryEntry {
  qint64 cid = 0;
  QString name;
  QString company;
  QString status;
  int is_pinned = 0;
  int intel_cnt = 0;
};

// The dictionary's categories of that key less the hidden ones, then the added ones.
QStringList _get_matrix_categories(const std::optional<QString>& matched_dict_key, const ojson& industries_dict,
                                   const QString& focus_name);
// The product lines the industry tree files a focus industry's customers under, and the
// dictionary's sub-words of its own lines (line -> words). Throws on a user's list of
// added or hidden lines that is not a map.
struct IndustryLines {
  QStringList lines;
  ojson words;
};
IndustryLines industry_tree_lines(const QString& focus_name);
// The customers whose stored industry is one of `industries` (the values a focus industry
// files under, FocusIndustryMatch::stored_as).
QList<IndustryRow> _query_industry_customers(DbCursor& c, const QStringList& industries, const QString& filter_text);
bool _check_customer_tab_visibility(const QString& status, const QString& temperature, int is_pinned, int intel_cnt,
                                    const QString& current_tab);
// Unread counts of the current show and industry (the values it files under); any read
// error gives no counts.
UnreadCounts _get_matrix_unread_counts(DbCursor& c, const QString& current_ex, const QStringList& current_ind);

// One industry root's customers filed by product-line key.
struct IndustryFiling {
  QStringList categories;
  QStringList keys;                         // categories first, then other keys as met
  QHash<QString, QList<CategoryEntry>> by_key;
  int total_valid_customers = 0;
};
// Files the rows that the tab shows and that have a name or company. Appends the
// customers of keys that are no category to `global_orphans`.
IndustryFiling file_industry_rows(const QList<IndustryRow>& rows, const QStringList& categories,
                                  const UnreadCounts& unread_counts, const QString& current_tab,
                                  const QString& focus_name, QList<IndustryRow>& global_orphans);
// The unclassified customers: those whose industry is none of `focus_industries` (every
// value that files under a focus industry; a null industry counts as empty), then the
// handed-on ones, kept when the tab shows them.
QList<IndustryRow> select_orphans(DbConnection& conn, const QStringList& focus_industries, const QString& filter_text,
                                  const QList<IndustryRow>& global_orphans, const UnreadCounts& unread_counts,
                                  const QString& current_tab);
// The unclassified customers read (newest first), then the handed-on ones, kept when the
// tab shows them.
QList<IndustryRow> keep_visible_orphans(QList<IndustryRow> rows, const QList<IndustryRow>& global_orphans,
                                        const UnreadCounts& unread_counts, const QString& current_tab);

void sort_category_entries(QList<CategoryEntry>& list);
// Category rows: "[老客] " for a blank company, name, "  ·  ", status, pin mark, badge.
QString category_row_text(const CategoryEntry& e, const QString& current_tab);
// Unclassified rows: "[老客] " for a blank company, name, " · ", status.
QString orphan_row_text(const IndustryRow& r);

// An industry tree read, filed and sorted away from the GUI thread, ready to be drawn:
// the focus industries' roots that the tab shows, each category with its header text and
// its entries in order, and the unclassified customers of the tab of all customers. The
// row texts are made as rows are drawn, when their group is opened; an entry without name
// and company gets no row.
struct IndustryCategoryBuild {
  QString header;
  QList<GroupEntry> rows;
};
struct IndustryRootBuild {
  QString name;
  int total = 0;
  QList<IndustryCategoryBuild> categories;
};
struct IndustryTreeBuild {
  QString tab;
  QString current_ind;
  QList<IndustryRootBuild> roots;
  int orphan_count = 0;
  QList<GroupEntry> orphans;
  std::optional<QString> error;
};
// Reads the customers of the focus industries and the unclassified ones. Never throws.
IndustryTreeBuild build_industry_tree(const QStringList& focus, const ojson& industries, const QString& filter_text,
                                      const QString& current_tab, const QString& current_ex,
                                      const QString& current_ind);

// The text of a value read from the database; null as empty.
QString db_text(const QVariant& v);
// The text of a settings value as Python's str() writes it: null empty, true "True", 3 "3".
QString tree_json_text(const ojson& v);

}  // namespace vm

// Plain values and implicitly shared texts: lists of them may move by memory copy.
Q_DECLARE_TYPEINFO(vm::TreeRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(vm::GroupEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(vm::IndustryRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(vm::CategoryEntry, Q_RELOCATABLE_TYPE);
