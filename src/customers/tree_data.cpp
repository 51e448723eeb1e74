/*
 * Turns customer rows from the database into finished, display-ready data for the two forms of the
 * customer tree: grouped by product line, or by focus industry and then category. Each build takes
 * one pooled connection, reads the customers (split into id ranges when that works), adds unread
 * counts, files the rows into groups, sorts them and returns the result by value. Filing comes
 * before sorting, because filing can still move customers into the unclassified group. Unread
 * counts are looked up by customer id, and a missing id means zero. A std::exception inside a
 * build ends up in the result's `error` text instead of leaving the function.
 */
#include "customers/tree_data.h"

#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_text.h"
#include "core/text.h"
#include "core/working_context.h"
#include "customers/customer_range_read.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/classification.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "intel/intel_records.h"
#include "records/customer_rules.h"

#include <QLocale>
#include <cmath>

namespace vm {

namespace {

// Readers address these columns by position: ProjectRows takes 0 to 9 itself and hands 10 to 12 to
// name_flags_of. A column added in the middle shifts them all.
const QString kCols = QStringLiteral(
    "SELECT id, name, company, product_line, status, last_interaction, temperature, is_pinned, exhibition_ids, "
    "customer_grade, full_name, import_batch_id, is_activated FROM customers");
const QString kIndustryCols =
    QStringLiteral("SELECT id, name, company, product_line, status, is_pinned, temperature FROM customers");
// The first seven columns match kIndustryCols one for one, so add_industry_row can read both
// queries; `industry` has to stay last, at position 7.
const QString kOrphanCols =
    QStringLiteral("SELECT id, name, company, product_line, status, is_pinned, temperature, industry FROM customers");
// Holds three marks, so the same pattern must be bound three times. The ESCAPE character is the
// backslash that like_pattern puts before wildcards.
const QString kLike =
    QStringLiteral("(name LIKE ? ESCAPE '\\' OR company LIKE ? ESCAPE '\\' OR full_name LIKE ? ESCAPE '\\')");
const QString kPinned = QStringLiteral("📌");
// The most values select_orphans puts in one NOT IN list; a longer focus list becomes several
// lists.
constexpr int kInChunk = 900;

// Releases the pooled connection on every way out.
int db_int(const QVariant& v) { return v.isNull() ? 0 : v.toInt(); }

// Integer columns read straight; other stored types convert as their QVariant does.
qint64 view_int64(const DbRowView& r, int i) {
  if (const auto v = r.integer(i)) return *v;
  return r.value(i).toLongLong();
}
int view_int(const DbRowView& r, int i) {
  if (const auto v = r.integer(i)) return static_cast<int>(*v);
  return db_int(r.value(i));
}

// Texts that repeat from row to row (status, product line, temperature ...), decoded once
// per read and shared by every row that holds them, one table per column.
class RepeatedTexts {
 public:
  // `columns` must exceed the highest column index worth sharing; a column beyond it is still read
  // correctly, but decoded afresh for each row.
  explicit RepeatedTexts(int columns) : by_column_(std::size_t(columns)) {}
  QString text(const DbRowView& r, int i) {
    const QByteArrayView b = r.utf8(i);
    if (b.isNull() || std::size_t(i) >= by_column_.size()) return r.text(i);
    const std::string_view bytes(b.data(), std::size_t(b.size()));
    auto& known = by_column_[std::size_t(i)];
    // The lookup works on the raw bytes without building a std::string, which needs both the
    // transparent hash and std::equal_to<>. Only a first occurrence pays for decoding.
    const auto it = known.find(bytes);
    if (it != known.end()) return it->second;
    QString t = from_utf8(b.data(), b.size());
    // A column of mostly distinct values is not worth keeping.
    if (known.size() < kKept) known.emplace(std::string(bytes), t);
    return t;
  }

 private:
  struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view v) const noexcept { return std::hash<std::string_view>{}(v); }
  };
  // Once a column has this many distinct texts its table stops growing: the texts already held are
  // still shared, and new ones are decoded per row.
  static constexpr std::size_t kKept = 512;
  std::vector<std::unordered_map<std::string, QString, BytesHash, std::equal_to<>>> by_column_;
};

// Whether the text holds more than white space, mostly told from its first byte without
// decoding it: a character that is no white space starts with none of these bytes.
bool has_visible_text(const DbRowView& r, int i) {
  if (const QByteArrayView b = r.utf8(i); !b.isNull()) {
    if (b.isEmpty()) return false;
    const auto first = static_cast<unsigned char>(b.front());
    // 0xC2 starts characters such as the no-break space, and 0xE1 to 0xE3 start others such as the
    // ideographic space U+3000. "上" starts with 0xE4, so it counts as visible at once, while a
    // text starting with U+3000 goes on to the full strip below.
    const bool may_be_space = first < 0x80 ? is_py_space(first) : (first == 0xC2 || (first >= 0xE1 && first <= 0xE3));
    if (!may_be_space) return true;
  }
  return !py_strip(r.text(i)).isEmpty();
}

// The name flags of a row whose columns from `at` on are full_name, import_batch_id and
// is_activated. Throws on an is_activated that is no number.
NameFlags name_flags_of(const DbRowView& r, int at, RepeatedTexts& repeated) {
  NameFlags f;
  f.has_full_name = has_visible_text(r, at);
  f.import_batch = repeated.text(r, at + 1);
  // The stored type decides the reading: an integer is taken as it is, the text " 1 " gives 1, a
  // real 1.7 is cut to 1 and null gives 0. An empty or non-numeric text throws, which makes
  // ProjectRows give up the flags of the whole read.
  if (const auto act = r.integer(at + 2)) {
    f.activated = static_cast<int>(*act);
  } else if (r.is_text(at + 2)) {
    bool ok = false;
    f.activated = py_strip(r.text(at + 2)).toInt(&ok);
    if (!ok) throw std::runtime_error("is_activated is not a number");
  } else {
    const QVariant act_value = r.value(at + 2);
    f.activated = act_value.isNull() ? 0 : static_cast<int>(act_value.toDouble());
  }
  return f;
}

// A status weight table with the quick hash, for sort keys.
using WeightTable = std::unordered_map<QString, int, TextHash>;
WeightTable quick_weights(const QHash<QString, int>& weights) {
  WeightTable out;
  for (auto it = weights.cbegin(); it != weights.cend(); ++it) out.emplace(it.key(), it.value());
  return out;
}
int weight_of(const WeightTable& weights, const QString& status) {
  const auto it = weights.find(status);
  // An unlisted status weighs 99 and so sorts after the listed ones, which weigh 1 to 7.
  return it == weights.end() ? 99 : it->second;
}

// Anything but an array gives an empty list, and elements that are no strings are skipped, so a
// malformed setting does not throw here.
QStringList string_list(const ojson& v) {
  QStringList out;
  if (!v.is_array()) return out;
  for (const auto& x : v)
    if (x.is_string()) out << QString::fromStdString(x.get<std::string>());
  return out;
}

QStringList key_list(const ojson& v) {
  QStringList out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) out << QString::fromStdString(it.key());
  return out;
}

bool is_dormant(const QString& status) {
  return status == QStringLiteral("休眠") || status == QStringLiteral("已关闭");
}

bool is_hot(const QString& temperature) { return temperature == QStringLiteral("热") || temperature == QStringLiteral("熟"); }

