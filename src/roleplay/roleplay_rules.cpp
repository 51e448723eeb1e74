/*
 * Turns the text of a practice turn into decisions by looking for fixed words, and builds the
 * opponent and cue texts that go with them. The tables are joined by plain string keys: a pain
 * class found in an answer keys the card suggested for it, and that card's name keys the classes
 * it cures, so a changed spelling in one table quietly breaks the link to the next. No match state
 * is kept here; the current speaker, the lead and the turn count come in as arguments. Outside
 * input is limited to the random draw and the category dictionary used for a random opponent.
 */
#include "roleplay/roleplay_rules.h"

#include <QRandomGenerator>
#include <exception>

#include "ai/ai_gateway.h"
#include "core/text.h"
#include "exhibitions/classification.h"

namespace vm {

// Role names are the keys shared with the mode and speaker tables. A role missing here still works
// as a speaker but gets an empty care and tone.
const std::vector<std::pair<QString, RpCastEntry>> RP_CAST = {
    {QStringLiteral("老板"), {QStringLiteral("投入产出、错过窗口"), QStringLiteral("高冷、一句话定生死")}},
    {QStringLiteral("技术"), {QStringLiteral("参数、认证、工艺"), QStringLiteral("挑剔、追问细节")}},
    {QStringLiteral("采购"), {QStringLiteral("交期、账期、名额"), QStringLiteral("算账、压价")}},
};

const std::vector<std::pair<QString, QString>> RP_MODE_LEAD = {
    {QStringLiteral("cold"), QStringLiteral("老板")},
    {QStringLiteral("pro"), QStringLiteral("技术")},
    {QStringLiteral("price"), QStringLiteral("采购")},
};

// 老板 has no row, so no word calls him in; he answers as the current speaker or by the return to
// the lead. Single characters match inside longer words: 报价 holds 价 and so calls 采购.
const std::vector<std::pair<QString, QStringList>> RP_SPEAKER_RULES = {
    {QStringLiteral("技术"),
     {"认证", "参数", "精度", "工艺", "材质", "标准", "检测", "清关", "关税"}},
    {QStringLiteral("采购"), {"价", "折", "账期", "交期", "合同", "付款", "定金", "名额"}},
};

const std::vector<std::pair<QString, QStringList>> RP_PAIN_WORDS = {
    {QStringLiteral("【价格/预算】"), {"价格", "预算", "嫌贵", "太贵", "报价", "便宜", "费用"}},
    {QStringLiteral("【信任/效果】"), {"信任", "效果", "怕坑", "不信", "证明", "案例"}},
    {QStringLiteral("【同行/竞争】"), {"同行", "竞争", "截胡", "对手", "别家"}},
    {QStringLiteral("【拖延/犹豫】"), {"拖延", "犹豫", "没空", "再说", "太远", "等等"}},
    {QStringLiteral("【专业度考验】"), {"专业", "认证", "清关", "关税", "工艺", "参数", "检测"}},
};

const std::vector<std::pair<QString, QString>> RP_PAIN_BLADE = {
    {QStringLiteral("【价格/预算】"), QStringLiteral("ROI算账底牌")},
    {QStringLiteral("【信任/效果】"), QStringLiteral("红头文件/买家实锤")},
    {QStringLiteral("【同行/竞争】"), QStringLiteral("同行截胡情报")},
    {QStringLiteral("【拖延/犹豫】"), QStringLiteral("稀缺性逼单")},
    {QStringLiteral("【专业度考验】"), QStringLiteral("专业实证底牌")},
};

// A card may cure more classes than it is suggested for: 专业实证底牌 is the suggestion for 【专业度考验】
// alone, yet it also counts as a hit on 【信任/效果】.
const std::vector<std::pair<QString, QStringList>> RP_TACTIC_CURES = {
    {QStringLiteral("ROI算账底牌"), {"【价格/预算】"}},
    {QStringLiteral("红头文件/买家实锤"), {"【信任/效果】"}},
    {QStringLiteral("同行截胡情报"), {"【同行/竞争】"}},
    {QStringLiteral("稀缺性逼单"), {"【拖延/犹豫】"}},
    {QStringLiteral("专业实证底牌"), {"【信任/效果】", "【专业度考验】"}},
};

const QString RP_FALLBACK_HINT = QStringLiteral(
    "（系统暗号：销售向你展示了真实的商业底牌。请你表现出被这份实锤震惊、或者态度明显缓和的样子，根据底牌内容继续聊！）");

namespace {

// Plain substring test, case-sensitive: "ROI" is found, "roi" is not.
bool holds_any(const QString& text, const QStringList& words) {
  for (const QString& w : words)
    if (text.contains(w)) return true;
  return false;
}

// The pointer goes into the table itself, so it stays valid only as long as the table does; the
// callers pass the constant tables of this file. Null means the key is absent.
template <class V>
const V* lookup(const std::vector<std::pair<QString, V>>& table, const QString& key) {
  for (const auto& [k, v] : table)
    if (k == key) return &v;
  return nullptr;
}

// The text form of a detail value, stripped.
QString field(const ojson& detail, const char* key) {
  if (!detail.is_object() || !detail.contains(key)) return {};
  return py_strip(json_text(detail.at(key)));
}

}  // namespace

RpCastEntry rp_cast_entry(const QString& role) {
  const RpCastEntry* e = lookup(RP_CAST, role);
  return e ? *e : RpCastEntry{};
}

QStringList rp_cast_roles() {
  QStringList out;
  for (const auto& [role, entry] : RP_CAST) out << role;
  return out;
}

QString rp_mode_lead(const QString& mode) {
  const QString* lead = lookup(RP_MODE_LEAD, mode);
  return lead ? *lead : QStringLiteral("老板");
}

QString rp_pain_blade(const QString& pain) {
  const QString* card = lookup(RP_PAIN_BLADE, pain);
  return card ? *card : QStringLiteral("专属底牌");
}

QString roleplay_match_title(const QString& mode) {
  if (mode.contains(QLatin1String("cold"))) return QStringLiteral("【冷启动破冰】高冷拒绝型老板");
  if (mode.contains(QLatin1String("pro"))) return QStringLiteral("【专业信任构建】精通清关的老油条");
  return QStringLiteral("【极限ROI逼单】只认钱的砍价狂魔");
}

RoleplayCopy build_customer_roleplay_copy(const QString& name_in, const ojson& detail) {
  QString name = py_strip(name_in);
  if (name.isEmpty()) name = QStringLiteral("该客户");
  const QString time_logic = field(detail, "time_logic");
  const QString product_line = field(detail, "product_line");
  const QString grade = field(detail, "customer_grade");
  const QString customer_type = field(detail, "customer_type");
  const QString gaps = field(detail, "overseas_gaps");
  // Counted in characters: 24 are kept whole, 25 become the first 24 and "…".
  const QString short_logic = cp_len(time_logic) <= 24 ? time_logic : cp_left(time_logic, 24) + QStringLiteral("…");

  RoleplayCopy out;
  QStringList tag_parts;
  // Empty parts are dropped before joining, so a lone customer type shows without a dangling " /
  // ". Product line and then the fixed text step in only when both parts are empty.
  for (const QString& p : {customer_type, gaps})
    if (!p.isEmpty()) tag_parts << p;
  out.tag = tag_parts.join(QStringLiteral(" / "));
  if (out.tag.isEmpty()) out.tag = product_line;
  if (out.tag.isEmpty()) out.tag = QStringLiteral("真实客户底牌");
  out.title = QStringLiteral("已根据【") + name + QStringLiteral("】的底牌生成靶场");
  if (!grade.isEmpty()) out.title += QStringLiteral("（") + grade + QStringLiteral(" 级）");
  out.c1_sub = short_logic.isEmpty() ? QStringLiteral("模拟【") + name + QStringLiteral("】的防备") : short_logic;
  out.c2_sub = product_line.isEmpty() ? QStringLiteral("模拟【") + name + QStringLiteral("】的质疑")
                                      : product_line + QStringLiteral(" 的门槛");
  out.c3_sub = QStringLiteral("模拟【") + name + QStringLiteral("】的砍价");
  return out;
}

// The words of all product lines go into one pool, so a line with ten words is drawn ten times as
// often as a line with one. Values that are not lists are skipped. The empty check has to come
// before the draw, since an empty pool has no element to index.
QString pick_random_role_desc(const QString& current_ind, const ojson& categories) {
  QStringList words;
  if (categories.is_object()) {
    for (const auto& [line, subs] : categories.items()) {
      if (!subs.is_array()) continue;
      for (const ojson& w : subs) words << json_text(w);
    }
  }
  if (words.isEmpty()) return QStringLiteral("某") + current_ind + QStringLiteral("行业老板");
  return forced_role_desc(words.at(int(QRandomGenerator::global()->bounded(qsizetype(words.size())))));
}

QString pick_random_role_desc(const QString& current_ind) {
  ojson categories;
  try {
    categories = _get_current_categories();
  } catch (const std::exception&) {
    // A null value is not an object, so the overload below finds no words and falls back to the
    // generic owner of the industry.
    categories = ojson();
  }
  return pick_random_role_desc(current_ind, categories);
}

QString forced_role_desc(const QString& main_product) {
  return QStringLiteral("某工厂老板（主营：") + main_product + QStringLiteral("）");
}

// Another role's word beats everything else, even when the line also holds a word of the current
// speaker: with 技术 speaking, "认证的价格" skips the 技术 row and hands over to 采购 through 价. Without such
// a word, a speaker other than the lead gives the floor back once away_turns reaches 2. The caller
// does the counting.
QString pick_roleplay_speaker(const QString& text, const QString& current, const QString& lead, int away_turns) {
  for (const auto& [role, words] : RP_SPEAKER_RULES)
    if (role != current && holds_any(text, words)) return role;
  if (current != lead && away_turns >= 2) return lead;
  return current;
}

// Table order decides when several classes fit: "嫌贵，也不信效果" is 【价格/预算】, because that row is tested
// before 【信任/效果】.
QString parse_roleplay_pain(const QString& raw) {
  if (raw.isEmpty()) return {};
  for (const auto& [pain, words] : RP_PAIN_WORDS)
    if (holds_any(raw, words)) return pain;
  return {};
}

// Three outcomes: no value for an unknown card or a blank pain, true for a cure, false for a known
// card that misses. 稀缺性逼单 against 【价格/预算】 is false. The pain must carry its brackets, since whole
// strings are compared.
std::optional<bool> roleplay_tactic_hit(const QString& tactic_name, const QString& pain) {
  const QStringList* cures = lookup(RP_TACTIC_CURES, py_strip(tactic_name));
  const QString p = py_strip(pain);
  if (!cures || p.isEmpty()) return std::nullopt;
  return cures->contains(p);
}

// Passes the missing value on, so the caller must supply its own cue when the card or the pain
// can't be judged. A hit asks the customer to waver without agreeing at once, a miss to call out
// the evasion.
std::optional<QString> roleplay_tactic_hint(const QString& tactic_name, const QString& pain) {
  const std::optional<bool> hit = roleplay_tactic_hit(tactic_name, pain);
  if (!hit) return std::nullopt;
  if (*hit)
    return QStringLiteral("（系统暗号：销售甩出了底牌【") + tactic_name + QStringLiteral("】，正面命中你此刻最在意的【") +
           pain +
           QStringLiteral("】。你必须明显动摇：先停一下，承认这个点你确实没算到，然后主动追问一个细节（名额/价格/时间/名单）。"
                          "绝不准继续嘴硬，但也绝不准一次就答应。）");
  return QStringLiteral("（系统暗号：销售甩出了底牌【") + tactic_name + QStringLiteral("】，但这根本不是你问的【") + pain +
         QStringLiteral("】。你必须当场点破他答非所问：「我问的是") + pain +
         QStringLiteral("，你给我这些有什么用？」，语气要比上一句更不耐烦，并要求他正面回答你的问题。绝不准被糊弄，也不准转移话题。）");
}

RerollAsk roleplay_reroll_ask(const QString& cmd) {
  static const QStringList words = {QStringLiteral("换一个"), QStringLiteral("换个客户"), QStringLiteral("换客户")};
  // The whole line must equal one of the phrases; "换一个方案" stays an ordinary turn.
  if (words.contains(cmd)) return {true, {}};
  if (!cmd.startsWith(QStringLiteral("主营：")) && !cmd.startsWith(QStringLiteral("主营:"))) return {};
  QString rest = cmd;
  qsizetype at = rest.indexOf(QStringLiteral("："));
  if (at >= 0) rest = rest.mid(at + 1);
  at = rest.indexOf(QLatin1Char(':'));
  if (at >= 0) rest = rest.mid(at + 1);
  return {true, py_strip(rest)};
}

// The switches only permit: a line must also be longer than 15 characters or hold a keyword.
// "有五轴吗" with search alone switched on gets a web search but keeps the simple tier; "你好" gets
// neither, even with both on.
TurnRoute roleplay_turn_route(const QString& text, bool use_think, bool use_search) {
  static const QStringList complex_keywords = {"清关", "认证", "关税", "政策", "买家", "竞品", "回本", "算账", "数据",
                                               "合同", "赔付", "补贴", "物流", "冷链", "五轴", "清真", "渠道", "代理"};
  TurnRoute r;
  if (!use_think && !use_search) return r;
  if (cp_len(text) > 15 || holds_any(text, complex_keywords)) {
    if (use_think) r.target_tier = QStringLiteral("deep");
    if (use_search) r.need_web_search = true;
  }
  return r;
}

// Short stock phrases are listed because length alone would miss them: "在吗" has two characters and
// is still judged.
bool roleplay_needs_judge(const QString& text) {
  static const QStringList judge_kw = {"认证", "参数", "清关", "关税", "账期", "交期", "价格",
                                       "预算", "算账", "ROI", "合同", "名额", "补贴", "包清关",
                                       "保证订单", "您先忙", "打扰了", "诚邀", "在吗"};
  return cp_len(text) > 12 || holds_any(text, judge_kw);
}

// Markers go first, then the score: "[裁判：答非所问 | 分：40]" becomes "答非所问 | 分：40" and then "答非所问". Each
// "]" is removed, wherever it stands. The score pattern takes half-width and full-width bars and
// colons, and the last strip clears what the removal leaves at the ends.
QString roleplay_coach_text(const QString& judge_text) {
  if (judge_text.isEmpty()) return {};
  static const QRegularExpression score = uregex(QStringLiteral("\\s*[|｜]\\s*分\\s*[:：]\\s*\\d+\\s*"));
  QString t = judge_text;
  t.remove(QStringLiteral("[裁判复盘：")).remove(QStringLiteral("[裁判：")).remove(QLatin1Char(']'));
  t = py_strip(t);
  t.remove(score);
  return py_strip(t);
}

// One occurrence anywhere in the reply is enough; the words around it are not looked at.
bool roleplay_breaks_off(const QString& ai_text) {
  return holds_any(ai_text, {QStringLiteral("互删"), QStringLiteral("拉黑"), QStringLiteral("别再发了")});
}

}  // namespace vm
