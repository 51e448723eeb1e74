/*
 * Turns a customer's texts and an intel item's texts into row bitmasks and scores the pair by
 * intersecting them. A word index, built once from the word tables, scans a text and reports which
 * table rows it hits; bit r stands for row r, so a mask has meaning only against its own table.
 * The scorer adds product, downstream, geography, signal, stage and freshness points, collecting
 * the reason text as it goes. Caps follow the sum, so a high total can still end below the push
 * threshold. The tables defined here are function-local statics, built on first use and read-only
 * afterwards.
 */
#include "intel/intel_fit.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <bitset>
#include <vector>

#include "core/config_store.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/exh_clock.h"
#include "intel/intel_classifier.h"
#include "intel/intel_features.h"
#include "intel/intel_tags.h"

namespace vm {
namespace {

// The term list must fit in this many bits, because a term's position in _P1_ALL_PRODUCT_TERMS is
// its bit. Raise the constant when the family table outgrows it: the constructor checks the size
// with Q_ASSERT, which does nothing in release builds, and bitset::set throws for a position out
// of range.
constexpr std::size_t MAX_TERMS = 128;
using TermBits = std::bitset<MAX_TERMS>;

// Compares whole code points because QString's own operator< compares UTF-16 units, which would
// sort a character above U+FFFF, stored as surrogates, before those from U+E000 to U+FFFF.
bool code_point_less(const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); }

// What the words of a text hit: product terms, rows of the bucket, family, demand and
// region-word tables.
struct WordHits {
  TermBits terms;
  quint64 buckets = 0;
  quint64 families = 0;
  quint64 demands = 0;
  quint64 region_words = 0;
  // Merges field by field, so a table added to the struct needs a line here too; otherwise its
  // bits vanish when hits() collects the words of a text.
  WordHits& operator|=(const WordHits& o) {
    terms |= o.terms;
    buckets |= o.buckets;
    families |= o.families;
    demands |= o.demands;
    region_words |= o.region_words;
    return *this;
  }
};

// Every word of the score's tables, found in one scan of a text: the words by their first
// UTF-16 unit, with a flat table that rejects most characters at once. The result is the
// same as a substring test of every word. No word holds a blank, so the hits of texts
// joined by a blank are the union of the hits of the parts.
class FitWordIndex {
 public:
  // Stores a word shared by several tables or rows once, with the marks of all of them, so that
  // one match in a text sets all its bits. The words are then grouped by first UTF-16 unit for the
  // scan.
  FitWordIndex() : slot_(65536, 0) {
    QHash<QString, int> at_of;  // word -> 1 + its place in words_
    auto add = [this, &at_of](const QString& word, auto&& mark) {
      Q_ASSERT(!word.isEmpty() && !word.contains(QLatin1Char(' ')));
      // The hash's operator[] inserts 0 for an unseen word, so 0 means new and stored places count
      // from 1; hence the at - 1 below.
      int& at = at_of[word];
      if (at == 0) {
        words_.push_back({word, {}});
        at = int(words_.size());
      }
      // Runs for known words as well, so a word met again in a later row gains that row's bit.
      mark(words_[at - 1].hits);
    };
    const QStringList& terms = _P1_ALL_PRODUCT_TERMS();
    Q_ASSERT(std::size_t(terms.size()) <= MAX_TERMS);
    for (int i = 0; i < terms.size(); ++i) add(terms[i], [i](WordHits& h) { h.terms.set(i); });
    const WordTable& buckets = _P1_DOWNSTREAM_BUCKETS();
    Q_ASSERT(buckets.size() <= 64);
    for (int r = 0; r < buckets.size(); ++r) {
      // The shifted one must be 64 bits wide, since rows up to 63 are allowed and a plain int
      // could not hold those bits.
      for (const auto& w : buckets[r].words) add(w, [r](WordHits& h) { h.buckets |= quint64{1} << r; });
    }
    const WordTable& fams = _P1_PRODUCT_FAMILIES();
    Q_ASSERT(fams.size() <= 64);
    for (int r = 0; r < fams.size(); ++r) {
      for (const auto& w : fams[r].words) add(w, [r](WordHits& h) { h.families |= quint64{1} << r; });
    }
    const WordTable& demands = _P1_DEMAND_WORDS();
    Q_ASSERT(demands.size() <= 64);
    for (int r = 0; r < demands.size(); ++r) {
      for (const auto& w : demands[r].words) add(w, [r](WordHits& h) { h.demands |= quint64{1} << r; });
    }
    const PairTable& regions = _P1_REGION_WORDS();
    Q_ASSERT(regions.size() <= 64);
    for (int r = 0; r < regions.size(); ++r) add(regions[r].key, [r](WordHits& h) { h.region_words |= quint64{1} << r; });
    for (int i = 0; i < int(words_.size()); ++i) {
      const char16_t first = words_[i].word.front().unicode();
      // Slot values are one-based like the places above, leaving 0 to mean that no word starts
      // with this unit.
      if (slot_[first] == 0) {
        by_first_.emplace_back();
        slot_[first] = quint16(by_first_.size());
      }
      by_first_[slot_[first] - 1].push_back(i);
    }
  }