int grade_weight(const QString& g) {
  if (g == QLatin1String("A")) return 3;
  if (g == QLatin1String("B")) return 2;
  if (g == QLatin1String("C")) return 1;
  return 0;
}

int temperature_weight(const QString& t) {
  static const QHash<QString, int> w{{QStringLiteral("热"), 5},
                                     {QStringLiteral("熟"), 4},
                                     {QStringLiteral("温"), 3},
                                     {QStringLiteral("凉"), 2},
                                     {QStringLiteral("冰"), 1}};
  return w.value(t, 0);
}

QString display_name(const QString& name, const QString& company) { return name.isEmpty() ? company : name; }

// The first line in `valid` that contains the piece, or is contained in it, wins; an exact match
// has no priority. With valid lines "数控机床", "机床" the piece "机床" gives "数控机床". A memo holds answers
// for one `valid` list and must not be reused with another.
QString line_for_piece(const QString& piece, const QStringList& valid, QHash<QString, QString>* memo) {
  if (memo) {
    auto it = memo->constFind(piece);
    if (it != memo->constEnd()) return *it;
  }
  QString line = UNCLASSIFIED;
  for (const QString& pl : valid) {
    if (pl.contains(piece) || piece.contains(pl)) {
      line = pl;
      break;
    }
  }
  if (memo) memo->insert(piece, line);
  return line;
}

// The lines a product-line text files a customer under, one per piece, in order.
QStringList lines_of_product_line(const QString& product_line, const QStringList& valid, QHash<QString, QString>* memo) {
  // The full-width comma separates like the ASCII one, so "车床，铣床" gives two pieces. Blank pieces
  // are dropped, and a text without pieces becomes UNCLASSIFIED, so the result has at least one
  // line; place_entry and GroupFiling::place rely on that when they use the last element.
  QStringList pieces;
  if (!py_strip(product_line).isEmpty()) {
    QString t = product_line;
    t.replace(QStringLiteral("，"), QStringLiteral(","));
    for (const QString& p : t.split(QLatin1Char(','))) {
      const QString s = py_strip(p);
      if (!s.isEmpty()) pieces << s;
    }
  }
  if (pieces.isEmpty()) pieces << UNCLASSIFIED;
  for (QString& piece : pieces) piece = line_for_piece(piece, valid, memo);
  return pieces;
}

void place_entry(GroupMap& groups, const QStringList& lines, GroupEntry entry) {
  // The entry is copied into every group but the last and moved into the last, so a customer with
  // one product line costs no copy. `lines` must not be empty.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) groups[lines[i]].append(entry);
  groups[lines.back()].append(std::move(entry));
}

// The groups of one grouping as they fill: titles in the order they first come, and for
// each product-line text the groups it files a customer under, worked out once.
class GroupFiling {
 public:
  // Only a reference to `valid` is kept, so the list must outlive this object and stay unchanged
  // while the memoized answers are in use.
  explicit GroupFiling(const QStringList& valid) : valid_(valid) {}
  void place(const QString& product_line, GroupEntry entry) {
    // The cache key is the raw product-line text, so the splitting and matching run once per
    // distinct text. If "A,B" comes first and files under two new lines, it gets slots 0 and 1;
    // later rows with "A,B" go straight to those lists.
    auto it = slots_of_text_.find(product_line);
    if (it == slots_of_text_.end()) {
      std::vector<std::size_t> slots;
      for (const QString& line : lines_of_product_line(product_line, valid_, &piece_lines_)) {
        // lists_.size() is the index the new list will get, so a title and its list must be added
        // together. For a known title try_emplace changes nothing and hands back the old slot.
        const auto [title, added] = slot_of_title_.try_emplace(line, lists_.size());
        if (added) {
          titles_ << line;
          lists_.emplace_back();
        }
        slots.push_back(title->second);
      }
      it = slots_of_text_.emplace(product_line, std::move(slots)).first;
    }
    const std::vector<std::size_t>& slots = it->second;
    for (std::size_t i = 0; i + 1 < slots.size(); ++i) lists_[slots[i]].append(entry);
    lists_[slots.back()].append(std::move(entry));
  }
  // Empties the collected lists into `groups`, so it is called once, after the last place(). A
  // group already there under the same title is replaced, not extended.
  void move_into(GroupMap& groups) {
    for (qsizetype i = 0; i < titles_.size(); ++i) groups[titles_[i]] = std::move(lists_[std::size_t(i)]);
  }

 private:
  const QStringList& valid_;
  QHash<QString, QString> piece_lines_;
  QStringList titles_;
  std::vector<QList<GroupEntry>> lists_;
  std::unordered_map<QString, std::size_t, TextHash> slot_of_title_;
  std::unordered_map<QString, std::vector<std::size_t>, TextHash> slots_of_text_;
};

// The sort key of a tree row, smaller first.
using EntryKey = std::tuple<int, int, int, qint64>;

// A stable sort by keys computed once per entry. A list already in order is left as it
// is, without a copy of a shared list.
template <class Entry, class KeyOf>
void sort_by_entry_key(QList<Entry>& list, KeyOf key_of) {
  const qsizetype n = list.size();
  if (n < 2) return;
  std::vector<std::pair<EntryKey, qsizetype>> keyed;
  keyed.reserve(std::size_t(n));
  // at() reads without detaching, so a list whose data is shared is copied only when data() is
  // called below, after the check for an order that is already right.
  for (qsizetype i = 0; i < n; ++i) keyed.emplace_back(key_of(list.at(i)), i);
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(keyed.begin(), keyed.end(), by_key)) return;
  std::stable_sort(keyed.begin(), keyed.end(), by_key);
  // Moves the entries into place along the cycles of the permutation.
  Entry* d = list.data();
  std::vector<bool> placed(std::size_t(n), false);
  for (qsizetype i = 0; i < n; ++i) {
    if (placed[std::size_t(i)] || keyed[std::size_t(i)].second == i) continue;
    // keyed[j].second says which old position belongs at j. With sources {2, 0, 1}: old 0 is held,
    // old 2 moves to 0, old 1 moves to 2, and the held entry lands at 1. Each entry moves about
    // once, and `placed` keeps a finished cycle from being run again.
    Entry held = std::move(d[i]);
    qsizetype j = i;
    for (;;) {
      placed[std::size_t(j)] = true;
      const qsizetype from = keyed[std::size_t(j)].second;
      if (from == i) {
        d[j] = std::move(held);
        break;
      }
      d[j] = std::move(d[from]);
      j = from;
    }
  }
}

}  // namespace

// Looking up a missing title creates an empty group and appends the title to the order. Use
// contains() or value() where a lookup must not add a group.
QList<GroupEntry>& GroupMap::operator[](const QString& title) {
  auto it = lists_.find(title);
  if (it == lists_.end()) {
    order_ << title;
    it = lists_.insert(title, {});
  }
  return *it;
}

void GroupMap::remove(const QString& title) {
  // The title leaves the order only if it had a list, which keeps the two containers in step.
  if (lists_.remove(title)) order_.removeOne(title);
}

QString db_text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

QString tree_json_text(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::string: return QString::fromStdString(v.get<std::string>());
    case ojson::value_t::boolean: return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case ojson::value_t::number_integer: return QString::number(v.get<qint64>());
    case ojson::value_t::number_unsigned: return QString::number(v.get<quint64>());
    // A whole number stored as a float keeps one decimal, so 2.0 gives "2.0" and 2.5 gives "2.5".
    // From 1e16 on, and for values that are not finite, the shortest general form is used.
    case ojson::value_t::number_float: {
      const double d = v.get<double>();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return QString::number(d, 'f', 1);
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case ojson::value_t::null:
    case ojson::value_t::discarded: return {};
    default: return QString::fromStdString(v.dump());
  }
}

