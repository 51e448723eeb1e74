/*
 * Turns stored texts and counts about a customer into verdicts: situation, status, temperature,
 * queue priority and negotiation tactic. Nothing here touches the database, so callers read the
 * row first and pass its fields in. Most verdicts are chains of tests in which the first match
 * wins, so the order of the tests is part of the rule. Temperatures are compared by their position
 * in TEMP_ORDER, and situation keys are looked up in SITUATIONS. The upsert half cleans an
 * incoming payload and recognises values that carry no information.
 */
#include "records/customer_rules.h"

#include "transcript/chat_tables.h"
#include "core/text.h"

#include <QLocale>
#include <QTime>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace vm {

QString value_text(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null:
    case ojson::value_t::discarded: return {};
    case ojson::value_t::string: return from_utf8(v.get<std::string>());
    case ojson::value_t::boolean: return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case ojson::value_t::number_integer: return QString::number(v.get<qint64>());
    // Unsigned numbers have their own case so that values above the qint64 range keep their
    // digits.
    case ojson::value_t::number_unsigned: return QString::number(v.get<quint64>());
    case ojson::value_t::number_float: {
      const double d = v.get<double>();
      // Python prints a whole float with ".0"; others in their shortest form.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return QString::number(d, 'f', 1);
      // 0.25 gives "0.25", while a whole number from 1e16 up also lands here and may be printed
      // with an exponent.
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default: return from_utf8(v.dump());
  }
}

// ---- situation and status ---------------------------------------------------

QString compute_situation(const QString& status, const QString& /*temperature*/, int silent_days, bool has_chat,
                          int /*days_left*/, const QString& phase) {
  const QString s = py_strip(status);
  // A settled status wins over chat and silence: a partner who has been silent for 90 days is
  // still "partner".
  if (s == QStringLiteral("合作客户")) return QStringLiteral("partner");
  if (s == QStringLiteral("已关闭") || s == QStringLiteral("休眠")) return QStringLiteral("dormant");
  if (s == QStringLiteral("需激活")) return QStringLiteral("activate");
  // Chat alone is enough to enter this branch, whatever the status text says. 14 silent days still
  // give "following", 15 give "activate".
  if (s == QStringLiteral("跟进中") || has_chat)
    return silent_days > 14 ? QStringLiteral("activate") : QStringLiteral("following");
  // Reached without chat and without a follow-up status. In phase "post" 61 silent days give
  // "dormant", 60 still give "ice".
  if (phase == QStringLiteral("post") && silent_days > 60) return QStringLiteral("dormant");
  return QStringLiteral("ice");
}

const Situation& situation_info(const QString& key) {
  const QString k = key.isEmpty() ? QStringLiteral("ice") : key;
  for (const auto& [name, entry] : SITUATIONS)
    if (name == k) return entry;
  // The fallback takes the first entry by position, so it relies on "ice" staying first in
  // SITUATIONS.
  return SITUATIONS.front().second;  // "ice"
}

QString decide_customer_status(bool has_chat, const QString& old_status) {
  const QString old = py_strip(old_status);
  // These three statuses survive new chat; the trimmed text is returned, not the caller's
  // spelling.
  if (old == QStringLiteral("合作客户") || old == QStringLiteral("已关闭") || old == QStringLiteral("休眠")) return old;
  if (has_chat) return QStringLiteral("跟进中");
  // A customer once in follow-up does not fall back when no chat is at hand. 需激活, by contrast,
  // becomes 跟进中 with chat and 待破冰 without.
  if (old == QStringLiteral("跟进中")) return QStringLiteral("跟进中");
  return QStringLiteral("待破冰");
}

QString welcome_greeting_for_hour(int hour) {
  // The ranges include their first hour and exclude their last, so 11 is already midday. Hours 23
  // and 0 to 4 match none of them and get the late-night text.
  if (hour >= 5 && hour < 11) return QStringLiteral("早！今天想跟谁聊聊？");
  if (hour >= 11 && hour < 14) return QStringLiteral("中午好，今天跟几个客户了？");
  if (hour >= 14 && hour < 18) return QStringLiteral("下午好，继续跟进谁？");
  if (hour >= 18 && hour < 23) return QStringLiteral("晚上好，今天聊得怎么样？");
  return QStringLiteral("这么晚了，还在忙？");
}