  // Tries, at each position, just the words that start with the unit found there. Repeated matches
  // change nothing because the marks are ORed, and an empty text returns no hits.
  WordHits hits(const QString& text) const {
    WordHits hit;
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size(); ++i) {
      const quint16 s = slot_[view[i].unicode()];
      if (!s) continue;
      for (const int w : by_first_[s - 1]) {
        // Near the end of the text the remaining slice may be shorter than the word; startsWith is
        // then false, so no length check is needed.
        if (view.sliced(i).startsWith(words_[w].word)) hit |= words_[w].hits;
      }
    }
    return hit;
  }

 private:
  struct Word {
    QString word;
    WordHits hits;
  };
  std::vector<Word> words_;
  std::vector<quint16> slot_;  // first UTF-16 unit -> 1 + its list in by_first_, 0 for none
  std::vector<std::vector<int>> by_first_;
};

// Built on the first call, with initialisation that C++ makes safe between threads; later calls
// share the same const object.
const FitWordIndex& word_index() {
  static const FitWordIndex index;
  return index;
}

// The region of the first region word of the table among the hits, else "".
QString region_of_hits(quint64 region_words) {
  // Needed because countr_zero(0) is 64, which would index past the table.
  if (!region_words) return QString();
  // The lowest set bit is the earliest row of the table, not the earliest mention in the text: for
  // bits 2 and 3 set, row 2 decides wherever its word stands.
  return _P1_REGION_WORDS()[std::countr_zero(region_words)].value;
}

// Row bits of the product-family table: the families each demand scenario buys from.
quint64 demand_chain_rows(const QString& demand) {
  // Family names are resolved to bits once. A name that equals no key of the family table adds no
  // bit, and a demand without a row gives 0, so it never matches a customer's families.
  static const QHash<QString, quint64> rows = [] {
    QHash<QString, quint64> out;
    const WordTable& fams = _P1_PRODUCT_FAMILIES();
    for (const auto& row : _P1_DEMAND_CHAIN()) {
      quint64 bits = 0;
      for (const auto& fam : row.words) {
        for (int i = 0; i < fams.size(); ++i) {
          if (fams[i].key == fam) bits |= quint64{1} << i;
        }
      }
      out.insert(row.key, bits);
    }
    return out;
  }();
  return rows.value(demand);
}

// The rows of the demand-word table whose scenario buys from one of `families`.
quint64 demands_buying_from(quint64 families) {
  // Entry r belongs to row r of the demand-word table, so the result can be ANDed directly with
  // WordHits::demands.
  static const std::vector<quint64> chain = [] {
    std::vector<quint64> out;
    for (const auto& row : _P1_DEMAND_WORDS()) out.push_back(demand_chain_rows(row.key));
    return out;
  }();
  quint64 rows = 0;
  for (std::size_t r = 0; r < chain.size(); ++r) {
    if (chain[r] & families) rows |= quint64{1} << r;
  }
  return rows;
}