// Three gives "?,?,?". Zero gives an empty text, and SQLite accepts the resulting "IN ()" as a
// list that matches nothing.
QString in_marks(qsizetype n) { return QStringList(n, QStringLiteral("?")).join(QLatin1Char(',')); }

// Wildcards typed by the user are matched literally: "5%" becomes "%5\%%". The escape works only
// in a condition with the matching ESCAPE clause, as kLike has.
QString like_pattern(const QString& text) {
  QString esc;
  esc.reserve(text.size() + 2);
  for (const QChar ch : text) {
    if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_')) esc += QLatin1Char('\\');
    esc += ch;
  }
  return QLatin1Char('%') + esc + QLatin1Char('%');
}

// ---------------------------------------------------------------- project read

QString tree_current_exhibition() {
  // The show being worked on wins, then the first configured exhibition if it is a string, then a
  // fixed name.
  const QString cur = current_show();
  if (!cur.isEmpty()) return cur;
  const ojson list = CONFIG.get("exhibitions", ojson::array());
  if (list.is_array() && !list.empty() && list[0].is_string()) return QString::fromStdString(list[0].get<std::string>());
  return QStringLiteral("上海机床展");
}

UnreadCounts read_tree_unread_counts(DbCursor& c, const QString& current_ex) {
  UnreadCounts out;
  // An intel item that matches both by cluster and by target exhibition is still one row and
  // counts once. Customers without unread items get no entry, so look counts up with a default of
  // 0. Errors pass to the caller.
  c.execute_each(QStringLiteral("SELECT customer_id, COUNT(*) FROM customer_intel WHERE intel_date >= ? AND status = "
                                "'unread' AND (COALESCE(cluster_id,'') = ? OR target_exhibition = ?) GROUP BY customer_id"),
                 {radar_window_start(), radar_cluster_id(current_ex), current_ex},
                 [&out](const DbRowView& r) { out.insert(view_int64(r, 0), view_int(r, 1)); });
  return out;
}

namespace {

// The rows of a project read as they come, with their name flags. The order the read
// gives is kept; `pins` holds each row's pin as it sorts, for putting split reads in order.
class ProjectRows {
 public:
  // A pin as SQLite orders it: a null before every number.
  using Pin = std::pair<bool, qint64>;

  void operator()(const DbRowView& r) {
    TreeRow& t = data.rows.emplace_back();
    t.id = view_int64(r, 0);
    t.name = r.text(1);
    t.company = r.text(2);
    // Columns with few distinct values go through the shared table; name, company and last
    // interaction differ from row to row and are decoded directly.
    t.product_line = repeated_.text(r, 3);
    t.status = repeated_.text(r, 4);
    t.last_interaction = r.text(5);
    t.temperature = repeated_.text(r, 6);
    t.is_pinned = view_int(r, 7);
    t.exhibition_ids = repeated_.text(r, 8);
    t.customer_grade = repeated_.text(r, 9);
    // t.is_pinned turns null into 0, so the sort key is kept apart. In descending order the pins
    // 1, 0 and null give {true,1}, {true,0}, {false,0}, which is where SQLite puts them with DESC.
    if (const auto pin = r.integer(7)) {
      pins.emplace_back(true, *pin);
    } else {
      pins.emplace_back(false, 0);
      if (!r.value(7).isNull()) other_pins = true;
    }
    // After one unreadable flag the remaining rows are still collected, but their flags are no
    // longer read, since end() discards them all anyway.
    if (!flags_read) return;
    try {
      NameFlags f = name_flags_of(r, 10, repeated_);
      // Most rows carry no prefix; a missing id reads as such a row.
      if (!f.has_full_name || !f.import_batch.isEmpty()) data.flags.insert(t.id, std::move(f));
    } catch (const std::exception&) {
      flags_read = false;
    }
  }
  // The name flags come with the rows; one flag that cannot be read drops them all, as a
  // failing read of them would.
  void end() {
    // Must run after the last row of a single read. read_project_ranges does not call it and
    // applies the same rule across all its parts instead.
    if (!flags_read) data.flags.clear();
  }

  TreeData data;
  std::vector<Pin> pins;
  bool flags_read = true;
  bool other_pins = false;  // a pin that is neither a whole number nor null

 private:
  RepeatedTexts repeated_{13};
};

// The full project read split into id ranges: the ranges' rows, highest ids first, put in
// the read's order (pinned first). None when the split read could not give exactly what
// one read gives.
std::optional<TreeData> read_project_ranges(DbConnection& conn) {
  const std::optional<CustomerRanges> ranges = customer_ranges(conn);
  if (!ranges) return std::nullopt;
  // Each range has a collector of its own, with its own repeated-text tables, so the callbacks of
  // different ranges share no state.
  std::vector<ProjectRows> parts(CUSTOMER_READ_RANGES);
  if (!read_customer_ranges(conn, *ranges, kCols, {}, {}, [&parts](int i, const DbRowView& r) { parts[std::size_t(i)](r); }))
    return std::nullopt;
  qsizetype total = 0;
  for (const ProjectRows& p : parts) {
    // Only whole numbers and nulls are ordered here as SQLite orders them.
    if (p.other_pins) return std::nullopt;
    total += p.data.rows.size();
  }
  std::vector<ProjectRows::Pin> pins;
  pins.reserve(std::size_t(total));
  TreeData joined;
  joined.rows.reserve(total);
  bool flags_read = true;
  for (ProjectRows& p : parts) {
    // pins[i] must describe joined.rows[i], so pins and rows are appended part by part in the same
    // order.
    pins.insert(pins.end(), p.pins.begin(), p.pins.end());
    for (TreeRow& t : p.data.rows) joined.rows.append(std::move(t));
    joined.flags.insert(p.data.flags);
    flags_read = flags_read && p.flags_read;
  }
  if (!flags_read) joined.flags.clear();
  // Descending ids now; pinned first, ids descending within one pin.
  if (std::is_sorted(pins.begin(), pins.end(), std::greater<>())) return joined;
  // Sorts positions rather than rows, so `pins` stays readable by the comparison throughout. For
  // ids 9, 8, 7 with pins 0, 1, 0 the order becomes 1, 0, 2, which gives ids 8, 9, 7.
  std::vector<qsizetype> order(static_cast<std::size_t>(total));
  for (qsizetype i = 0; i < total; ++i) order[std::size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&pins](qsizetype a, qsizetype b) { return pins[std::size_t(a)] > pins[std::size_t(b)]; });
  QList<TreeRow> sorted;
  sorted.reserve(total);
  for (const qsizetype i : order) sorted.append(std::move(joined.rows[i]));
  joined.rows = std::move(sorted);
  return joined;
}

}  // namespace

