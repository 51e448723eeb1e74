/*
 * Decides what a radar task searches for: it loads the category dictionary of the edition, tries
 * to weigh product lines by customer counts from the database, and otherwise rotates through the
 * dictionary by day of the year. The database path works on a copy of the result, which is
 * returned only when that path reports success, so the fallback starts from plain dictionary data.
 * Both paths draw sub-words with the generator in the run context.
 */
#include "radar/product_rotation.h"

#include <QStringList>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/industry_match.h"

namespace vm {

namespace {

// Gives a reference into `obj`, or to one shared empty object when `obj` is no object, lacks the
// key or holds something else there. The caller must keep `obj` alive while it uses the result.
const ojson& member_map(const ojson& obj, const char* key) {
  static const ojson empty = ojson::object();
  if (!obj.is_object()) return empty;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? *it : empty;
}

bool industry_edition(const RadarRunContext& ctx) {
  return ctx.setting("view_mode", QStringLiteral("project")) == QLatin1String("industry");
}

// The map is copied out, since the snapshot that holds the dictionary is released on return. A
// null snapshot gives an empty map through `none`.
ojson category_map(const RadarRunContext& ctx, const QString& current_industry) {
  static const ojson none;
  if (industry_edition(ctx)) {
    // The working industry's entry, whether it is worked on by its focus name or its key.
    const DictSnapshot matrix = MATRIX_DICT();
    const ojson* entry = matrix_entry(current_industry, member_map(matrix ? *matrix : none, "industries"));
    return entry ? member_map(*entry, "categories") : ojson::object();
  }
  const DictSnapshot dict = INDUSTRY_DICT();
  return member_map(dict ? *dict : none, "categories");
}

// `k` of `items` drawn without repetition, in the order of the draw.
ojson _radar_sample(const ojson& items, std::size_t k, std::mt19937& rng) {
  std::vector<std::size_t> idx(items.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  ojson out = ojson::array();
  for (std::size_t i = 0; i < k && i < idx.size(); ++i) {
    // The draw starts at i, so places already filled are not drawn again: for 3 of 5 items the
    // ranges are 0-4, 1-4 and 2-4.
    std::uniform_int_distribution<std::size_t> pick(i, idx.size() - 1);
    std::swap(idx[i], idx[pick(rng)]);
    out.push_back(items[idx[i]]);
  }
  return out;
}

bool is_sub_words(const ojson& v) { return v.is_array() && !v.empty(); }

QString word_text(const ojson& w) { return w.is_string() ? from_utf8(w.get<std::string>()) : from_utf8(w.dump()); }

QString joined_words(const ojson& words) {
  QStringList out;
  for (const ojson& w : words) {
    if (!w.is_string()) throw std::runtime_error("sub-word is not text: " + w.dump());
    out << from_utf8(w.get<std::string>());
  }
  return out.join(u' ');
}

// QString's own order compares UTF-16 units and would put characters beyond U+FFFF before U+E000
// to U+FFFF; whole code points avoid that.
bool cp_greater(const QString& a, const QString& b) { return a.toUcs4() > b.toUcs4(); }

struct CountRow {
  QString line;
  int count;
};

// The customer-tree path; false when no live customer of the industry has a product line.
bool customer_tree(RadarRunContext& ctx, const QString& current_industry, DbConnection& conn, RotatedProductData& out) {
  std::vector<CountRow> rows;
  // The industry's customers: in the industry edition those stored with its focus name or
  // its dictionary key alike.
  const QStringList stored =
      industry_edition(ctx) ? FocusIndustryMatch::current().same_as(current_industry) : QStringList{current_industry};
  DbParams params;
  for (const QString& s : stored) params << s;
  // Equal counts: the product line earlier in code-point order first (SQLite compares
  // text by its UTF-8 bytes).
  DbCursor cur = conn.execute(
      QStringLiteral("SELECT COALESCE(product_line,'') AS pl, COUNT(*) AS n FROM customers "
                     "WHERE COALESCE(industry,'') IN (") +
          QStringList(stored.size(), QStringLiteral("?")).join(u',') +
          QStringLiteral(") AND COALESCE(status,'') NOT IN ('休眠','已关闭') "
                         "AND COALESCE(product_line,'') NOT IN ('', '未分类') GROUP BY pl ORDER BY n DESC, pl"),
      params);
  for (const DbRow& r : cur.fetchall()) {
    const QString line = r[0].toString();
    const int n = r[1].isNull() ? 0 : r[1].toInt();
    if (!line.isEmpty() && n > 0) rows.push_back({line, n});
  }
  // Leaves before any random draw, so the rotation path finds the generator untouched.
  if (rows.empty()) return false;
  int total = 0;
  for (const CountRow& r : rows) total += r.count;
  const std::size_t top_n = std::min<std::size_t>(4, rows.size());
  std::vector<int> shares(top_n);
  struct Rem {
    double rem;
    std::size_t at;
  };
  // Largest remainders: counts 6, 3 and 2 of 11 give 5.45, 2.73 and 1.82, cut to 5, 2 and 1; the
  // two queries left go to the third and second line, which makes 5, 3, 2. A line gets at most one
  // extra, so with many small lines the sum can stay under ten.
  std::vector<Rem> rems;
  int used = 0;
  for (std::size_t i = 0; i < top_n; ++i) {
    const double raw = rows[i].count * 10.0 / total;
    shares[i] = static_cast<int>(raw);
    used += shares[i];
    rems.push_back({raw - shares[i], i});
  }
  // Lines are distinct after GROUP BY, so the text settles equal remainders and the order does not
  // hang on std::sort, which is not stable.
  std::sort(rems.begin(), rems.end(), [&](const Rem& a, const Rem& b) {
    if (a.rem != b.rem) return a.rem > b.rem;
    return cp_greater(rows[a.at].line, rows[b.at].line);
  });
  for (std::size_t k = 0; k < rems.size() && int(k) < 10 - used; ++k) ++shares[rems[k].at];

  ProductQuota quota;
  for (std::size_t i = 0; i < top_n; ++i)
    if (shares[i] > 0) quota.append({rows[i].line, shares[i]});
  // The quota cannot be empty here: if all shares were cut to 0, ten queries are left and each
  // line gets one. Of equal shares the first counts as the main line.
  const auto main_it =
      std::max_element(quota.begin(), quota.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const QString main = main_it->first;
  const int main_share = main_it->second;

  // Without a matching category the main line is its own sub-word. Otherwise the first category
  // with words whose name equals, contains or is part of the line supplies them: "机床" finds
  // "数控机床".
  ojson subs = ojson::array({to_utf8(main)});
  for (const auto& [name, words] : out.cats.items()) {
    if (!is_sub_words(words)) continue;
    const QString cat = from_utf8(name);
    if (cat == main || cat.contains(main) || main.contains(cat)) {
      subs = ojson::array();
      for (const ojson& w : words) subs.push_back(to_utf8(word_text(w)));
      break;
    }
  }
  const QString picked = joined_words(_radar_sample(subs, std::min<std::size_t>(3, subs.size()), ctx.rng));

  ProductQuota by_share = quota;
  std::stable_sort(by_share.begin(), by_share.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList mix_items, log_items;
  for (const auto& [line, n] : by_share) mix_items << QStringLiteral("%1 %2 条").arg(line).arg(n);
  for (const auto& [line, n] : quota) log_items << line + QString::number(n);

  out.sub_query_str = picked;
  out.product_mix = QStringLiteral("【产品线配比】客户树共 ") + QString::number(total) +
                    QStringLiteral(" 家，按占比分配这 10 条搜索词：") + mix_items.join(QStringLiteral("、")) +
                    QStringLiteral("。条数多的多写，条数少的少写，不要平均。");
  out.product_quota = quota;
  log_line(QStringLiteral("[雷达方向] 客户树主攻: ") + main + QStringLiteral("（") + QString::number(main_share) +
           QStringLiteral("/10 条）-> 细分词: ") + picked + QStringLiteral("｜配比: ") +
           log_items.join(QStringLiteral("、")));
  return true;
}

}  // namespace

RotatedProductData _get_rotated_product_data(RadarRunContext& ctx, const QString& current_industry,
                                             DbConnection* conn) {
  RotatedProductData out;
  out.cats = category_map(ctx, current_industry);
  if (conn) {
    try {
      RotatedProductData tree = out;
      if (customer_tree(ctx, current_industry, *conn, tree)) return tree;
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[雷达方向] 客户树取数失败，回退字典轮播：") + error_text(e));
    }
  }
  const int day_of_year = ctx.today.dayOfYear();
  // Holds pointers into `out.cats`, which must stay unchanged until the draw below.
  std::vector<std::pair<QString, const ojson*>> valid;
  QStringList all_names;
  for (const auto& [name, words] : out.cats.items()) {
    all_names << from_utf8(name);
    if (is_sub_words(words)) valid.emplace_back(from_utf8(name), &words);
  }
  if (!valid.empty()) {
    // Day 32 with 5 lines gives 32 % 5 = 2, the third line. The line holds for the whole day,
    // while the sub-words are drawn anew on each call.
    const auto& [name, words] = valid[std::size_t(day_of_year) % valid.size()];
    out.sub_query_str = joined_words(_radar_sample(*words, std::min<std::size_t>(3, words->size()), ctx.rng));
    log_line(QStringLiteral("[雷达轮播] 今日主攻产品线: ") + name + QStringLiteral(" -> 细分词: ") + out.sub_query_str);
  } else if (!all_names.isEmpty()) {
    out.sub_query_str = all_names[day_of_year % all_names.size()];
  } else {
    out.sub_query_str = current_industry;
  }
  return out;
}

}  // namespace vm