// Returns keys in table order; callers that cite them sort them afterwards.
QStringList row_keys(const WordTable& table, quint64 rows) {
  QStringList out;
  for (int i = 0; i < table.size(); ++i) {
    if (rows & (quint64{1} << i)) out << table[i].key;
  }
  return out;
}

// The first two of `items` in code-point order, joined with "、".
QString first_two_by_code_point(QStringList items) {
  // The list was taken by value, so sorting leaves the caller's list alone; mid() copes with fewer
  // than two items.
  std::sort(items.begin(), items.end(), code_point_less);
  return items.mid(0, 2).join(QStringLiteral("、"));
}

int signal_points(const QString& signal) {
  for (const auto& [key, points] : _P1_SIGNAL_SCORE()) {
    if (key == signal) return points;
  }
  return 4;
}

// An unknown stage and an unknown signal within a known stage both end at 8 points.
int stage_points(const QString& stage, const QString& signal) {
  for (const auto& row : _P1_STAGE_SCORE()) {
    if (row.stage != stage) continue;
    for (const auto& [key, points] : row.by_signal) {
      if (key == signal) return points;
    }
    return 8;
  }
  return 8;
}

// The fallback serves missing keys alone; a key whose label is empty returns that empty label.
QString label_of(const PairTable& table, const QString& key, const QString& fallback) {
  const QString* v = table_value(table, key);
  return v ? *v : fallback;
}

// Compares regions, so a customer country that has no region gives "" and cannot match, given that
// the caller passes a non-empty region.
bool has_region(const QStringList& countries, const QString& region) {
  return std::any_of(countries.begin(), countries.end(),
                     [&region](const QString& c) { return _p1_region_of_country(c) == region; });
}

}  // namespace

const QList<QPair<QString, int>>& _P1_SIGNAL_SCORE() {
  static const QList<QPair<QString, int>> t = {{QStringLiteral("buyer"), 10},
                                               {QStringLiteral("onsite"), 10},
                                               {QStringLiteral("competitor"), 8},
                                               {QStringLiteral("policy"), 6},
                                               {QStringLiteral("market"), 4}};
  return t;
}

// The numbers in a row follow the lambda's parameter order: buyer, onsite, competitor, policy,
// market. For "following" that means 14 for a buyer signal and 20 for a competitor signal.
const QList<StageScoreRow>& _P1_STAGE_SCORE() {
  auto row = [](const char* stage, int buyer, int onsite, int competitor, int policy, int market) {
    return StageScoreRow{QString::fromLatin1(stage),
                         {{QStringLiteral("buyer"), buyer},
                          {QStringLiteral("onsite"), onsite},
                          {QStringLiteral("competitor"), competitor},
                          {QStringLiteral("policy"), policy},
                          {QStringLiteral("market"), market}}};
  };
  static const QList<StageScoreRow> t = {
      row("ice", 20, 16, 18, 14, 8),       row("activate", 20, 14, 14, 18, 10), row("following", 14, 20, 20, 20, 10),
      row("partner", 12, 20, 16, 12, 8),   row("dormant", 10, 8, 10, 8, 4),
  };
  return t;
}

const PairTable& _P1_SIGNAL_LABEL() {
  static const PairTable t = {{QStringLiteral("buyer"), QStringLiteral("买家动作")},
                              {QStringLiteral("onsite"), QStringLiteral("展会现场")},
                              {QStringLiteral("competitor"), QStringLiteral("同行动作")},
                              {QStringLiteral("policy"), QStringLiteral("政策变化")},
                              {QStringLiteral("market"), QStringLiteral("市场趋势")}};
  return t;
}

const PairTable& _P1_STAGE_LABEL() {
  static const PairTable t = {{QStringLiteral("ice"), QStringLiteral("冷客首触")},
                              {QStringLiteral("following"), QStringLiteral("跟进期")},
                              {QStringLiteral("activate"), QStringLiteral("需激活")},
                              {QStringLiteral("partner"), QStringLiteral("合作客户")},
                              {QStringLiteral("dormant"), QStringLiteral("休眠")}};
  return t;
}