TreeData _fetch_customer_tree_data(const QString& filter_text) {
  ReadLease lease;
  DbCursor c = lease.cursor();
  const QString current_ex = tree_current_exhibition();
  const QString search = py_strip(filter_text);
  TreeData out;
  std::optional<TreeData> split;
  // Only the unfiltered read is split. The search keeps at most 100 rows of the whole ordered
  // result, a cut that ranges read separately could not make on their own.
  if (search.isEmpty()) split = read_project_ranges(lease->raw());
  if (split) {
    out = std::move(*split);
  } else {
    ProjectRows rows;
    const auto read_row = [&rows](const DbRowView& r) { rows(r); };
    if (!search.isEmpty()) {
      const QString pat = like_pattern(search);
      // Pinned customers come first, so when more than 100 match, the limit cuts unpinned and
      // older ones before them.
      c.execute_each(kCols + QStringLiteral(" WHERE ") + kLike + QStringLiteral(" ORDER BY is_pinned DESC, id DESC LIMIT 100"),
                     {pat, pat, pat}, read_row);
    } else {
      c.execute_each(kCols + QStringLiteral(" ORDER BY is_pinned DESC, id DESC"), {}, read_row);
    }
    rows.end();
    out = std::move(rows.data);
  }
  // Unread counts are extra: if they cannot be read the rows are still returned, and clearing the
  // map keeps half-read counts from showing as badges.
  try {
    out.unread = read_tree_unread_counts(c, current_ex);
  } catch (const std::exception&) {
    out.unread.clear();
  }
  return out;
}

ProjectTreeBuild build_project_tree(const QString& filter_text, const QString& current_tab) {
  ProjectTreeBuild out;
  out.filter_text = filter_text;
  out.tab = current_tab;
  try {
    TreeData data = _fetch_customer_tree_data(filter_text);
    // No rows counts as "no match" only when a filter was given. Without one, an empty table goes
    // on and still yields the empty root groups.
    if (data.rows.isEmpty() && !filter_text.isEmpty()) {
      out.no_match = true;
      return out;
    }
    out.flags = std::move(data.flags);
    out.groups = _group_customer_tree_data(std::move(data.rows), data.unread, current_tab);
    // Has to run before the sorting: it merges groups without a root into the unclassified one,
    // and entries appended after a sort would stand out of order.
    out.lines = _determine_tree_root_lines(out.groups);
    const QHash<QString, int> weights = status_weight_table();
    // The to-do group is left out because it was already sorted by its own rule, which weighs
    // grade and temperature.
    for (const QString& title : std::as_const(out.lines))
      if (title != TODO_GROUP && out.groups.contains(title)) sort_group_entries(out.groups[title], weights);
  } catch (const std::exception& e) {
    out.error = error_text(e);
  }
  return out;
}

// ---------------------------------------------------------------- grouping

bool _check_customer_render_conditions(const QString& current_tab, const QString& status, int is_pinned,
                                       const QString& name, const QString& company) {
  // The coop tab skips this test, but the status test below then admits only 合作客户, so dormant and
  // closed customers stay hidden there too.
  if (current_tab != QLatin1String("coop") && is_dormant(status)) return false;
  if (current_tab == QLatin1String("pin") && !is_pinned) return false;
  if (current_tab == QLatin1String("coop") && status != QStringLiteral("合作客户")) return false;
  return !name.isEmpty() || !company.isEmpty();
}

bool _is_high_value_todo(const QString& status, const QString& temperature, int intel_cnt, const QString& grade) {
  // One reason is enough. With grade A a customer is listed whatever the temperature;
  // _check_customer_tab_visibility, which serves the industry tree, does not know the grade and
  // uses the other three reasons only.
  if (status == QStringLiteral("需激活")) return true;
  if (status == QStringLiteral("跟进中") && is_hot(temperature)) return true;
  if (intel_cnt > 0) return true;
  return grade == QLatin1String("A");
}

void _group_customer_by_industry(GroupMap& groups, const QString& product_line, const QStringList& all_valid_pls,
                                 const GroupEntry& entry) {
  place_entry(groups, lines_of_product_line(product_line, all_valid_pls, nullptr), entry);
}

QStringList tree_valid_product_lines() {
  QStringList lines = get_all_product_lines();
  // Custom lines go behind the built-in ones, and since line_for_piece takes the first hit, a
  // built-in line wins when both match.
  lines << string_list(CONFIG.get("project_custom_product_lines", ojson::array()));
  return lines;
}

GroupMap _group_customer_tree_data(QList<TreeRow> rows, const UnreadCounts& unread_counts,
                                   const QString& current_tab) {
  GroupMap groups;
  QList<GroupEntry> todo;
  const QStringList valid = tree_valid_product_lines();
  const bool todo_tab = current_tab == QLatin1String("todo");
  GroupFiling filing(valid);
  for (TreeRow& r : rows) {
    GroupEntry e;
    e.cid = r.id;
    e.name = std::move(r.name);
    e.company = std::move(r.company);
    // The default is filled in before the tab check and the sort, so a customer without a status
    // weighs 1 like any 待破冰 and not 99 like an unknown one.
    e.status = r.status.isEmpty() ? QStringLiteral("待破冰") : std::move(r.status);
    e.last_int = std::move(r.last_interaction);
    e.temperature = std::move(r.temperature);
    e.is_pinned = r.is_pinned;
    e.intel_cnt = unread_counts.value(r.id, 0);
    // From here on the texts must be read from `e`, because those of `r` have been moved out. The
    // product line and the grade are still in `r`.
    if (!_check_customer_render_conditions(current_tab, e.status, e.is_pinned, e.name, e.company)) continue;
    if (todo_tab) {
      // A missing grade counts as B, so it does not bring a customer into the to-do list by
      // itself.
      const QString grade = r.customer_grade.isEmpty() ? QStringLiteral("B") : r.customer_grade;
      if (_is_high_value_todo(e.status, e.temperature, e.intel_cnt, grade)) {
        e.grade = grade;
        todo.append(std::move(e));
      }
      // On the to-do tab nobody is filed under a product line, so the result holds the to-do group
      // or nothing.
      continue;
    }
    filing.place(r.product_line, std::move(e));
  }
  filing.move_into(groups);
  if (todo_tab && !todo.isEmpty()) {
    std::stable_sort(todo.begin(), todo.end(), [](const GroupEntry& a, const GroupEntry& b) {
      // Compared from left to right, highest first; unread counts as yes or no, not by number.
      // Grade A without unread gives (3, false, ...) and precedes grade B with unread, (2, true,
      // ...). Equal keys keep the order of the read. Every entry here had its grade set above, so
      // the dereference holds.
      const auto ka = std::make_tuple(grade_weight(*a.grade), a.intel_cnt > 0, temperature_weight(a.temperature), a.is_pinned);
      const auto kb = std::make_tuple(grade_weight(*b.grade), b.intel_cnt > 0, temperature_weight(b.temperature), b.is_pinned);
      return ka > kb;
    });
    groups[TODO_GROUP] = std::move(todo);
  }
  return groups;
}

