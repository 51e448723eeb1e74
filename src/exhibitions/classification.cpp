/*
 * Files a customer text under a category in up to three steps: sub-words found in the text, then
 * one question to the AI, then a free long-tail word. The dictionary is assembled from the view
 * mode, the industry and the configured lines, and is kept with its sub-word index until one of
 * those inputs changes. Both the prompt and the check of the AI's answer use that same dictionary,
 * so a category the model makes up is not accepted as it stands. Failures of the AI step are
 * logged and end as "未分类".
 */
#include "exhibitions/classification.h"

#include <QHash>
#include <QRegularExpression>
#include <mutex>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/dictionaries.h"

namespace vm {
namespace {

// Guards ai_call, which can be replaced while another thread classifies.
std::mutex ai_lock;
SimpleAiCall ai_call;

QString q(const std::string& s) { return from_utf8(s); }

// Log format only: quotes inside a word are not escaped, so the result is not meant to be parsed.
QString list_text(const QStringList& l) {
  QStringList quoted;
  for (const QString& s : l) quoted << QStringLiteral("'") + s + QStringLiteral("'");
  return QStringLiteral("[") + quoted.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QString json_log_text(const ojson& v) {
  if (v.is_array()) {
    QStringList parts;
    for (const ojson& x : v) parts << (x.is_string() ? q(x.get<std::string>()) : q(x.dump()));
    return list_text(parts);
  }
  return v.is_string() ? q(v.get<std::string>()) : q(v.dump());
}

// A member that must be text when present: missing gives the fallback, null and other kinds throw.
QString required_text(const ojson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_string()) throw std::runtime_error(std::string(key) + " is not text");
  return q(it->get<std::string>());
}

// Words for the purpose of a visit or contact, not for goods. They are compared as whole words, so
// "采购" is dropped while "采购系统" stays.
const QStringList& bad_subs() {
  static const QStringList t = {"沟通", "采购", "观展", "了解", "合作", "拜访", "洽谈", "询价",
                                "需求", "对接", "报价", "展会", "参观", "跟进", "参展", "考察"};
  return t;
}

// Anything but an array gives an empty list, and members that are not text are skipped, so a
// malformed setting adds no names instead of failing the build.
QStringList text_list(const ojson& v) {
  QStringList out;
  if (!v.is_array()) return out;
  for (const ojson& x : v)
    if (x.is_string()) out << q(x.get<std::string>());
  return out;
}

}  // namespace

void set_simple_ai_call(SimpleAiCall call) {
  std::lock_guard<std::mutex> g(ai_lock);
  ai_call = std::move(call);
}

// Exact and case-sensitive, unlike the first level, which compares in lower case.
std::optional<QString> SubIndex::category_of(const QString& sub) const {
  for (const auto& e : entries)
    if (e.first == sub) return e.second;
  return std::nullopt;
}

// Builds entries and lowered in step: index i means the same sub-word in both, so neither may be
// changed alone. Values that are not arrays and words that are not text are skipped.
SubIndex _classify_sub_index(const ojson& current_cats) {
  SubIndex idx;
  QHash<QString, qsizetype> pos;
  if (!current_cats.is_object()) return idx;
  for (auto it = current_cats.begin(); it != current_cats.end(); ++it) {
    if (!it->is_array()) continue;
    const QString cat = q(it.key());
    for (const ojson& w : *it) {
      if (!w.is_string()) continue;
      const QString sub = q(w.get<std::string>());
      auto p = pos.constFind(sub);
      if (p != pos.constEnd()) {
        // A repeated word changes its category but keeps its place. {"A": ["x", "y"], "B": ["x"]}
        // gives x under B first, then y under A. The place matters, because the first level takes
        // its category from the earliest hit.
        idx.entries[*p].second = cat;
      } else {
        pos.insert(sub, idx.entries.size());
        idx.entries.append({sub, cat});
        idx.lowered.append(sub.toLower());
      }
    }
  }
  return idx;
}

// Looks for each sub-word as a plain substring. The haystack must already be in lower case,
// otherwise words with Latin letters are missed.
std::optional<ClassifyResult> _classify_first_level(const QString& haystack, const SubIndex& sub_to_cat, bool dict_only) {
  QStringList matched;
  QString matched_cat;
  for (qsizetype i = 0; i < sub_to_cat.entries.size(); ++i) {
    const auto& [sub, cat] = sub_to_cat.entries[i];
    const QString lower = i < sub_to_cat.lowered.size() ? sub_to_cat.lowered[i] : sub.toLower();
    if (!haystack.contains(lower)) continue;
    matched << sub;
    // The first hit fixes the category; a second one only adds its word to the text, whichever
    // category it belongs to. Two hits end the scan.
    if (matched_cat.isEmpty()) matched_cat = cat;
    if (matched.size() >= 2) break;
  }
  if (matched_cat.isEmpty()) return std::nullopt;
  if (!dict_only) log_line(QStringLiteral("[分类中枢] 第一级命中：") + matched_cat + QStringLiteral(" -> ") + list_text(matched));
  return ClassifyResult{matched_cat, matched.join(QStringLiteral("，"))};
}

// Lists category names without their sub-words. The keys asked for here (category, subs,
// long_tail, is_fallback) are the ones _classify_second_level reads, so both must change together.
// The cuts at 500 and 2000 bound the length of the request.
QString _classify_build_prompt(const QString& company_hint, const QString& product_desc, const QString& full_text,
                               const ojson& current_cats) {
  QStringList items;
  if (current_cats.is_object())
    for (auto it = current_cats.begin(); it != current_cats.end(); ++it) items << QStringLiteral("【") + q(it.key()) + QStringLiteral("】");
  return QStringLiteral("你是顶级展会行业分类专家。客户名称：") + company_hint + QStringLiteral("。\n已知其主营产品描述：") +
         cp_left(product_desc, 500) + QStringLiteral("\n全网底牌：") + cp_left(full_text, 2000) +
         QStringLiteral("\n\n请从以下官方大类清单中，严格挑选最匹配的 1 个（绝对不准自己发明词汇！）：\n") +
         items.join(QStringLiteral("、")) +
         QStringLiteral("\n\n【输出死律】：只输出纯 JSON 格式，不要任何解释。\n"
                        "{\"category\": \"选中的大类名\", \"subs\": [\"提取的细分词1\", \"提取的细分词2\"], \"is_fallback\": false}\n"
                        "如果你认为完全不属于清单里的大类，请返回：\n"
                        "{\"category\": \"未分类\", \"subs\": [], \"long_tail\": \"提取该客户的核心主营词\", \"is_fallback\": true}");
}

// Tries the answer as an exact category, then as a sub-word to be lifted to its category, then as
// a long-tail word; the first that fits decides. No result means the answer was readable but of no
// use, or had no braces at all.
std::optional<ClassifyResult> _classify_second_level(const QString& res, const ojson& current_cats, const SubIndex& sub_to_cat) {
  // Cuts from the first brace to the last, so a code fence or a sentence around the JSON does no
  // harm.
  const qsizetype a = res.indexOf(QLatin1Char('{'));
  const qsizetype b = res.lastIndexOf(QLatin1Char('}'));
  if (a < 0 || b < a) return std::nullopt;
  const ojson data = ojson::parse(res.mid(a, b - a + 1).toStdString());
  if (!data.is_object()) throw std::runtime_error("answer is not a JSON object");
  const QString cat = py_strip(required_text(data, "category"));
  // The contains checks are needed: data is const, and operator[] on a const object must not be
  // given a missing key.
  const ojson subs = data.contains("subs") ? data["subs"] : ojson::array();
  const bool is_fallback = data.contains("is_fallback") && json_truthy(data["is_fallback"]);

  // A listed category is accepted even when the answer also sets is_fallback. Its sub-words go to
  // the log only and the result's second text stays empty, so words the model proposed do not pass
  // as the customer's business.
  if (current_cats.is_object() && current_cats.contains(cat.toStdString())) {
    log_line(QStringLiteral("[分类中枢] 第二级 AI 软着陆命中：") + cat + QStringLiteral(" -> ") + json_log_text(subs));
    QStringList cleaned;
    if (subs.is_array()) {
      for (const ojson& s : subs) {
        const QString t = py_strip(s.is_string() ? q(s.get<std::string>()) : (s.is_null() ? QStringLiteral("None") : q(s.dump())));
        if (!t.isEmpty()) cleaned << t;
      }
    }
    QStringList kept;
    for (const QString& t : cleaned)
      if (cp_len(t) >= 2 && !bad_subs().contains(t)) kept << t;
    if (kept.size() != cleaned.size()) log_line(QStringLiteral("[分类中枢] 已丢弃单字细分词：") + list_text(cleaned));
    if (!kept.isEmpty()) log_line(QStringLiteral("[分类中枢] 软着陆细分词仅作参考，不入主营：") + list_text(kept));
    return ClassifyResult{cat, QString()};
  }

  // The model may name a sub-word where a category was asked for. An exact match is tried first,
  // then containment either way in index order: "LED灯" with sub-word "LED" under "照明" gives ("照明",
  // "LED灯"). Both sides must be non-empty, since every text contains the empty one.
  if (!cat.isEmpty() && !is_fallback) {
    std::optional<QString> parent = sub_to_cat.category_of(cat);
    if (!parent) {
      for (const auto& [sub, c] : sub_to_cat.entries) {
        if (!sub.isEmpty() && (sub.contains(cat) || cat.contains(sub))) {
          parent = c;
          break;
        }
      }
    }
    if (parent) {
      log_line(QStringLiteral("[分类中枢] 第二级 细分回升大类：") + cat + QStringLiteral(" → ") + *parent);
      return ClassifyResult{*parent, cat};
    }
  }

  // A blank or missing long_tail gives no result here, and the caller falls back to the product
  // description.
  if (is_fallback || cat == QStringLiteral("未分类")) {
    const QString word = py_strip(required_text(data, "long_tail"));
    if (!word.isEmpty()) {
      log_line(QStringLiteral("[分类中枢] 第三级 长尾兜底：") + word);
      return ClassifyResult{QStringLiteral("未分类"), word};
    }
  }
  return std::nullopt;
}

namespace {

// What the category dictionary is built from; equal inputs give an equal dictionary.
struct CategoryInputs {
  bool industry = false;
  QString cur;
  ojson custom_record;  // custom_product_lines[current_industry]
  ojson project_lines;  // project_custom_product_lines
  DictSnapshot matrix;
  DictSnapshot show_dict;
  bool operator==(const CategoryInputs& o) const {
    return industry == o.industry && cur == o.cur && custom_record == o.custom_record &&
           project_lines == o.project_lines && matrix == o.matrix && show_dict == o.show_dict;
  }
};

// Fills only the dictionary of the mode in force. The other mode's fields keep their defaults, so
// a change there does not make the prepared dictionary look outdated.
CategoryInputs current_inputs() {
  CategoryInputs in;
  in.industry = view_mode() == QLatin1String("industry");
  in.cur = current_industry();
  in.project_lines = CONFIG.get("project_custom_product_lines");
  if (in.industry) {
    const ojson custom = CONFIG.get("custom_product_lines");
    if (custom.is_object()) {
      auto rec = custom.find(in.cur.toStdString());
      if (rec != custom.end()) in.custom_record = *rec;
    }
    in.matrix = MATRIX_DICT();
  } else {
    in.show_dict = INDUSTRY_DICT();
  }
  return in;
}

void log_unmatched(const QString& cur) {
  log_line(QStringLiteral("[行业字典] 当前行业「") + cur + QStringLiteral("」未匹配到矩阵字典，不回退其他行业"));
}

// Merges the base dictionary with the configured lines. Those lines get an empty word list, so the
// first level cannot hit them; they are reached through the AI question, which lists every
// category name.
ojson build_categories(const CategoryInputs& in, bool& unmatched) {
  const bool industry = in.industry;
  const QString& cur = in.cur;
  ojson cats = ojson::object();
  QStringList added;
  unmatched = false;
  if (industry) {
    if (in.custom_record.is_object()) {
      auto a = in.custom_record.find("added");
      if (a != in.custom_record.end()) added = text_list(*a);
    }
    const DictSnapshot& matrix = in.matrix;
    const ojson* inds = nullptr;
    if (matrix->is_object()) {
      auto it = matrix->find("industries");
      if (it != matrix->end() && it->is_object()) inds = &*it;
    }
    const QString norm = _ind_norm(cur);
    const ojson* matched = nullptr;
    if (inds) {
      for (auto it = inds->begin(); it != inds->end(); ++it) {
        // Both sides are normalised, so a note in brackets, spacing or letter case does not
        // prevent a match. The first matching industry is taken.
        if (_ind_norm(q(it.key())) == norm) {
          matched = &*it;
          break;
        }
      }
    }
    if (!matched) {
      unmatched = true;
    } else {
      if (matched->is_object()) {
        auto c = matched->find("categories");
        if (c != matched->end() && c->is_object()) cats = *c;
      }
      for (const QString& n : added) cats[n.toStdString()] = ojson::array();
    }
  } else {
    const DictSnapshot& dict = in.show_dict;
    if (dict->is_object()) {
      auto c = dict->find("categories");
      if (c != dict->end() && c->is_object()) cats = *c;
    }
  }
  // The check keeps the sub-words of a category that already exists under the same name.
  for (const QString& n : text_list(in.project_lines))
    if (!cats.contains(n.toStdString())) cats[n.toStdString()] = ojson::array();
  // This matters when no industry matched: the added names were not entered above, and here they
  // become categories after all.
  if (industry)
    for (const QString& n : added)
      if (!cats.contains(n.toStdString())) cats[n.toStdString()] = ojson::array();
  return cats;
}

// The dictionary and its index for the inputs in force. The last one built is kept and
// reused while its inputs are unchanged, so a spreadsheet import does not rebuild it per row.
struct PreparedCategories {
  CategoryInputs inputs;
  ojson cats;
  SubIndex index;
  bool unmatched = false;
};

// Compares the current inputs with those of the last build on each call, so nothing has to clear
// the cache when a setting changes. Callers hold a shared pointer to const data, which stays valid
// after a newer build replaces it.
std::shared_ptr<const PreparedCategories> prepared_categories() {
  static std::mutex lock;
  static std::shared_ptr<const PreparedCategories> last;
  CategoryInputs in = current_inputs();
  {
    std::lock_guard<std::mutex> g(lock);
    if (last && last->inputs == in) {
      if (last->unmatched) log_unmatched(in.cur);
      return last;
    }
  }
  // Builds outside the lock. Two threads may build at the same time; each returns its own complete
  // result, and the one stored last is kept.
  auto p = std::make_shared<PreparedCategories>();
  p->cats = build_categories(in, p->unmatched);
  p->index = _classify_sub_index(p->cats);
  // The inputs are moved only after the build has used them; from here on the industry name must
  // be read from p->inputs.
  p->inputs = std::move(in);
  if (p->unmatched) log_unmatched(p->inputs.cur);
  std::lock_guard<std::mutex> g(lock);
  last = p;
  return p;
}

}  // namespace

ojson _get_current_categories() {
  bool unmatched = false;
  const CategoryInputs in = current_inputs();
  ojson cats = build_categories(in, unmatched);
  if (unmatched) log_unmatched(in.cur);
  return cats;
}

ClassifyResult strict_classify_by_dict(const QString& company_hint, const QString& product_desc,
                                       const QString& full_text, bool dict_only) {
  const QString none = QStringLiteral("未分类");
  if (product_desc.isEmpty() && full_text.isEmpty()) return {none, QString()};
  const auto prepared = prepared_categories();
  const ojson& cats = prepared->cats;
  if (cats.empty()) return {none, QString()};
  const SubIndex& idx = prepared->index;
  // Lower case to match the index's lowered words. The space keeps a sub-word from matching across
  // the seam between the two texts.
  const QString haystack = (product_desc + QStringLiteral(" ") + full_text).toLower();
  if (auto hit = _classify_first_level(haystack, idx, dict_only)) return *hit;
  if (dict_only) return {none, QString()};

  log_line(QStringLiteral("[分类中枢] 第一级未命中，进入 AI 闭卷考试..."));
  const QString prompt = _classify_build_prompt(company_hint, product_desc, full_text, cats);
  try {
    SimpleAiCall call;
    {
      // Copies the function under the lock and calls it after release, so a slow request does not
      // block set_simple_ai_call.
      std::lock_guard<std::mutex> g(ai_lock);
      call = ai_call;
    }
    if (!call) {
      call = [](const ojson& messages, int max_tokens, double temperature, int timeout_s, const QString& tier) {
        DsCallOptions opt;
        opt.max_tokens = max_tokens;
        opt.temperature = temperature;
        opt.timeout = timeout_s;
        opt.task_tier = tier;
        return _ds_call(messages, opt);
      };
    }
    const ojson messages = ojson::array({ojson{{"role", "user"}, {"content", prompt.toStdString()}}});
    const DsReply res = call(messages, 200, 0.1, 20, QStringLiteral("simple"));
    // A failed reply, an answer without a result and an exception all end at the last return.
    if (!res.failed())
      if (auto r = _classify_second_level(res.answer, cats, idx)) return *r;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[分类中枢 AI 异常] ") + error_text(e));
  }
  log_line(QStringLiteral("[分类中枢] 未能归类，落未分类（产品描述：") +
           (product_desc.isEmpty() ? QStringLiteral("空") : cp_left(product_desc, 30)) + QStringLiteral("）"));
  // After a fruitless AI step the first 20 characters of the description are handed back as the
  // sub-word text; the dict_only path above returns it empty.
  return {none, cp_left(product_desc, 20)};
}

// Removes bracketed notes in full-width, half-width or mixed brackets, then white space, then
// raises the case: "照明 (LED) a" becomes "照明A". An opening bracket that is not closed stays in the
// name.
QString _ind_norm(const QString& s) {
  static const QRegularExpression bracket_re = uregex(QStringLiteral("[（(][^）)]*[）)]"));
  static const QRegularExpression space_re = uregex(WS + QStringLiteral("+"));
  QString t = py_strip(s);
  t.remove(bracket_re);
  t.remove(space_re);
  return t.toUpper();
}

QString _ind_norm(const ojson& s) {
  if (s.is_null()) return {};
  if (s.is_string()) return _ind_norm(q(s.get<std::string>()));
  return _ind_norm(q(s.dump()));
}

// Gives the base names only; the configured lines that build_categories merges in are not added
// here.
QStringList get_all_product_lines() {
  QStringList names;
  const DictSnapshot dict = INDUSTRY_DICT();
  if (dict->is_object()) {
    auto c = dict->find("categories");
    if (c != dict->end() && c->is_object())
      for (auto it = c->begin(); it != c->end(); ++it) names << q(it.key());
  }
  if (names.isEmpty()) return PRODUCT_LINES();
  return names;
}

}  // namespace vm