// The empty label of "其他" makes the scorer leave the action out of the reason.
const PairTable& _P1_ACTION_LABEL() {
  static const PairTable t = {{QStringLiteral("扩产"), QStringLiteral("扩产")},
                              {QStringLiteral("投产"), QStringLiteral("投产")},
                              {QStringLiteral("开工"), QStringLiteral("开工")},
                              {QStringLiteral("建厂"), QStringLiteral("建厂/落地")},
                              {QStringLiteral("采购"), QStringLiteral("采购")},
                              {QStringLiteral("融资"), QStringLiteral("融资/上市")},
                              {QStringLiteral("参展"), QStringLiteral("参展")},
                              {QStringLiteral("政策"), QStringLiteral("政策")},
                              {QStringLiteral("招聘"), QStringLiteral("招聘")},
                              {QStringLiteral("其他"), QString()}};
  return t;
}

// Row keys must equal keys of the demand-word table and the listed names keys of the family table,
// since both are matched by exact text. A misspelt name raises no error; its link is just lost.
const WordTable& _P1_DEMAND_CHAIN() {
  auto fams = [](std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << QString::fromUtf8(n);
    return out;
  };
  static const WordTable t = {
      {QStringLiteral("工程机械"), fams({"机床", "激光", "刀具", "焊接", "五金", "机器人", "电气"})},
      {QStringLiteral("包装"), fams({"注塑", "激光", "机器人", "五金", "机床", "刀具"})},
      {QStringLiteral("汽车零部件"), fams({"机床", "激光", "刀具", "焊接", "机器人", "五金"})},
      {QStringLiteral("新能源"), fams({"激光", "焊接", "机床", "机器人", "电气", "五金"})},
      {QStringLiteral("3C电子"), fams({"激光", "机床", "机器人", "刀具", "五金"})},
      {QStringLiteral("建筑"), fams({"五金", "激光", "焊接", "机床"})},
      {QStringLiteral("家具"), fams({"五金", "激光", "机床", "刀具"})},
      {QStringLiteral("电力"), fams({"机床", "焊接", "五金", "电气"})},
      {QStringLiteral("化工"), fams({"机床", "环保", "五金", "包装"})},
      {QStringLiteral("食品"), fams({"包装", "机器人", "五金", "机床"})},
  };
  return t;
}

// The order is part of the contract within this code: the word index sets bit i for term i, and
// the scorer reads the terms back by the same i. A word shared by families keeps its first place.
const QStringList& _P1_ALL_PRODUCT_TERMS() {
  static const QStringList t = [] {
    QStringList out;
    for (const auto& row : _P1_PRODUCT_FAMILIES()) {
      for (const auto& w : row.words) {
        if (!w.isEmpty() && !out.contains(w)) out << w;
      }
    }
    return out;
  }();
  return t;
}