QStringList _determine_tree_root_lines(GroupMap& groups) {
  const QString view_mode = view_mode_setting();
  const QStringList focus = string_list(CONFIG.get("focus_industries", ojson::array()));
  const DictSnapshot dict = INDUSTRY_DICT();
  QStringList dict_lines;
  if (dict && dict->is_object() && dict->contains("categories")) dict_lines = key_list((*dict)["categories"]);
  for (const QString& l : string_list(CONFIG.get("project_custom_product_lines", ojson::array())))
    if (!dict_lines.contains(l)) dict_lines << l;

  // Unclassified is the first root in both view modes, and further down it takes in the groups
  // that match no root.
  QStringList lines{UNCLASSIFIED};
  if (view_mode == QLatin1String("industry") && !focus.isEmpty()) {
    for (const QString& f : focus) {
      bool any = false;
      for (const QString& l : std::as_const(dict_lines)) {
        // A focus industry picks each line that contains it or is contained in it: "机床" picks both
        // "数控机床" and "机床附件". A focus that picks nothing becomes a root of its own.
        if (l.contains(f) || f.contains(l)) {
          lines << l;
          any = true;
        }
      }
      if (!any) lines << f;
    }
  } else {
    lines << dict_lines;
  }
  // Two focus industries can pick the same line; the first occurrence stays and fixes its place.
  lines.removeDuplicates();
  if (groups.contains(TODO_GROUP) && !lines.contains(TODO_GROUP)) lines << TODO_GROUP;

  // The titles are copied because the loop removes groups, and adds the unclassified one if it is
  // not there yet.
  const QStringList titles = groups.titles();
  for (const QString& t : titles) {
    if (lines.contains(t)) continue;
    // Taken by value first, so the entries do not depend on the map while the next line may add a
    // group to it.
    const QList<GroupEntry> moved = groups.value(t);
    groups[UNCLASSIFIED].append(moved);
    groups.remove(t);
  }
  // The lookup is done for its side effect: roots without customers get an empty group, so each
  // returned line has one in `groups`.
  for (const QString& l : std::as_const(lines)) groups[l];
  return lines;
}

// ---------------------------------------------------------------- order and texts

QHash<QString, int> status_weight_table() {
  return {{QStringLiteral("待破冰"), 1}, {QStringLiteral("跟进中"), 2}, {QStringLiteral("需激活"), 3},
          {QStringLiteral("静默中"), 4}, {QStringLiteral("合作客户"), 5}, {QStringLiteral("已关闭"), 6},
          {QStringLiteral("休眠"), 7}};
}

int status_weight(const QString& status) {
  // Built once on the first call and then shared; only the build functions copy the table into the
  // quicker hash.
  static const QHash<QString, int> w = status_weight_table();
  return w.value(status, 99);
}

void sort_group_entries(QList<GroupEntry>& list, const QHash<QString, int>& weights) {
  if (list.size() < 2) return;
  const WeightTable quick = quick_weights(weights);
  sort_by_entry_key(list, [&quick](const GroupEntry& e) {
    // Negated fields sort in descending order: pinned first, then more unread, then the lower
    // status weight, then the newer id. A pinned 跟进中 customer with id 5 gives (-1, 0, 2, -5) and
    // comes before an unpinned 待破冰 one with 3 unread and id 9, (0, -3, 1, -9).
    return EntryKey{-e.is_pinned, -e.intel_cnt, weight_of(quick, e.status), -e.cid};
  });
}

QString unread_badge(int total) { return total > 0 ? QStringLiteral(" 📡 ") + QString::number(total) : QString(); }

QString group_header_text(const QString& title, int count, int unread_total) {
  // Other functions take this text apart again: opened_arrow looks for the arrow with exactly two
  // spaces, and clean_top_title cuts at the count in brackets. "▶  机床   (12) 📡 3" is cleaned to
  // "机床". Change the format only together with them.
  return QStringLiteral("▶  ") + title + QStringLiteral("   (") + QString::number(count) + QLatin1Char(')') +
         unread_badge(unread_total);
}

QString customer_row_text(const GroupEntry& e, const NameFlagsMap& flags, const QString& current_tab) {
  const QString& shown = e.name.isEmpty() ? e.company : e.name;
  // Without name and company the text is empty, which means there is nothing to show for this
  // entry.
  if (shown.isEmpty()) return {};
  static const NameFlags no_flags;
  const auto found = flags.constFind(e.cid);
  const NameFlags& f = found == flags.constEnd() ? no_flags : *found;
  // An import batch alone is not enough: once the customer is activated the 老客 mark goes away,
  // while the 待补全 mark depends only on the full name.
  const bool from_import = f.activated == 0 && !f.import_batch.isEmpty();
  QString text;
  // One allocation for the common row: the longest prefix, the name, status and marks.
  text.reserve(16 + shown.size() + e.status.size() + 16);
  if (!f.has_full_name)
    text += from_import ? QStringLiteral("【老客·待补全】 ") : QStringLiteral("【待补全】 ");
  else if (from_import)
    text += QStringLiteral("【老客】 ");
  text += shown;
  text += QStringLiteral("  ·  ");
  text += e.status;
  // The pin mark appears only on the tab that shows all customers.
  if (current_tab == TAB_ALL && e.is_pinned) {
    text += QLatin1Char(' ');
    text += kPinned;
  }
  if (e.intel_cnt != 0) {
    text += QStringLiteral(" 📡 ");
    text += QString::number(e.intel_cnt);
  }
  if (e.status == QStringLiteral("跟进中") && is_hot(e.temperature)) text += QStringLiteral(" 🔥");
  if (current_tab == QLatin1String("todo")) {
    const QString grade = e.grade && !e.grade->isEmpty() ? *e.grade : QStringLiteral("B");
    QString situation;
    try {
      // A status and temperature for which no situation can be worked out leave that part out and
      // do not cost the row.
      situation = situation_info(compute_situation(e.status, e.temperature, 0, e.status == QStringLiteral("跟进中"))).name;
    } catch (const std::exception&) {
      situation.clear();
    }
    // Put in front last, so the grade stands before the name prefixes: grade A and a situation X
    // give "[A类] X·" followed by the text built above. Without a situation the "·" is dropped too.
    text = QLatin1Char('[') + grade + QStringLiteral("类] ") + (situation.isEmpty() ? QString() : situation + QStringLiteral("·")) + text;
  }
  return text;
}

QString clean_top_title(const QString& text) {
  static const QRegularExpression arrow = uregex(QStringLiteral("^[▶▼]\\s*"));
  // Cuts from the bracketed count to the end of the text, so an unread badge behind it goes as
  // well.
  static const QRegularExpression tail = uregex(QStringLiteral("\\s*\\(\\d+\\).*$"));
  QString t = text;
  t.remove(arrow);
  t.remove(tail);
  return py_strip(t);
}

QString clean_child_title(const QString& text) {
  static const QRegularExpression arrow = uregex(QStringLiteral("^[▶▼]\\s*"));
  // Takes out just the count and the spaces around it; unlike in clean_top_title, text behind the
  // count stays.
  static const QRegularExpression count = uregex(QStringLiteral("\\s*\\(\\d+\\)\\s*"));
  QString t = text;
  t.remove(arrow);
  t.remove(count);
  return py_strip(t);
}

QString opened_arrow(const QString& text) {
  QString t = text;
  // Matches the arrow together with its two spaces, as group_header_text writes them. A text
  // already showing the open arrow comes back unchanged.
  t.replace(QStringLiteral("▶  "), QStringLiteral("▼  "));
  return t;
}

// ---------------------------------------------------------------- industry tree