QString get_welcome_greeting() { return welcome_greeting_for_hour(QTime::currentTime().hour()); }

// ---- temperature and grade --------------------------------------------------

QString temperature_floor(const QString& status, const QStringList& coop_exhibitions,
                          const QString& current_exhibition) {
  const QString s = py_strip(status);
  QStringList coop;
  for (const QString& e : coop_exhibitions) {
    const QString t = py_strip(e);
    if (!t.isEmpty()) coop.append(t);
  }
  const QString current = py_strip(current_exhibition);
  // Cooperation at the current exhibition gives 热; at other exhibitions, or with no current one
  // named, 温. The status counts when no exhibition is listed, and an empty result means there is
  // no floor.
  if (!coop.isEmpty()) return (!current.isEmpty() && coop.contains(current)) ? QStringLiteral("热") : QStringLiteral("温");
  if (s == QStringLiteral("合作客户")) return QStringLiteral("温");
  return {};
}

QString apply_temperature_floor(const QString& cur_temp, const QString& floor_temp) {
  QString cur = py_strip(cur_temp);
  if (cur.isEmpty()) cur = QStringLiteral("冰");
  const QString floor = py_strip(floor_temp);
  const qsizetype cur_rank = TEMP_ORDER.indexOf(cur);
  const qsizetype floor_rank = TEMP_ORDER.indexOf(floor);
  // An empty or unknown floor changes nothing, and an unknown current value is returned trimmed
  // instead of being overwritten.
  if (floor_rank < 0 || cur_rank < 0) return cur;
  // The floor can raise but not cool: 凉 (1) with floor 温 (2) gives 温, 熟 (4) with floor 热 (3) stays
  // 熟.
  return floor_rank > cur_rank ? floor : cur;
}

QString auto_temperature_on_cooperation(const QString& cur_temp) {
  QString cur = py_strip(cur_temp);
  if (cur.isEmpty()) cur = QStringLiteral("冰");
  const qsizetype rank = TEMP_ORDER.indexOf(cur);
  // Cooperation lifts anything below 热, and any unknown text, to 热. 熟 ranks higher and is kept.
  if (rank < 0 || rank < TEMP_ORDER.indexOf(QStringLiteral("热"))) return QStringLiteral("热");
  return cur;
}

int grade_to_priority(const QString& grade) {
  // Only the first letter counts, in either case: "a+" gives 1, "B-" gives 2, an empty grade gives
  // 3.
  const QString g = py_strip(grade).toUpper();
  if (g.startsWith(QChar('A'))) return 1;
  if (g.startsWith(QChar('B'))) return 2;
  return 3;
}

// ---- game tactic ------------------------------------------------------------