// Works in three phases: scan the texts into bitmasks, add points with their reason parts, then
// apply the caps. The reason parts appear in the order of the steps, so moving a step also changes
// the text shown.
IntelFit _score_intel_fit(const FitCustomerView& cust, const FitIntelView& intel, const std::optional<QDate>& today,
                          const QString& ex_country, const QString& mode) {
  const QDate day = today ? *today : exh_beijing_today();
  const QString edition = mode.isEmpty() ? view_mode_setting() : mode;

  QString signal = py_strip(intel.signal_type);
  if (signal.isEmpty()) signal = QStringLiteral("market");
  const QString stage = _p1_stage_of_status(cust.status);
  // Rejected before any text is scanned; the stage is worked out first because even a rejected
  // pair reports it.
  if (signal == QLatin1String("expo_ad") || signal == QLatin1String("pr") || signal == QLatin1String("yellow_page")) {
    return {0, QStringLiteral("招展广告/通稿/黄页，直接拒"), stage};
  }

  const QString text = _p1_evidence_text(intel.content, intel.detail_content);
  const QString intel_pl = py_strip(intel.product_line);
  // The blank keeps the end of one field and the start of the next from forming a table word
  // together.
  const QString own = cust.product_subline + QLatin1Char(' ') + cust.focus;

  // Every table word of each text, found once.
  const FitWordIndex& index = word_index();
  // Kept apart from cust_hits because the customer's families come from subline and focus alone,
  // while buckets and terms also count the downstream text.
  const WordHits own_hits = index.hits(own);
  WordHits cust_hits = own_hits;
  cust_hits |= index.hits(cust.downstream);
  const WordHits text_hits = index.hits(text);
  const WordHits pl_hits = index.hits(intel_pl);
  // The broad product line is a fallback, scanned when buckets or families are still missing. It
  // fills just the missing mask, and its terms do not enter the term comparison.
  const WordHits line_hits = (cust_hits.buckets && own_hits.families) ? WordHits{} : index.hits(cust.product_line);

  const quint64 cust_buckets = cust_hits.buckets ? cust_hits.buckets : line_hits.buckets;
  const quint64 intel_buckets = text_hits.buckets | index.hits(intel.downstream).buckets;
  const quint64 cust_fams = own_hits.families ? own_hits.families : line_hits.families;
  const quint64 intel_fams = text_hits.families | pl_hits.families;

  QStringList parts;
  int prod_score = 0;
  const QStringList& terms = _P1_ALL_PRODUCT_TERMS();
  const TermBits shared = cust_hits.terms & (text_hits.terms | pl_hits.terms);
  QStringList exact, same;
  for (int i = 0; i < terms.size(); ++i) {
    if (!shared.test(i)) continue;
    const qsizetype len = cp_len(terms[i]);
    // Lengths are in code points, not UTF-16 units. A term of four or more goes into both lists,
    // one of two or three into `same`, and a single character counts for nothing.
    if (len >= 4) exact << terms[i];
    if (len >= 2) same << terms[i];
  }
  const quint64 shared_fams = cust_fams & intel_fams;
  if (!exact.isEmpty()) {
    // Longest terms first, so the reason cites the most specific two; the code-point tie-break
    // keeps the text the same from run to run.
    std::sort(exact.begin(), exact.end(), [](const QString& a, const QString& b) {
      const qsizetype la = cp_len(a), lb = cp_len(b);
      return la != lb ? la > lb : code_point_less(a, b);
    });
    prod_score = 20;
    parts << QStringLiteral("产品对口（%1）").arg(exact.mid(0, 2).join(QStringLiteral("、")));
  } else if (!same.isEmpty() || shared_fams) {
    prod_score = 14;
    QString label = first_two_by_code_point(row_keys(_P1_PRODUCT_FAMILIES(), shared_fams));
    // Terms can be shared without a shared family when the customer's term stands only in the
    // downstream text, which does not feed cust_fams; the terms themselves are then cited.
    if (label.isEmpty()) label = first_two_by_code_point(same);
    parts << QStringLiteral("产品同族（%1）").arg(label);
  } else if (const quint64 wanted = demands_buying_from(cust_fams)) {
    // The first scenario named (in the evidence, then in the product line) that buys from
    // the customer's families; the order of mention counts only when the evidence names
    // more than one of them.
    const quint64 in_text = text_hits.demands & wanted;
    QString demand;
    if (std::popcount(in_text) == 1) {
      demand = _P1_DEMAND_WORDS()[std::countr_zero(in_text)].key;
    } else {
      // When the evidence names no wanted scenario, the item's product line is searched instead.
      // If that names none either, `demand` stays empty and the pair gets no product points.
      for (const QString& d : in_text ? _p1_demands_of(text) : _p1_demands_of(intel_pl)) {
        if (demand_chain_rows(d) & cust_fams) {
          demand = d;
          break;
        }
      }
    }
    if (!demand.isEmpty()) {
      prod_score = 8;
      parts << QStringLiteral("产业链相邻（%1需求）").arg(demand);
    }
  }

  int down_score = 0;
  const quint64 shared_buckets = cust_buckets & intel_buckets;
  // An exact product match takes no downstream points on top, so it stays at 20, whereas a
  // same-family match with a shared bucket reaches 14 + 20 = 34.
  if (shared_buckets && prod_score < 20) {
    down_score = 20;
    parts << QStringLiteral("下游对口（%1）").arg(first_two_by_code_point(row_keys(_P1_DOWNSTREAM_BUCKETS(), shared_buckets)));
  }
  int score = prod_score + down_score;

  const QString country = py_strip(intel.country);
  QString region = region_of_hits(text_hits.region_words);
  // A region word in the evidence wins over the region of the item's country, so an item with a
  // blank country can still score as same region.
  if (region.isEmpty()) region = _p1_region_of_country(country);
  const QStringList cust_countries = _p1_customer_countries(cust.target_country, ex_country);
  if (!country.isEmpty() && cust_countries.contains(country)) {
    score += 20;
    parts << QStringLiteral("地域对口（%1）").arg(country);
  } else if (!region.isEmpty() && country != QStringLiteral("中国") && has_region(cust_countries, region)) {
    // A domestic item earns geography points only through an exhibition in China.
    score += 10;
    parts << QStringLiteral("同区域（%1）").arg(region);
  }

  score += signal_points(signal);
  score += stage_points(stage, signal);

  int fresh = 0;
  // The publication date decides alone once its age is known: at 30 days it earns 0 and intel_date
  // is not consulted. The fallback on intel_date gives 6, refuses future dates, and adds no reason
  // part.
  if (const auto age = _p1_days_between(intel.pub_date, day)) {
    if (*age <= 3) {  // a date after today counts as fresh
      fresh = 10;
    } else if (*age <= 10) {
      fresh = 7;
    } else if (*age <= 20) {
      fresh = 3;
    }
  } else if (const auto age2 = _p1_days_between(intel.intel_date, day); age2 && *age2 >= 0 && *age2 <= 3) {
    fresh = 6;
  }
  if (fresh == 10) parts << QStringLiteral("近3天");
  if (fresh == 7) parts << QStringLiteral("10天内");
  if (fresh == 3) parts << QStringLiteral("20天内");
  score += fresh;

  // Without a product or downstream match, geography 20, signal and stage 30 and freshness 10
  // would make 60; the cap holds that at 55, short of a push. The caps are minimums, so their
  // order among themselves does not matter.
  if (prod_score + down_score <= 0) score = std::min(score, P1_FIT_POOL);
  if (intel.action == QStringLiteral("暂缓") && signal != QLatin1String("policy")) score = std::min(score, P1_FIT_POOL);
  // In this mode a domestic item stops at 55 and one from a country outside the customer's list at
  // 69, one point short of a push. An item with a blank country is not capped here.
  if (edition == QLatin1String("industry")) {
    if (country == QStringLiteral("中国")) {
      score = std::min(score, P1_FIT_POOL);
    } else if (!country.isEmpty() && !cust_countries.contains(country)) {
      score = std::min(score, P1_FIT_PUSH - 1);
    }
  }
  // With the present points the largest sum is 94 (14 + 20 + 20 + 30 + 10), so this bound takes
  // effect only if the tables grow.
  score = std::min(score, 100);

  const QString action = label_of(_P1_ACTION_LABEL(), intel.action, QString());
  QString sig_label = label_of(_P1_SIGNAL_LABEL(), signal, QStringLiteral("市场趋势"));
  // Skips an action the signal label already contains: "政策" adds nothing to "政策变化", while "采购"
  // turns "买家动作" into "买家动作·采购".
  if (!action.isEmpty() && !sig_label.contains(action)) sig_label += QStringLiteral("·") + action;
  parts << sig_label;
  parts << label_of(_P1_STAGE_LABEL(), stage, QStringLiteral("冷客首触"));
  return {score, parts.join(QStringLiteral("｜")), stage};
}

}  // namespace vm