QStringList _get_matrix_categories(const std::optional<QString>& matched_dict_key, const ojson& industries_dict,
                                   const QString& focus_name) {
  QStringList base;
  // Without a matching dictionary key the base list stays empty, and only lines added in the
  // settings can appear.
  if (matched_dict_key && industries_dict.is_object()) {
    const auto it = industries_dict.find(matched_dict_key->toStdString());
    if (it != industries_dict.end() && it->is_object() && it->contains("categories")) {
      const ojson& raw = (*it)["categories"];
      if (raw.is_object()) {
        base = key_list(raw);
      } else if (raw.is_array()) {
        for (const auto& x : raw) base << tree_json_text(x);
      }
    }
  }
  const ojson custom = CONFIG.get("custom_product_lines", ojson::object());
  // A setting of the wrong shape throws instead of being ignored. build_industry_tree turns that
  // into its `error` text; a caller of industry_tree_lines gets the exception itself.
  if (!custom.is_object()) throw std::runtime_error("custom_product_lines is not a map");
  ojson entry = ojson::object();
  if (const auto it = custom.find(focus_name.toStdString()); it != custom.end()) {
    if (!it->is_object()) throw std::runtime_error("custom_product_lines entry is not a map");
    entry = *it;
  }
  QStringList hidden, added;
  if (entry.contains("hidden") && entry["hidden"].is_array())
    for (const auto& x : entry["hidden"]) hidden << tree_json_text(x);
  if (entry.contains("added") && entry["added"].is_array())
    for (const auto& x : entry["added"]) added << tree_json_text(x);
  QStringList out;
  // `hidden` filters only the dictionary's lines. A line listed under both "hidden" and "added" is
  // shown, at the place where the added ones go.
  for (const QString& b : std::as_const(base))
    if (!hidden.contains(b)) out << b;
  for (const QString& a : std::as_const(added))
    if (!out.contains(a)) out << a;
  return out;
}

IndustryLines industry_tree_lines(const QString& focus_name) {
  const DictSnapshot dict = MATRIX_DICT();
  const ojson industries = dict && dict->is_object() ? dict->value("industries", ojson::object()) : ojson::object();
  const std::optional<QString> key = _match_matrix_industry_key(focus_name, industries);
  // The lines are worked out even when no key matches, since the settings may add some. `words` is
  // filled only if the dictionary keeps the categories as a map; for an array it stays an empty
  // object.
  IndustryLines out{_get_matrix_categories(key, industries, focus_name), ojson::object()};
  if (!key) return out;
  const ojson entry = industries.value(key->toStdString(), ojson::object());
  if (entry.is_object() && entry.contains("categories") && entry["categories"].is_object()) out.words = entry["categories"];
  return out;
}

namespace {
// Adds a row of an industry query to `out`.
void add_industry_row(QList<IndustryRow>& out, RepeatedTexts& repeated, bool with_industry, const DbRowView& r) {
  // Serves both column lists. `with_industry` may be true only for kOrphanCols, which has the
  // column at position 7.
  IndustryRow& t = out.emplace_back();
  t.id = view_int64(r, 0);
  t.name = r.text(1);
  t.company = r.text(2);
  t.product_line = repeated.text(r, 3);
  t.status = repeated.text(r, 4);
  t.is_pinned = view_int(r, 5);
  t.temperature = repeated.text(r, 6);
  if (with_industry) t.industry = repeated.text(r, 7);
}

// Reads the rows of an industry query into `out`.
std::function<void(const DbRowView&)> industry_rows(QList<IndustryRow>& out, RepeatedTexts& repeated,
                                                    bool with_industry) {
  // The returned function refers to `out` and `repeated`, so both must live until the query has
  // run.
  return [&out, &repeated, with_industry](const DbRowView& r) { add_industry_row(out, repeated, with_industry, r); };
}
}  // namespace

QList<IndustryRow> _query_industry_customers(DbCursor& c, const QStringList& industries, const QString& filter_text) {
  QList<IndustryRow> out;
  RepeatedTexts repeated(7);
  DbParams params;
  for (const QString& i : industries) params << i;
  // The marks of the industries come before those of the search, so the parameters are appended in
  // that order. An empty industry list matches no customer.
  QString sql = kIndustryCols + QStringLiteral(" WHERE industry IN (") + in_marks(industries.size()) + QLatin1Char(')');
  if (!filter_text.isEmpty()) {
    const QString pat = like_pattern(filter_text);
    sql += QStringLiteral(" AND ") + kLike;
    params << pat << pat << pat;
  }
  c.execute_each(sql + QStringLiteral(" ORDER BY is_pinned DESC, id DESC"), params, industry_rows(out, repeated, false));
  return out;
}

bool _check_customer_tab_visibility(const QString& status, const QString& temperature, int is_pinned, int intel_cnt,
                                    const QString& current_tab) {
  // As in the project tree, the coop tab skips this test and relies on its own status test below.
  // Whether the customer has a name is not looked at here; callers check that themselves.
  if (current_tab != QLatin1String("coop") && is_dormant(status)) return false;
  const bool has_unread = intel_cnt > 0;
  if (current_tab == QLatin1String("pin") && !is_pinned) return false;
  if (current_tab == QLatin1String("todo")) {
    const bool todo = status == QStringLiteral("需激活") || (status == QStringLiteral("跟进中") && is_hot(temperature)) || has_unread;
    if (!todo) return false;
  }
  if (current_tab == QLatin1String("coop") && status != QStringLiteral("合作客户")) return false;
  return true;
}

UnreadCounts _get_matrix_unread_counts(DbCursor& c, const QString& current_ex, const QStringList& current_ind) {
  const QString start = radar_window_start();
  UnreadCounts out;
  try {
    DbParams params{start, radar_cluster_id(current_ex), current_ex};
    for (const QString& i : current_ind) params << i;
    c.execute_each(QStringLiteral("SELECT customer_id, COUNT(*) FROM customer_intel WHERE intel_date >= ? AND status = "
                                  "'unread' AND (COALESCE(cluster_id,'') = ? OR target_exhibition = ?) AND industry IN (") +
                       in_marks(current_ind.size()) + QStringLiteral(") GROUP BY customer_id"),
                   params, [&out](const DbRowView& r) { out.insert(view_int64(r, 0), view_int(r, 1)); });
  } catch (const std::exception&) {
    // Returns a fresh map rather than `out`, which may hold part of the counts. The tree is then
    // built without badges.
    return {};
  }
  return out;
}

IndustryFiling file_industry_rows(const QList<IndustryRow>& rows, const QStringList& categories,
                                  const UnreadCounts& unread_counts, const QString& current_tab,
                                  const QString& focus_name, QList<IndustryRow>& global_orphans) {
  IndustryFiling f;
  f.categories = categories;
  // The lists by key's position in `keys` while they fill.
  std::unordered_map<QString, std::size_t, TextHash> slot_of_key;
  std::vector<QList<CategoryEntry>> lists;
  const auto slot = [&](const QString& key) {
    const auto [it, added] = slot_of_key.try_emplace(key, lists.size());
    if (added) {
      f.keys << key;
      lists.emplace_back();
    }
    return it->second;
  };
  // The categories take the first slots in their given order, so they exist even without
  // customers; other product lines get slots behind them as they turn up.
  for (const QString& cat : categories) slot(cat);
  for (const IndustryRow& r : rows) {
    const int cnt = unread_counts.value(r.id, 0);
    if (!_check_customer_tab_visibility(r.status, r.temperature, r.is_pinned, cnt, current_tab)) continue;
    if (r.name.isEmpty() && r.company.isEmpty()) continue;
    // slot() may enlarge `lists`, but the element is picked only after it has returned, so the
    // reference is not left dangling.
    lists[slot(r.product_line.isEmpty() ? UNCLASSIFIED : r.product_line)].append(
        CategoryEntry{r.id, r.name, r.company, r.status, r.is_pinned, cnt});
    ++f.total_valid_customers;
  }
  for (qsizetype i = 0; i < f.keys.size(); ++i) f.by_key.insert(f.keys[i], std::move(lists[std::size_t(i)]));
  if (current_tab != TAB_ALL && f.total_valid_customers == 0) return f;
  // Customers whose product line is no category of this industry are also handed on as
  // unclassified. They stay in by_key, but build_industry_tree draws only the categories and so
  // does not show them twice. CategoryEntry carries no temperature, so they get 冰, which does not
  // count as hot if a tab check runs again.
  for (const QString& key : std::as_const(f.keys)) {
    if (categories.contains(key)) continue;
    for (const CategoryEntry& e : f.by_key.value(key))
      global_orphans.append(IndustryRow{e.cid, e.name, e.company, key, e.status, e.is_pinned, QStringLiteral("冰"), focus_name});
  }
  return f;
}

