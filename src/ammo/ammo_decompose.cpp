/*
 * Has a language model split a material into blocks and name its exhibition, then checks and
 * completes the answer. The prompt is put together from fixed pieces, the industry and
 * product-line names, the common types and the offered shows; the reply is parsed into blocks, and
 * the exhibition is settled by ever looser comparisons before the rules are asked. Both the prompt
 * and the reading fetch the offered shows for themselves, so each works on the settings of its own
 * moment. A failed call or an unreadable answer comes back as a result with its failure text set
 * and no blocks.
 */
#include "ammo/ammo_decompose.h"

#include <algorithm>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "ammo/ammo_checks.h"
#include "ammo/ammo_common_types.h"
#include "ammo/ammo_dates.h"
#include "ammo/ammo_json.h"
#include "ammo/ammo_labels.h"
#include "ammo/ammo_log_text.h"
#include "core/edition.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/classification.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/exh_tables.h"
#include "exhibitions/market_names.h"
#include "exhibitions/user_shows.h"

namespace vm {

namespace {

// The fixed parts of the prompt, sent exactly as written here.
const QString& piece_A() {
  // Ends on the heading of the product-line list, so the joined lines have to follow directly. The
  // JSON members the answer must use are set out in the last piece and read by name in
  // read_answer; change them together.
  static const QString s = QString::fromUtf8(R"~(你是展会销售的弹药拆解助手。

【任务】这份素材里有什么，就拆什么；没有的绝不补、不猜、不写“建议向主办方索要”——弹药库只允许出现原文支持的事实。

【同一页给了两份内容时】若某页另附「本页可见内容（以页面为准）」，数字与口径以它为准；与文字层冲突时只保留一份，绝不许两套都写。

【第一步：先判素材类型，再看它有哪些块】
素材类型决定怎么拆（先选一个）：
- 招展函 / 招商折页 = 说服型 → 展位、规模、买家、现场、同行
- 定价文 / 报价单 = 报价型 → 只拆价格政策，一条一个报价单元
- 展后报告 = 证据型 → 优先拆成交与到场的证据（谁、多少、什么口径），这是最有说服力的东西
- 客户证言 / 好评 = 口碑型 → 拆原话（谁说的、说了什么），不许改写
- 展会信息页 / 日程 = 信息型 → 时间、地点、展馆、板块
- 其他 → 按实际内容判

【第二步：按块类型拆】
◆ 展会信息 → 一个字段一条【展位】：名称、时间、地点各自独立；原文缺哪个就不出哪个
◆ 规模/数据类 → 一个数字一条【市场】；主语 + 指标名 + 数值 + 单位 + 口径必须取自同一句原文，缺一项就不出这条；每条要能单独读懂，主语不许省——原文那句没有主语就整句照抄，不许只留数字；成交类证据（金额、订单、成交或意向客户）单独成条，不许并进规模条
◆ 展览范围 → 1条【市场】，品类合并
◆ 买家名单 → 按原文给出的维度聚合 1-6 条【买家】，不逐家拆
◆ 买家档案 → 每个买家 1 条【买家】，只写原文给的采购诉求和渠道；原文没有就不写，不许拿公司简介凑数
◆ 展商名单 → 聚合 1-3 条【同行】，说清阵容（名单类素材另有入口，这里只做概括）；名字只能从原文抄，绝不许自己举例
◆ 客户或展商的原话 → 一句一条【现场】，逐字保留，不改写、不摘要、不合并
◆ 价格/报价 → 一条报价只拆成一条【政策】：同一个规格（同一种展位类型或同一种服务）的所有价格——含与不含、单价、赠送、加人价、截止条件——必须留在同一条，原文分几句写也一样；不同规格各成一条；不许把示例数字当成真实价格
◆ 公司简介 / 文化 → 不拆（客户不关心）
◆ 营销宣传 → 不拆（社媒数据、广告、报道，销售用不上）
◆ 其他 → 跳过，但在结果里报告"跳过：XX（原因）"

【第三步：六维度归位】
每条弹药归入六维度之一：买家 / 政策 / 市场 / 同行 / 现场 / 展位。
素材里没有内容的维度就不要出现，不许为凑格式硬填。

【四条铁律】
1. 只拆客户关心的——主办方愿景、历史荣誉、联系方式一律不拆
2. 客观事实，不是话术——存原文的数值和条件，不存转化过的说法
3. 一条只服务一个用途——规模数字、成交证据、买家身份、价格政策不许混在同一条
4. 数字与专名原样搬运——原文怎么写就怎么抄，不许改写、四舍五入、合并，也不许自己补单位

【什么算一条好弹药——三判据】
1. 独立：单独看能懂，不用上下文
2. 完整：客户问'多少钱'，给的是完整答案，不是一个碎片
3. 能翻译：一眼能想出发出去的话

【产品线判定——只对「同行」维度】
「同行」类弹药必须判产品线——从下方列表选一个。
其他维度（买家/政策/市场/现场/展位）→ product_line 留空字符串
如果「同行」判不出属于哪个产品线 → product_line 留空

【产品线列表】
)~");
  return s;
}

const QString& piece_B() {
  static const QString s = QString::fromUtf8(R"~(

【行业判定——每条必须标 industry】
1. 先看是否属于【通用类目】：)~");
  return s;
}

const QString& piece_C() {
  // Ends with an opening quotation mark that the next piece closes, so the common tag goes between
  // the two with nothing added.
  static const QString s = QString::fromUtf8(R"~(。属于 → industry 填 ")~");
  return s;
}

const QString& piece_D() {
  static const QString s = QString::fromUtf8(R"~("
2. 否则从全部行业里选一个，**必须逐字复制**下面的原串（不许简写、不许去掉括号后缀、不许加“行业”二字）：)~");
  return s;
}

const QString& piece_E() {
  static const QString s = QString::fromUtf8(R"~(
3. 都判不出来 → industry 留空字符串（系统会显示【未分类】，绝不猜、绝不用界面上的行业顶替）
4. 绝不准自己发明行业名，只能用上面给的两个来源

【展会归属——这份素材属于哪场展会】
候选展会（最多选一个，必须逐字复制下面的原串；括号里是该场的国家和举办日期）：
)~");
  return s;
}

const QString& piece_F() {
  static const QString s = QString::fromUtf8(R"~(
判断依据：素材里写的展会名称、举办国家/城市、举办日期。
规则：
1. 明确对应某场 → exhibition 填该场名称，逐字复制，不准改写/简称
2. 素材写的是**同馆子展的品牌名**（名字不同、但同馆同期），且国家与举办日期与某场候选对得上 → 就归那场，不要因为名字不同而留空
3. 年份、国家、日期都对不上 → 视为没有
4. 候选里确实没有这场 → 素材里写了展会全称就原样填这个全称（系统会自动建展）；连全称都没有才留空

【出处——每条必须带 quote】
quote 从原文整句照抄（≤120 字），不许改写、不许拼接；原文是外文就抄外文。
带数字的条：quote 里必须同时出现那个数字和它的主语；抄不到就说明这条不该出，别硬编。

【输出】严格返回 JSON，不要解释：
{"exhibition": "", "blocks": [{"content": "...", "dimension": "买家", "product_line": "", "industry": "", "quote": "..."}, ...]}

如果有跳过的内容，在 JSON 里加一条 dimension="跳过" 的 block，content 写"跳过：XX（原因）"

【条数】按块类型规则拆，不追求数量。上限20条。

【素材内容】
)~");
  return s;
}

// The fallback text keeps the sentence around the list meaningful to the model when there is
// nothing to list.
QString joined_or(const QStringList& items, const QString& none) {
  return items.isEmpty() ? none : items.join(QStringLiteral("、"));
}

QString edition() { return view_mode(); }

// industry name -> entry of the industry edition's dictionary; empty in every other edition.
ojson industry_dictionary() {
  // An empty result steers _decompose_prompt to its fallbacks: the focus industries from the
  // settings, and the general product lines.
  if (edition() != QLatin1String("industry")) return ojson::object();
  const DictSnapshot dict = MATRIX_DICT();
  if (!dict || !dict->is_object()) return ojson::object();
  const auto it = dict->find("industries");
  return it != dict->end() && it->is_object() ? *it : ojson::object();
}

ojson schedules_setting() {
  // Schedules only add dates to the list and help the rules, so a value of the wrong kind counts
  // as none here, whereas a broken show list throws.
  const ojson s = CONFIG.get("exhibition_schedules");
  return s.is_object() ? s : ojson::object();
}

// The shows a material may be filed under, offered to the model and matched against, each
// once under the name it has now: the same before a start and after it. A show list of the
// wrong kind reaches the caller.
QStringList offered_shows() {
  // Called only for its throw on a setting that is not a list; the names it returns are dropped,
  // since listed_shows supplies the ones to offer.
  ammo_setting_list("exhibitions");
  return listed_shows();
}

QString exhibition_text(const QStringList& cands, const ojson& schedules) {
  QStringList lines;
  for (int i = 0; i < cands.size(); ++i) {
    const QString& name = cands[i];
    QStringList notes;
    const QString country = _pick_country(name);
    if (!country.isEmpty()) notes << country;
    // Schedules are looked up by the exact show name. A show with both notes reads "1.
    // name（country 2026.11.18-11.20）"; one without either gets no brackets.
    const auto it = schedules.find(to_utf8(name));
    const QString sched = it != schedules.end() && json_truthy(*it) ? py_strip(ammo_text(*it)) : QString();
    if (!sched.isEmpty()) notes << sched;
    QString line = QStringLiteral("%1. ").arg(i + 1) + name;
    if (!notes.isEmpty()) line += QStringLiteral("（") + notes.join(QLatin1Char(' ')) + QStringLiteral("）");
    lines << line;
  }
  return lines.isEmpty() ? QStringLiteral("（当前没有配置展会）") : lines.join(QLatin1Char('\n'));
}

// A block member as text: text itself, null empty, anything else its JSON text; trimmed.
QString member(const ojson& block, const char* key, const QString& missing = {}) {
  const auto it = block.find(key);
  // The fallback serves an absent key only: a block with no dimension gets 其他, but one whose
  // dimension is null gets the empty text.
  return it == block.end() ? missing : py_strip(ammo_text(*it));
}

// Names compared loosely: no white space, dots, dashes, underscores or brackets.
QString _nx(const QString& s) {
  // Narrower than _norm: full stops, commas and colons stay, so names that differ in those are
  // still different here.
  static const QRegularExpression cls =
      uregex(QStringLiteral("[\\s\\x{3000}\\x{b7}\\x{2022}\\-\\x{2014}_\\x{ff08}\\x{ff09}()\\x{3010}\\x{3011}\\[\\]]"));
  QString out = s;
  return out.remove(cls);
}

// The one candidate the model's name stands for, loosely: an equal key, or one key
// holding the other where the held key has two characters at least.
std::optional<std::pair<QString, bool>> loose_match(const QString& raw, const QStringList& cands) {
  const QString key = _nx(raw);
  if (key.isEmpty()) return std::nullopt;
  std::optional<std::pair<QString, bool>> found;
  int matches = 0;
  for (const QString& cand : cands) {
    const QString c = _nx(cand);
    if (c.isEmpty()) continue;
    const bool equal = c == key;
    // The two-character minimum applies to the shorter, contained key, because a single character
    // would turn up in too many names to mean anything.
    const bool holds = (cp_len(key) >= 2 && c.contains(key)) || (cp_len(c) >= 2 && key.contains(c));
    if (!equal && !holds) continue;
    ++matches;
    found = std::make_pair(cand, equal);
  }
  // An equal key gets no preference over a contained one. With "A-Expo" and "A Expo 2026" offered,
  // "A Expo" equals the first and lies within the second, which makes two matches and no answer.
  return matches == 1 ? found : std::nullopt;
}

// The show the user has under the model's name by its comparison key (a renamed show's old
// name, the name in another case or with its dates), unless two offered shows share that
// key (one show in two cities): the rules tell those apart.
std::optional<QString> one_show_named(const QString& raw, const QStringList& cands) {
  if (raw.isEmpty()) return std::nullopt;
  const std::optional<QString> known = show_named(raw, ShowNameMatch::Key);
  if (!known) return std::nullopt;
  const QString key = _norm_ex_name(normalize_market_name(raw));
  const auto same_key = [&key](const QString& c) { return _norm_ex_name(c) == key; };
  // Only a key shared by two or more offered shows blocks the answer; a known show that is not
  // among the candidates is still returned.
  return std::count_if(cands.begin(), cands.end(), same_key) > 1 ? std::nullopt : known;
}

// The stored aliases, and beside them each offered show's old names from the saved renames
// (the organizer's brochure keeps the official name): an old name stands for the renamed show
// unless it is a show of the user's own again.
AliasIndex with_old_names(const AliasIndex* stored, const QStringList& cands) {
  // Works on a copy because the stored index is shared with other attributions; without a stored
  // index it starts empty, and the old names still serve.
  AliasIndex out = stored ? *stored : AliasIndex{};
  for (const QString& cand : cands) {
    QStringList old = names_of_show(cand);
    // The last name is dropped so that only the others become aliases. removeLast needs a
    // non-empty list, so names_of_show has to give at least one name for every offered show.
    old.removeLast();
    // A name is kept only while looking it up still leads to this very show; one that now leads to
    // another show, or to none, would pull material to the wrong place.
    old.removeIf([&cand](const QString& name) { return show_named(name, ShowNameMatch::Key) != cand; });
    if (old.isEmpty()) continue;
    // Old names join the show's existing entry where there is one, so a show does not end up with
    // two entries in the index.
    auto it = std::find_if(out.begin(), out.end(), [&cand](const auto& e) { return e.first == cand; });
    if (it == out.end())
      out.append({cand, old});
    else
      it->second << old;
  }
  return out;
}

Decomposition read_answer(const QString& answer, const QString& text) {
  static const QRegularExpression fence_json = uregex(QStringLiteral("^```json\\s*"));
  static const QRegularExpression fence_open = uregex(QStringLiteral("^```\\s*"));
  static const QRegularExpression fence_close = uregex(QStringLiteral("\\s*```$"));
  QString clean = py_strip(answer);
  // The fence with the json tag must go first: removing the bare backticks before it would leave
  // the word json in front of the object, and the parse would fail.
  clean.remove(fence_json);
  clean.remove(fence_open);
  clean.remove(fence_close);
  // Throws on malformed JSON, as the next check does on anything but an object;
  // _read_decomposition catches both.
  const ojson data = ojson::parse(to_utf8(clean));
  if (!data.is_object()) throw std::runtime_error(std::string("'") + json_kind(data) + "' object has no attribute 'get'");

  Decomposition out;
  const auto blocks = data.find("blocks");
  int flagged = 0;
  // A missing or wrongly typed block list is no failure: the result has no blocks, and the
  // exhibition is still worked out.
  if (blocks != data.end() && blocks->is_array()) {
    for (const ojson& b : *blocks) {
      if (!b.is_object()) continue;
      const auto content = b.find("content");
      if (content == b.end() || !json_truthy(*content)) continue;
      const QString text_of = py_strip(ammo_text(*content));
      if (text_of.isEmpty()) continue;
      const QString dimension = member(b, "dimension", QStringLiteral("其他"));
      // The prompt asks for skipped content to be reported as a block of its own. Such a report is
      // no fact about the show, so it is left out whether the dimension or the content marks it,
      // with either form of colon.
      if (dimension == QStringLiteral("跳过") || text_of.startsWith(QStringLiteral("跳过：")) ||
          text_of.startsWith(QStringLiteral("跳过:")))
        continue;
      const QString quote = member(b, "quote");
      // A block whose numbers its quote does not cover is kept and marked rather than dropped.
      // Content saying 1,200 with an empty quote is marked; content without a number token passes
      // with any quote.
      const bool need_check = !_quote_covers_numbers(text_of, quote);
      flagged += need_check;
      ojson block = ojson::object();
      block["content"] = to_utf8(text_of);
      block["dimension"] = to_utf8(dimension);
      block["product_line"] = to_utf8(member(b, "product_line"));
      block["industry"] = to_utf8(member(b, "industry"));
      block["quote"] = to_utf8(quote);
      block["need_check"] = need_check;
      out.blocks.push_back(std::move(block));
    }
  }
  if (flagged) log_line(QStringLiteral("[弹药库出处] %1 条数字拿不出原文句，已标待核").arg(flagged));

  const QStringList cands = offered_shows();
  const auto ex = data.find("exhibition");
  const QString raw = ex != data.end() && json_truthy(*ex) ? py_strip(ammo_text(*ex)) : QString();
  Resolution r;
  // The literal name is tried before the loose comparison, which would refuse it if a longer
  // offered name also contained it.
  if (!raw.isEmpty() && cands.contains(raw)) {
    r = {raw, 0.99, QStringLiteral("model_exact")};
  } else if (const auto m = raw.isEmpty() ? std::nullopt : loose_match(raw, cands)) {
    // Equal keys count as an exact answer at 0.99; a name that merely contains the other, or is
    // contained in it, gets 0.95.
    r = m->second ? Resolution{m->first, 0.99, QStringLiteral("model_exact")}
                  : Resolution{m->first, 0.95, QStringLiteral("model_contains")};
  } else if (const std::optional<QString> known = one_show_named(raw, cands)) {
    r = {*known, 0.99, QStringLiteral("model_exact")};
  } else {
    // The shared pointer is a temporary that lives until the end of this statement, which is long
    // enough because with_old_names returns a copy.
    const AliasIndex aliases = with_old_names(_ammo_alias_index().get(), cands);
    // The rules read the material's own text as well as the model's name, so they can find a show
    // even when the model left the name empty.
    r = resolve(text, raw, cands, schedules_setting(), &_AMMO_COUNTRIES(), &aliases);
    if (!r.name.isEmpty()) {
      log_line(QStringLiteral("[弹药库归属] 规则命中（") + r.evidence + QLatin1Char(' ') +
               QString::number(r.confidence, 'f', 2) + QStringLiteral("）：") + r.name);
    } else if (!raw.isEmpty() && _looks_like_exhibition_name(raw)) {
      // Reached only when no offered or known show fits. The name must still look like an
      // exhibition's, and its 0.5 ranks it below the model matches above.
      r = {raw, 0.5, QStringLiteral("model_new_name")};
      log_line(QStringLiteral("[弹药库归属] 候选里没有「") + raw + QStringLiteral("」，按素材内容自动建展"));
    } else if (!raw.isEmpty()) {
      // The result stays empty here, so the material is left without an exhibition and the
      // rejected name survives only in the log.
      log_line(QStringLiteral("[弹药库归属] 无法确认展会：") + raw + QStringLiteral("（待归类，不猜）"));
    }
  }
  out.exhibition = r.name;
  out.resolution = r;
  return out;
}

}  // namespace

QStringList ammo_setting_list(const char* key) {
  const ojson value = CONFIG.get(key);
  QStringList out;
  // An absent, null or empty setting is an empty list; only a non-empty value of another kind
  // throws.
  if (!json_truthy(value)) return out;
  if (!value.is_array()) throw std::runtime_error(std::string("'") + json_kind(value) + "' is not a list");
  for (const ojson& v : value) {
    const QString s = json_truthy(v) ? ammo_text(v) : QString();
    if (!s.isEmpty()) out << s;
  }
  return out;
}

// Throws when a list setting it reads has the wrong kind. _decompose_to_blocks does not catch
// that, so it reaches its caller before any call to the model.
QString _decompose_prompt(const QString& text) {
  const AmmoCommonTypes common = load_ammo_common_types();
  const ojson dict = industry_dictionary();
  QStringList industries;
  for (auto it = dict.begin(); it != dict.end(); ++it) industries << from_utf8(it.key());
  if (industries.isEmpty()) industries = ammo_setting_list("focus_industries");

  QStringList lines;
  for (const QString& ind : industries) {
    const auto entry = dict.find(to_utf8(ind));
    if (entry == dict.end() || !entry->is_object()) continue;
    const auto cats = entry->find("categories");
    if (cats == entry->end() || !cats->is_object()) continue;
    // Categories shared by several industries are listed once, at their first place, so the model
    // does not see the same product line twice.
    for (auto c = cats->begin(); c != cats->end(); ++c)
      if (const QString name = from_utf8(c.key()); !lines.contains(name)) lines << name;
  }
  // When the industries came from the settings the dictionary is empty and the loop above adds
  // nothing, so the general lists step in, one after the other.
  if (lines.isEmpty()) lines = get_all_product_lines();
  if (lines.isEmpty()) lines = PRODUCT_LINES();

  // The order of the pieces matters, as each ends where the value after it belongs. The material
  // comes last and is cut to DECOMPOSE_PROMPT_CHARS, while the attribution rules later get the
  // full text.
  return piece_A() + joined_or(lines, QStringLiteral("（无产品线字典，product_line 一律留空）")) + piece_B() +
         joined_or(common.types, QStringLiteral("政策")) + piece_C() + common.tag + piece_D() +
         joined_or(industries, QStringLiteral("（本机没有行业字典）")) + piece_E() +
         exhibition_text(offered_shows(), schedules_setting()) + piece_F() +
         cp_left(text, DECOMPOSE_PROMPT_CHARS);
}

Decomposition _read_decomposition(const QString& answer, const QString& text) {
  Decomposition unread;
  // The failure is set beforehand, so each early return already carries its reason.
  unread.failure = answer.isEmpty() ? QStringLiteral("AI 没有给出回答") : QStringLiteral("AI 的回答无法解析");
  if (answer.isEmpty()) return unread;
  try {
    return read_answer(answer, text);
  } catch (const std::exception& e) {
    // Whatever throws in read_answer ends here, a broken show list included, and blocks already
    // read are lost with it: an answer is taken whole or not at all.
    log_line(QStringLiteral("[拆解解析失败] ") + error_text(e.what()));
    return unread;
  }
}

Decomposition _decompose_to_blocks(const QString& text, const CancelToken* cancel) {
  const ojson messages = ojson::array({{{"role", "user"}, {"content", to_utf8(_decompose_prompt(text))}}});
  DsCallOptions opt;
  // A reply that breaks off in the middle of its JSON cannot be parsed and yields no blocks, so
  // this limit has to leave room for the 20 blocks the prompt allows, quotes included.
  opt.max_tokens = 4000;
  opt.temperature = 0.3;
  opt.timeout = 60;
  opt.cancel = cancel;
  const DsReply reply = _ds_call(messages, opt);
  // On failure the reply's answer holds the reason instead of JSON, so it must not reach the
  // parser. A stopped call differs from a failed one only in the log line.
  if (reply.failed()) {
    log_line((reply.failure == DsFailure::Stopped ? QStringLiteral("[拆解已停止] ") : QStringLiteral("[拆解失败] ")) +
             reply.answer);
    Decomposition none;
    none.failure = reply.answer;
    return none;
  }
  return _read_decomposition(reply.answer, text);
}

}  // namespace vm
