#include "reclass/mode_reclass.h"

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/industry_match.h"

namespace vm {

namespace {

QString text_of(const ojson& v) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
  }
  if (v.is_null()) return QStringLiteral("None");
  return QString::fromStdString(v.dump());
}

// The category entries of one category map, in its order, for one industry.
void add_categories(std::vector<ReclassTerm>& out, const ojson& categories, const QString& industry) {
  if (categories.is_null() || categories.empty()) return;
  if (!categories.is_object()) throw std::runtime_error("词典分类不是对象");
  for (auto it = categories.begin(); it != categories.end(); ++it) {
    const QString name = QString::fromStdString(it.key());
    out.push_back({reclass_fold(name), industry, name, name});
    const ojson& words = it.value();
    if (words.is_null() || words.empty()) continue;
    if (!words.is_array()) throw std::runtime_error("词典词表不是列表");
    for (const ojson& w : words) {
      const QString word = py_strip(text_of(w));
      if (cp_len(word) >= 2) out.push_back({reclass_fold(word), industry, name, word});
    }
  }
}

QStringList string_list(const char* key) {
  QStringList out;
  const ojson v = CONFIG.get(key);
  if (!v.is_array()) return out;
  for (const ojson& e : v) out << text_of(e);
  return out;
}

}  // namespace

QString reclass_fold(const QString& s) { return s.toLower(); }

QString _reclass_current_mode() {
  const QString mode = view_mode();
  return mode.isEmpty() ? QStringLiteral("project") : mode;
}

std::vector<ReclassTerm> _reclass_index_industry(const ojson& industries) {
  std::vector<ReclassTerm> out;
  if (!industries.is_object()) throw std::runtime_error("行业词典不是对象");
  std::size_t entries = 0;  // an upper bound of the terms, for one allocation
  for (const auto& record : industries)
    if (record.is_object() && record.contains("categories") && record["categories"].is_object())
      for (const auto& words : record["categories"]) entries += 1 + (words.is_array() ? words.size() : 0);
  out.reserve(entries);
  for (auto it = industries.begin(); it != industries.end(); ++it) {
    const ojson& record = it.value();
    if (record.is_null() || record.empty()) continue;
    if (!record.is_object()) throw std::runtime_error("行业条目不是对象");
    static const ojson none;  // a temporary here would make the conditional copy the categories
    add_categories(out, record.contains("categories") ? record["categories"] : none, QString::fromStdString(it.key()));
  }
  return out;
}

std::vector<ReclassTerm> _reclass_index_project(const ojson& categories, const QString& target_industry) {
  std::vector<ReclassTerm> out;
  add_categories(out, categories, target_industry);
  return out;
}