QList<IndustryRow> select_orphans(DbConnection& conn, const QStringList& focus_industries, const QString& filter_text,
                                  const QList<IndustryRow>& global_orphans, const UnreadCounts& unread_counts,
                                  const QString& current_tab) {
  DbParams params;
  QStringList conds;
  // Joined by AND, the separate lists exclude the same values as one long list: NOT IN (a,b) AND
  // NOT IN (c) equals NOT IN (a,b,c). Parameters are bound in the order the conditions are added,
  // so the search patterns follow all the industries.
  for (qsizetype i = 0; i < focus_industries.size(); i += kInChunk) {
    const QStringList chunk = focus_industries.mid(i, kInChunk);
    for (const QString& f : chunk) params << f;
    // A null industry is no focus industry: such customers belong here too.
    conds << QStringLiteral("COALESCE(industry,'') NOT IN (") + in_marks(chunk.size()) + QLatin1Char(')');
  }
  if (!filter_text.isEmpty()) {
    const QString pat = like_pattern(filter_text);
    conds << kLike;
    params << pat << pat << pat;
  }
  QString sql = kOrphanCols + QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
  // With neither a focus industry nor a search there is no condition, and a bare WHERE would be a
  // syntax error.
  if (conds.isEmpty()) sql = kOrphanCols;
  sql += QStringLiteral(" ORDER BY id DESC");
  QList<IndustryRow> rows;
  RepeatedTexts repeated(8);
  conn.cursor().execute_each(sql, params, industry_rows(rows, repeated, true));
  return keep_visible_orphans(std::move(rows), global_orphans, unread_counts, current_tab);
}

QList<IndustryRow> keep_visible_orphans(QList<IndustryRow> rows, const QList<IndustryRow>& global_orphans,
                                        const UnreadCounts& unread_counts, const QString& current_tab) {
  // The customers handed on by the focus industries go behind the rows read here, and nothing
  // sorts the joined list again. All of it then passes the same tab check.
  rows << global_orphans;
  rows.removeIf([&](const IndustryRow& r) {
    const int has_unread = unread_counts.value(r.id, 0) > 0 ? 1 : 0;
    return !_check_customer_tab_visibility(r.status, r.temperature, r.is_pinned, has_unread, current_tab);
  });
  return rows;
}

void sort_category_entries(QList<CategoryEntry>& list) {
  static const WeightTable weights = quick_weights(status_weight_table());
  sort_by_entry_key(list, [](const CategoryEntry& e) {
    // The same key as in sort_group_entries, but with the fixed weight table, built once for all
    // calls.
    return EntryKey{-e.is_pinned, -e.intel_cnt, weight_of(weights, e.status), -e.cid};
  });
}

namespace {
// Whether the text is empty once stripped, without making the stripped copy.
bool blank_text(const QString& s) {
  // An empty text counts as blank too, because all_of holds for an empty range.
  return std::all_of(s.cbegin(), s.cend(), [](QChar ch) { return is_py_space(ch.unicode()); });
}

QString old_customer_prefix(const QString& company) {
  return blank_text(company) ? QStringLiteral("[老客] ") : QString();
}
}  // namespace

QString category_row_text(const CategoryEntry& e, const QString& current_tab) {
  const QString shown = display_name(e.name, e.company);
  if (shown.isEmpty()) return {};
  // The 老客 mark here depends only on a blank company, not on the import batch as in
  // customer_row_text. A customer "A" without a company and with status 跟进中 gives "[老客] A  ·
  // 跟进中".
  QString text = old_customer_prefix(e.company) + shown + QStringLiteral("  ·  ") + e.status;
  if (current_tab == TAB_ALL && e.is_pinned) text += QLatin1Char(' ') + kPinned;
  if (e.intel_cnt > 0) text += QStringLiteral(" 📡 ") + QString::number(e.intel_cnt);
  return text;
}

QString orphan_row_text(const IndustryRow& r) {
  const QString& shown = r.name.isEmpty() ? r.company : r.name;
  if (shown.isEmpty()) return {};
  QString text;
  // Exactly the longest result: 5 characters for the mark, 3 for the separator, plus the two
  // texts.
  text.reserve(5 + shown.size() + 3 + r.status.size());
  if (blank_text(r.company)) text += QStringLiteral("[老客] ");
  text += shown;
  text += QStringLiteral(" · ");
  text += r.status;
  return text;
}