GameTactic decide_game_tactic(const QString& status, const QString& /*temperature*/, const QString& objection,
                              std::optional<int> days, bool has_chat) {
  static const QStringList price_words = {QStringLiteral("贵"), QStringLiteral("价格"), QStringLiteral("预算"),
                                          QStringLiteral("便宜"), QStringLiteral("贵了")};
  static const QStringList delay_words = {QStringLiteral("拖"), QStringLiteral("考虑"), QStringLiteral("再说"),
                                          QStringLiteral("等等"), QStringLiteral("不急")};
  static const QStringList no_need_words = {QStringLiteral("不需要"), QStringLiteral("没需求"),
                                            QStringLiteral("不参展")};
  static const QStringList not_moving = {QStringLiteral("待破冰"), QStringLiteral("静默中"),
                                         QStringLiteral("需激活")};
  const auto any_in = [&objection](const QStringList& words) {
    for (const QString& w : words)
      if (objection.contains(w)) return true;
    return false;
  };
  const QString s = py_strip(status);
  // Tested before the objection, so a partner who complains about the price still gets the "none"
  // tactic.
  if (s == QStringLiteral("合作客户"))
    return {QStringLiteral("none"), QStringLiteral("无博弈"), QStringLiteral("已合作，按续约/转介绍走"),
            QStringLiteral("转介绍、加面积、要案例授权，不逼单")};
  // Price words go before delay words: "价格再考虑" contains both kinds and gives "gold".
  if (any_in(price_words))
    return {QStringLiteral("gold"), QStringLiteral("金球博弈"), QStringLiteral("客户卡在价格/信任上"),
            QStringLiteral("给可验证承诺（往届合同、分阶段付款、退款条款），绝不降价")};
  if (any_in(delay_words))
    return {QStringLiteral("chicken"), QStringLiteral("胆小鬼博弈"), QStringLiteral("客户在拖延，谁先让步谁吃亏"),
            QStringLiteral("给截止日与失去成本（位置/价格/名单），不接受无限延期")};
  // The window is 1 to 30 days; 0, negative and absent counts pass on. It stands before the
  // no-need test, so "不需要" with 10 days left gives the deadline tactic.
  if (days && *days > 0 && *days <= 30)
    return {QStringLiteral("chicken"), QStringLiteral("胆小鬼博弈"),
            QStringLiteral("距展只剩 ") + QString::number(*days) + QStringLiteral(" 天，进入位置争夺"),
            QStringLiteral("截止日+唯一性+失去成本，逼一个具体动作")};
  if (any_in(no_need_words))
    return {QStringLiteral("smartpig"), QStringLiteral("智猪博弈"), QStringLiteral("客户在观望，等别人先动"),
            QStringLiteral("拿同行/大厂已参展做诱因，给对比，不逼单")};
  if (not_moving.contains(s) || !has_chat)
    return {QStringLiteral("smartpig"), QStringLiteral("智猪博弈"), QStringLiteral("客户还没动，等他先动成本最高"),
            QStringLiteral("借同行/大厂之势制造参照，先给价值再谈动作")};
  return {QStringLiteral("smartpig"), QStringLiteral("智猪博弈"), QStringLiteral("常规推进期，用参照物推动"),
          QStringLiteral("用同行对比与买家名单推进，不硬逼定金")};
}

// ---- upsert payload and noise values ------------------------------------------

ParsedPayload _upsert_parse_payload(const ojson& payload) {
  ParsedPayload out;
  // Null is accepted and leaves the empty object; an array, text or number throws.
  if (!payload.is_null() && !payload.is_object()) throw std::invalid_argument("upsert payload is not a mapping");
  if (payload.is_object()) out.p = payload;
  // Every route's company name (the import, the card, the paste) meets here: characters
  // that show nothing must not make two names of one company.
  for (const char* key : {"company", "full_name"}) {
    const auto it = out.p.find(key);
    if (it == out.p.end() || !it->is_string()) continue;
    const QString text = from_utf8(it->get<std::string>());
    const QString clean = drop_invisible_controls(text);
    // The cleaned name goes back into the copy, so `p` and the typed fields below agree. The
    // caller's payload is untouched.
    if (clean.size() != text.size()) *it = to_utf8(clean);
  }
  const auto field = [&out](const char* key) -> QString {
    const auto it = out.p.find(key);
    // A missing or falsy member reads as empty text, so a null name does not turn into a word.
    if (it == out.p.end() || !json_truthy(*it)) return {};
    return py_strip(value_text(*it));
  };
  const QString chat = field("chat");
  out.name = field("name");
  out.company = field("company");
  out.full_name = field("full_name");
  out.phone = field("phone");
  const auto flag = out.p.find("has_chat");
  // Chat text outweighs the flag: has_chat false together with chat "hi" still yields true.
  out.has_chat = (flag != out.p.end() && json_truthy(*flag)) || !chat.isEmpty();
  return out;
}

bool is_noise_value(const QString& v) {
  const QString s = py_strip(v);
  if (s.isEmpty()) return true;
  // Exact entries must equal the whole trimmed value, while one fragment anywhere inside is enough
  // to reject it. Blank text counts as noise too.
  if (NOISE_EXACT.contains(s)) return true;
  for (const QString& frag : NOISE_SUB)
    if (s.contains(frag)) return true;
  return false;
}

}  // namespace vm