QHash<qint64, ojson> _reclass_load_facts(const QString& mode) {
  QHash<qint64, ojson> choices;
  try {
    ReadLease lease;
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT customer_id, value FROM customer_facts WHERE key = ? ORDER BY id"),
              {QStringLiteral("mode_class:") + mode});
    for (const DbRow& row : c.fetchall()) {
      try {
        bool is_number = false;
        const qint64 cid = row[0].toLongLong(&is_number);
        if (!is_number) continue;
        const QString value = row[1].isNull() || row[1].toString().isEmpty() ? QStringLiteral("{}") : row[1].toString();
        const ojson obj = ojson::parse(value.toStdString());
        if (!obj.is_object() || !obj.contains("pl")) continue;
        if (text_of(obj["pl"]).isEmpty() || obj["pl"].is_null()) continue;
        choices.insert(cid, obj);
      } catch (const std::exception&) {
        // An unusable row is skipped.
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[模式迁移] 读取台账失败 ") + error_text(e));
  }
  return choices;
}

ReclassMatcher::ReclassMatcher(const std::vector<ReclassTerm>& index, const QStringList& current_names) {
  std::size_t units = 1;
  for (const ReclassTerm& t : index) units += std::size_t(t.term.size());
  std::size_t capacity = 16;
  shift_ = 60;
  while (capacity < 2 * units) capacity <<= 1, --shift_;
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  present_.assign(65536 / 64, 0);

  nodes_.reserve(units);
  nodes_.emplace_back();
  std::vector<int> parent{0};
  std::vector<char16_t> unit_of{0};
  parent.reserve(units);
  unit_of.reserve(units);
  length_.reserve(index.size());
  current_.reserve(index.size());
  for (int i = 0; i < int(index.size()); ++i) {
    const QString& term = index[i].term;
    length_.push_back(cp_len(term));
    current_.push_back(current_names.contains(index[i].industry));
    int at = 0;
    bool fresh = false;  // below a node made for this term there is nothing to look up
    for (const QChar ch : term) {
      const char16_t c = ch.unicode();
      present_[c >> 6] |= quint64(1) << (c & 63);
      int next = fresh ? -1 : child(at, c);
      if (next < 0) {
        next = int(nodes_.size());
        nodes_.emplace_back();
        parent.push_back(at);
        unit_of.push_back(c);
        add_edge(at, c, next);
        fresh = true;
      }
      at = next;
    }
    if (at > 0 && better(i, nodes_[std::size_t(at)].best)) nodes_[std::size_t(at)].best = i;
  }
  // Failure links in order of depth, so that the parent's link and every shorter
  // suffix's are set first; each node's best folds in its failure node's.
  const std::size_t n = nodes_.size();
  std::vector<int> depth(n, 0);
  int max_depth = 0;
  for (std::size_t v = 1; v < n; ++v) max_depth = std::max(max_depth, depth[v] = depth[std::size_t(parent[v])] + 1);
  std::vector<int> start(std::size_t(max_depth) + 2, 0), order(n);
  for (const int d : depth) ++start[std::size_t(d) + 1];
  for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  for (std::size_t v = 0; v < n; ++v) order[std::size_t(start[std::size_t(depth[v])]++)] = int(v);
  for (const int v : order) {
    if (depth[std::size_t(v)] < 2) continue;  // the root and its children fail to the root
    const char16_t c = unit_of[std::size_t(v)];
    int f = nodes_[std::size_t(parent[std::size_t(v)])].fail;
    int g = child(f, c);
    while (f && g < 0) {
      f = nodes_[std::size_t(f)].fail;
      g = child(f, c);
    }
    Node& node = nodes_[std::size_t(v)];
    node.fail = (g >= 0 && g != v) ? g : 0;
    const int inherited = nodes_[std::size_t(node.fail)].best;
    if (better(inherited, node.best)) node.best = inherited;
  }
}

void ReclassMatcher::add_edge(int node, char16_t c, int to) {
  std::size_t i = slot(node, c);
  while (slots_[i].node != 0) i = (i + 1) & mask_;
  slots_[i] = Slot{quint32(node) + 1, c, to};
}

bool ReclassMatcher::better(int a, int b) const {
  if (a < 0) return false;
  if (b < 0) return true;
  if (length_[a] != length_[b]) return length_[a] > length_[b];
  if (current_[a] != current_[b]) return current_[a];
  return a < b;
}

int ReclassMatcher::best(const QString& text) const {
  int best = -1, at = 0;
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (!(present_[c >> 6] >> (c & 63) & 1)) {  // in no term: every state falls back to the root
      at = 0;
      continue;
    }
    int next = child(at, c);
    while (at && next < 0) {
      at = nodes_[at].fail;
      next = child(at, c);
    }
    at = next >= 0 ? next : 0;
    if (better(nodes_[at].best, best)) best = nodes_[at].best;
  }
  return best;
}