namespace {

// The customers of an industry tree read at once, parted by industry as the statements of
// the focus industries and of the unclassified customers would give them.
struct IndustryParts {
  std::vector<QList<IndustryRow>> of_focus;  // by position in the focus list
  QList<IndustryRow> others;                 // newest first
};

// One read of a part of the customers, newest first.
struct IndustryReadPart {
  QList<IndustryRow> rows;
  // Entry i of `pins` and of `null_industry` belongs to rows[i], so each row must append to all
  // three. The null flag is needed because an empty and a null QString compare equal, so the
  // industry text alone cannot tell them apart.
  std::vector<qint64> pins;
  std::vector<bool> null_industry;
  bool other_pins = false;  // a pin that is neither a whole number nor null
  RepeatedTexts repeated{8};
  void operator()(const DbRowView& r) {
    add_industry_row(rows, repeated, true, r);
    if (const auto pin = r.integer(5)) {
      pins.push_back(*pin);
    } else {
      pins.push_back(std::numeric_limits<qint64>::min());  // a null sorts after every number
      if (!r.value(5).isNull()) other_pins = true;
    }
    // A value that is not stored as text may give no UTF-8 view either, so the value itself is
    // asked before the row counts as null.
    null_industry.push_back(r.utf8(7).isNull() && r.value(7).isNull());
  }
};

// Reads every customer (matching the search text) once, in id ranges at once when the
// table is large, and parts them: a focus industry's customers pinned first, then newest
// first, as "WHERE industry IN (...) ORDER BY is_pinned DESC, id DESC" gives them; the
// others (a null industry counts as empty) newest first. None when a pin is not a whole
// number or null, whose order only SQLite tells.
std::optional<IndustryParts> read_industry_parts(DbConnection& conn, const FocusIndustryMatch& match,
                                                 const QString& filter_text) {
  QString condition;
  DbParams params;
  if (!filter_text.isEmpty()) {
    const QString pat = like_pattern(filter_text);
    // Kept without WHERE, because the range read takes the bare condition; the single read below
    // adds the keyword itself.
    condition = kLike;
    params << pat << pat << pat;
  }
  std::vector<IndustryReadPart> parts;
  const std::optional<CustomerRanges> ranges = customer_ranges(conn);
  if (ranges) {
    // If the split read fails, the rows it already delivered are thrown away with their
    // collectors, and the single read starts with a new one. Otherwise customers would be listed
    // twice.
    parts.resize(CUSTOMER_READ_RANGES);
    if (!read_customer_ranges(conn, *ranges, kOrphanCols, condition, params,
                              [&parts](int i, const DbRowView& r) { parts[std::size_t(i)](r); }))
      parts.clear();
  }
  if (parts.empty()) {
    parts.resize(1);
    QString sql = kOrphanCols;
    if (!condition.isEmpty()) sql += QStringLiteral(" WHERE ") + condition;
    conn.cursor().execute_each(sql + QStringLiteral(" ORDER BY id DESC"), params,
                               [&parts](const DbRowView& r) { parts[0](r); });
  }
  // A stored industry's slot is the first position of the focus industry it files under.
  const QStringList& focus = match.focus();
  std::unordered_map<QString, std::size_t, TextHash> slot_of;
  for (const QString& v : match.all()) slot_of.try_emplace(v, std::size_t(match.focus_of(v)));
  // Mirrors SQL for a null industry: it matches no IN list, so it never reaches a focus group, but
  // COALESCE makes it '' for the others, so an empty focus name keeps it out there too. Such a row
  // then appears nowhere.
  const bool empty_is_focus = slot_of.count(QString()) > 0;
  std::vector<QList<IndustryRow>> by_slot(std::size_t(focus.size()));
  std::vector<std::vector<qint64>> pins_of(std::size_t(focus.size()));
  IndustryParts out;
  for (IndustryReadPart& part : parts) {
    // Rows of earlier parts may already have been moved into the local lists. They are dropped,
    // and the caller runs its own statements instead.
    if (part.other_pins) return std::nullopt;
    for (qsizetype i = 0; i < part.rows.size(); ++i) {
      IndustryRow& r = part.rows[i];
      if (part.null_industry[std::size_t(i)]) {
        // No focus industry is null; only an empty one keeps it from the others.
        if (!empty_is_focus) out.others.append(std::move(r));
        continue;
      }
      const auto it = slot_of.find(r.industry);
      if (it == slot_of.end()) {
        out.others.append(std::move(r));
        continue;
      }
      by_slot[it->second].append(std::move(r));
      // Grows in step with by_slot, since the sort below uses positions that must fit both lists.
      pins_of[it->second].push_back(part.pins[std::size_t(i)]);
    }
  }
  for (std::size_t k = 0; k < by_slot.size(); ++k) {
    // Newest first already: a stable sort by pin keeps that order within one pin.
    const std::vector<qint64>& pins = pins_of[k];
    if (std::is_sorted(pins.begin(), pins.end(), std::greater<>())) continue;
    // Orders positions by pin, highest first, and then moves each row once. Nulls were stored as
    // the smallest number and therefore end up last.
    std::vector<qsizetype> order(pins.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(),
                     [&pins](qsizetype a, qsizetype b) { return pins[std::size_t(a)] > pins[std::size_t(b)]; });
    QList<IndustryRow> sorted;
    sorted.reserve(by_slot[k].size());
    for (const qsizetype i : order) sorted.append(std::move(by_slot[k][i]));
    by_slot[k] = std::move(sorted);
  }
  // Copied rather than moved, because two entries of the focus list may lead to the same slot and
  // both must get the customers.
  for (const QString& f : focus) out.of_focus.push_back(by_slot[std::size_t(match.focus_of(f))]);
  return out;
}

// A row of the industry tree as the tree makes it when its group is opened.
GroupEntry drawn_row(qint64 cid, const QString& name, const QString& company, const QString& status, int is_pinned,
                     int intel_cnt) {
  GroupEntry e;
  e.cid = cid;
  e.name = name;
  e.company = company;
  e.status = status;
  e.is_pinned = is_pinned;
  e.intel_cnt = intel_cnt;
  return e;
}
}  // namespace

IndustryTreeBuild build_industry_tree(const QStringList& focus, const ojson& industries, const QString& filter_text,
                                      const QString& current_tab, const QString& current_ex,
                                      const QString& current_ind) {
  IndustryTreeBuild out;
  out.tab = current_tab;
  out.current_ind = current_ind;
  try {
    // Must stay alive for the whole build: the cursor, the split read and the statements used in
    // its place all work on this connection.
    ReadLease lease;
    DbCursor c = lease.cursor();
    const FocusIndustryMatch match(focus, industries);
    // Only intel stored under the names of `current_ind` is counted, yet the counts are looked up
    // by customer id in every root.
    const UnreadCounts unread = _get_matrix_unread_counts(c, current_ex, match.stored_as(current_ind));
    // One read of the customers serves every root; a statement per root when it cannot.
    std::optional<IndustryParts> parts = read_industry_parts(lease->raw(), match, filter_text);
    QList<IndustryRow> global_orphans;
    for (qsizetype k = 0; k < focus.size(); ++k) {
      const QString& name = focus[k];
      const QStringList categories = _get_matrix_categories(_match_matrix_industry_key(name, industries), industries, name);
      QList<IndustryRow> rows =
          parts ? std::move(parts->of_focus[std::size_t(k)]) : _query_industry_customers(c, match.stored_as(name), filter_text);
      // Adds this root's unclassified customers to `global_orphans` as a side effect, so the
      // unclassified part can be built only after the loop has gone through all focus industries.
      IndustryFiling filing = file_industry_rows(rows, categories, unread, current_tab, name, global_orphans);
      // Roots and categories without visible customers are left out, except on the tab that shows
      // all, where they appear with a count of 0.
      if (current_tab != TAB_ALL && filing.total_valid_customers == 0) continue;
      IndustryRootBuild root{name, filing.total_valid_customers, {}};
      for (const QString& cat : std::as_const(filing.categories)) {
        QList<CategoryEntry>& list = filing.by_key[cat];
        if (current_tab != TAB_ALL && list.isEmpty()) continue;
        // Sorted before the rows are drawn, because `built.rows` takes over the order of this
        // list.
        sort_category_entries(list);
        int unread_total = 0;
        for (const CategoryEntry& e : std::as_const(list)) unread_total += e.intel_cnt;
        IndustryCategoryBuild built{group_header_text(cat, int(list.size()), unread_total), {}};
        built.rows.reserve(list.size());
        for (const CategoryEntry& e : std::as_const(list))
          built.rows.append(drawn_row(e.cid, e.name, e.company, e.status, e.is_pinned, e.intel_cnt));
        root.categories.append(std::move(built));
      }
      out.roots.append(std::move(root));
    }
    if (current_tab == TAB_ALL) {
      // The fallback excludes match.all(), the stored names of the whole focus list, so that
      // customers already read for a root do not come back as unclassified.
      const QList<IndustryRow> valid =
          parts ? keep_visible_orphans(std::move(parts->others), global_orphans, unread, current_tab)
                : select_orphans(lease->raw(), match.all(), filter_text, global_orphans, unread, current_tab);
      out.orphan_count = int(valid.size());
      out.orphans.reserve(valid.size());
      // Unclassified rows show no pin and no unread badge.
      for (const IndustryRow& r : valid) out.orphans.append(drawn_row(r.id, r.name, r.company, r.status, 0, 0));
    }
  } catch (const std::exception& e) {
    // Roots finished before the failure stay in `out`, so look at `error` before using them.
    out.error = error_text(e);
  }
  return out;
}

}  // namespace vm
