/*
 * Turns copies of the match state into system and user message pairs for the opening, the
 * customer's reply, an interjection and the coach. The reply and the interjection share the
 * customer rules and take the meeting record as background in the user message. The coach is kept
 * apart with rules of its own and sees neither persona nor record. Nothing here calls the model or
 * keeps state between calls.
 */
#include "roleplay/roleplay_prompts.h"

#include <QStringList>

#include "core/text.h"
#include "roleplay/roleplay_rules.h"

namespace vm {

const QString RP_CUSTOMER_RULES = QStringLiteral(
    "\n\n【客户动态博弈与拉黑规则（严格隐藏，只负责扮演）】：\n"
    "1. 【情绪演进】：如果销售连续说废话（比如套近乎、客服腔、不解决实际问题），你必须表现出极其不耐烦，回复越来越短。\n"
    "2. 【触发拉黑】：如果销售连续 2 次无视你的核心问题，或者你觉得这个销售极其不专业，你必须直接回复：‘别再发了，互删吧。’\n"
    "3. 【时间压迫】：记住当前展会的时间节点。如果马上要开展了，你在回复中必须体现出急躁感。\n"
    "【绝对死律】：直接输出客户原话，绝对不准输出任何类似“裁判”、“打分”、“复盘”的内容！");

// The bracketed format is read again by code: rp_review_score looks for a bar followed by 分, a
// colon and digits. Changing that part of the format here means changing the pattern there.
const QString RP_JUDGE_RULES = QStringLiteral(
    "你是旁观教练。只看两句：销售说了什么、客户回了什么。\n"
    "只判一件事：销售这句话有没有对着客户真正关心的点。\n"
    "【输出死律】：一行内，格式 [裁判：{一句诊断，30字内} | 分:{0-100}]。\n"
    "分=这句话对推进成交的有效度。严禁出现“前景理论/锚定/博弈”这类术语，销售听不懂。");

const QString RP_EMPTY_REPLY = QStringLiteral("（对方已读，没有回复）");

namespace {

ojson two(const QString& system, const QString& user) {
  return ojson::array({{{"role", "system"}, {"content", to_utf8(system)}}, {{"role", "user"}, {"content", to_utf8(user)}}});
}

// Leaves out empty parts, so a turn without search results has no stray gap in its system message.
QString join_present(const QStringList& parts) {
  QStringList kept;
  for (const QString& p : parts)
    if (!p.isEmpty()) kept << p;
  return kept.join(QStringLiteral("\n\n"));
}

}  // namespace

QString rp_meeting_record(const std::vector<RpLine>& transcript, int n) {
  QStringList lines;
  // The sizes are compared before subtracting because size_t would wrap below zero: 25 lines with
  // n = 20 start at index 5, while 8 lines start at 0.
  const size_t from = transcript.size() > size_t(n) ? transcript.size() - size_t(n) : 0;
  for (size_t i = from; i < transcript.size(); ++i) lines << transcript[i].who + QStringLiteral("：") + transcript[i].text;
  return lines.join(QLatin1Char('\n'));
}

ojson rp_opening_messages(const QString& sys_base, const QString& speaker) {
  // The persona stands alone here; the rules on losing patience and blocking judge what the seller
  // has said, and he has said nothing yet.
  return two(sys_base, QStringLiteral("销售刚加你微信。现在轮到你（") + speaker + QStringLiteral("）说第一句。只输出你打出的字。"));
}

ojson rp_customer_messages(const CustomerPromptInput& in) {
  const RpCastEntry card = rp_cast_entry(in.speaker);
  const QString brief =
      QStringLiteral("【本轮谁说话】：在场人员=") + in.cast_on.join(QStringLiteral("、")) + QStringLiteral("，这一句由【") +
      in.speaker + QStringLiteral("】接。\n你关心的：") + card.care + QStringLiteral("；你的说话方式：") + card.tone +
      QStringLiteral("。\n以上记录里，只有【销售】的话是对手说的；其他人的话你只是听到，不代表你。\n"
                     "只输出你打出的字：不要带名字前缀，不要描述动作，不要替别人说话。\n"
                     "绝对不准说“我是老板/我是采购”“我的回复是”“作为XX”这类元叙述——你只是在微信里打字。");
  // The heading is tied to the results: without them the whole part is empty and join_present
  // drops it.
  const QString intel = in.search_context.isEmpty()
                            ? QString()
                            : QStringLiteral("【你可以用来刁难销售的真实行业情报】：\n") + in.search_context;
  // The brief for this speaker comes last, after the persona and the general rules.
  const QString system = join_present({in.sys_base, RP_CUSTOMER_RULES, intel, brief});
  // Set only when the speaker has changed, so the new one answers the seller's last line instead
  // of commenting on the previous speaker.
  const QString note = in.switched ? QStringLiteral("（刚刚换人：上一位是别人，现在换你【") + in.speaker +
                                         QStringLiteral("】接。你只针对销售最后这句话回应，不要评价前面谁说了什么。）\n")
                                   : QString();
  QString user = note + QStringLiteral("【会议记录】（只是背景，不是你说的话）\n") + in.record +
                 QStringLiteral("\n\n现在轮到你（") + in.speaker +
                 QStringLiteral("）接话：只输出你要回的 1~2 句，不要复述记录里任何人的话。");
  // A played card: the customer learns whether it answered the point.
  if (!in.tactic_cue.isEmpty()) user += QStringLiteral("\n") + in.tactic_cue;
  return two(system, user);
}

ojson rp_interjection_messages(const QString& sys_base, const QString& member, const QString& speaker,
                               const QString& reply, const QString& record) {
  // The reply being interrupted is quoted up to 60 characters, enough to object to without
  // inviting a repetition. The member's own concern comes from the cast entry, so each role cuts
  // in on a different matter.
  const QString prompt =
      QStringLiteral("【抢话】你是【") + member + QStringLiteral("】，刚才【") + speaker +
      QStringLiteral("】在回销售，但销售一直绕开你关心的事（") + rp_cast_entry(member).care +
      QStringLiteral("）。\n现在轮到你插一句：直接打断，表达不满或追问你关心的事，20 字以内。\n别人刚才说的是：「") +
      cp_left(reply, 60) + QStringLiteral("」。你是来反驳或补刀的，不是复述。\n只输出你打出的字，不要说“我是") + member +
      QStringLiteral("”，不要带名字前缀。");
  return two(join_present({sys_base, RP_CUSTOMER_RULES, prompt}),
             QStringLiteral("【会议记录】（背景）\n") + record + QStringLiteral("\n\n现在你插一句。"));
}

ojson rp_judge_messages(const QString& text, const QString& reply) {
  return two(RP_JUDGE_RULES, QStringLiteral("【销售原话】") + text + QStringLiteral("\n【客户回应】") + reply);
}

}  // namespace vm