ReclassAnalysis _analyze_mode_reclass() {
  const QString mode = _reclass_current_mode();
  const QString current_industry = vm::current_industry();
  const QHash<qint64, ojson> choices = _reclass_load_facts(mode);

  // Who lies inside the taxonomy, and where the words that propose a filing come from.
  std::function<std::vector<ReclassTerm>()> index_of;
  QStringList inside;
  std::optional<FocusIndustryMatch> focus;  // the industry edition's roots
  bool by_industry = mode == QLatin1String("industry");
  if (by_industry) {
    const DictSnapshot matrix = MATRIX_DICT();
    static const ojson none;
    const ojson& industries = matrix && matrix->is_object() && matrix->contains("industries") ? matrix->at("industries") : none;
    if (industries.is_null() || industries.empty()) return {};
    index_of = [matrix, from = &industries] { return _reclass_index_industry(*from); };
    QStringList keys;
    for (const QString& key : string_list("focus_industries"))
      if (!key.isEmpty()) keys << key;
    if (keys.isEmpty() && industries.is_object())  // another shape is the helper's to report
      for (auto it = industries.begin(); it != industries.end() && keys.size() < 2; ++it)
        keys << QString::fromStdString(it.key());
    // Inside: every customer the tree lists under a focus industry's root.
    focus.emplace(keys, industries);
    inside = focus->all();
  } else {
    const DictSnapshot dict = INDUSTRY_DICT();
    static const ojson none;
    const ojson& categories = dict && dict->is_object() && dict->contains("categories") ? dict->at("categories") : none;
    if (categories.is_null() || categories.empty()) return {};
    const QStringList focus = string_list("focus_industries");
    const QString target = !current_industry.isEmpty() ? current_industry : (focus.isEmpty() ? QString() : focus.first());
    if (py_strip(target).isEmpty()) return {};
    index_of = [dict, from = &categories, target] { return _reclass_index_project(*from, target); };
    if (categories.is_object())
      for (auto it = categories.begin(); it != categories.end(); ++it)
        inside << reclass_fold(QString::fromStdString(it.key()));
    for (const QString& line : string_list("project_custom_product_lines")) {
      const QString folded = reclass_fold(py_strip(line));
      if (!folded.isEmpty()) inside << folded;
    }
  }
  const QSet<QString> inside_set(inside.begin(), inside.end());

  // The words and their matcher do not depend on the customers, so a helper thread lays
  // them down while the customers are read (inline when no thread can be had). The
  // future waits for it on every way out, and hands on a dictionary of the wrong shape.
  struct Words {
    std::vector<ReclassTerm> index;
    std::unique_ptr<ReclassMatcher> matcher;
  };
  // The working industry's terms win a tie, under the key the dictionary files them by.
  const QStringList current_names = focus ? focus->same_as(current_industry) : QStringList{current_industry};
  std::future<Words> building =
      std::async(std::launch::async | std::launch::deferred, [index_of = std::move(index_of), current_names] {
        Words w{index_of(), nullptr};
        w.matcher = std::make_unique<ReclassMatcher>(w.index, current_names);
        return w;
      });

  // Every customer is read and the selection made here: no parameter list to outgrow
  // and one folding rule on both sides.
  std::vector<DbRow> rows;
  std::optional<QString> failure;
  try {
    ReadLease lease;
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT id, COALESCE(name,''), COALESCE(company,''), COALESCE(full_name,''), "
                             "COALESCE(product_line,''), COALESCE(product_subline,''), COALESCE(note,''), "
                             "COALESCE(industry,''), COALESCE(exhibition_ids,'') FROM customers ORDER BY id"));
    for (DbRow& row : c.fetchall()) {
      const QString key = by_industry ? row[7].toString() : reclass_fold(row[4].toString());
      if (!inside_set.contains(key)) rows.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    failure = error_text(e);
  }
  const Words words = building.get();
  if (failure) {
    log_line(QStringLiteral("[重分类分析失败] ") + *failure);
    return {};
  }
  const std::vector<ReclassTerm>& index = words.index;
  const ReclassMatcher& matcher = *words.matcher;
  ReclassAnalysis out;
  out.items.reserve(rows.size());
  for (const DbRow& row : rows) {
    ReclassItem item;
    item.id = row[0].toLongLong();
    const QString name = row[1].toString(), company = row[2].toString(), full = row[3].toString();
    item.label = !name.isEmpty() ? name : !company.isEmpty() ? company : !full.isEmpty() ? full : QStringLiteral("#") + QString::number(item.id);
    item.old_ind = row[7].toString();
    item.old_pl = row[4].toString();
    item.old_shows = row[8].toString();
    const auto choice = choices.constFind(item.id);
    if (choice != choices.constEnd()) {
      const QString ind = choice->contains("ind") ? text_of((*choice)["ind"]) : QString();
      item.new_ind = !ind.isEmpty() && !(*choice)["ind"].is_null() ? ind : current_industry;
      item.new_pl = text_of((*choice)["pl"]);
      item.word = QStringLiteral("台账还原");
      item.ok = true;
    } else {
      const QString text = reclass_fold(QStringList{row[5].toString(), row[4].toString(), full, company,
                                                    row[6].toString(), name}.join(QLatin1Char(' ')));
      const int best = matcher.best(text);
      if (best >= 0) {
        // A dictionary key is written as the focus industry it files under, the name the
        // guide, the tabs and every other writer of this edition store.
        const int root = focus ? focus->focus_of(index[best].industry) : -1;
        item.new_ind = root >= 0 ? focus->focus()[root] : index[best].industry;
        item.new_pl = index[best].category;
        item.word = index[best].word;
        item.ok = true;
      }
    }
    // A filing the customer already has is none: applying it would change nothing.
    if (item.ok && item.new_ind == item.old_ind && item.new_pl == item.old_pl) {
      item.new_ind.clear();
      item.new_pl.clear();
      item.word.clear();
      item.ok = false;
    }
    out.items.push_back(std::move(item));
  }
  out.total = int(out.items.size());
  return out;
}

}  // namespace vm
