/*
 * Assembles the system prompt under which the model plays the customer: a profile, a line on the
 * time left before the show, the chat rules and the mode's persona, in that order. With a customer
 * id, the one-line generic profile is replaced by a dossier read from the database, to which the
 * situation and the lessons of reviewed matches are appended. The dossier and the phase lookup are
 * guarded separately, so a failure in either is logged and a usable prompt still comes out.
 */
#include "roleplay/roleplay_persona.h"

#include <QStringList>
#include <exception>
#include <stdexcept>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "exhibitions/phases.h"
#include "records/customer_rules.h"

namespace vm {

namespace {

// An unknown key gives an empty goal, which leaves a blank line in the situation block rather than
// failing.
QString situation_goal(const QString& key) {
  static const QList<QPair<QString, QString>> goals = {
      {"ice", "销售这一局必须做到：用一句钩子拿到客户第一次回应，禁止自我介绍开场。"},
      {"following", "销售这一局必须做到：接上上次话题，推进到一个具体时间（约见/电话）。"},
      {"activate", "销售这一局必须做到：换一个由头重启对话，不准提“上次”。"},
      {"partner", "销售这一局必须做到：谈转介绍、加面积或案例授权。"},
      {"dormant", "销售这一局必须做到：一次低成本触达，不催单。"},
  };
  for (const auto& [k, v] : goals)
    if (k == key) return v;
  return {};
}

// NULL and an empty string come out alike, so the callers need only isEmpty() to drop a missing
// field.
QString text_at(const DbRow& row, int i) { return row[i].isNull() ? QString() : row[i].toString(); }

// The situation lines of a real customer; throws when the last interaction is unreadable.
QString situation_block(const QString& status, const QString& temperature, const QString& chat_digest,
                        const QString& last_interaction, const QDate& today) {
  // Stays 0 when no interaction is recorded, so a customer never contacted doesn't count as silent
  // for long. A last contact ten days before `today` gives 10.
  int silent_days = 0;
  if (!last_interaction.isEmpty()) {
    // The first 10 characters are the day; a time of day after them is ignored.
    const QDate d = QDate::fromString(cp_left(last_interaction, 10), QStringLiteral("yyyy-MM-dd"));
    // load_dossier catches this and goes on without the situation block; the rest of the dossier
    // is kept.
    if (!d.isValid()) throw std::runtime_error("time data '" + cp_left(last_interaction, 10).toStdString() +
                                               "' does not match format '%Y-%m-%d'");
    silent_days = int(d.daysTo(today));
  }
  // The last argument says whether there is a digest at all; one made of whitespace counts as
  // none.
  const QString key = compute_situation(status, temperature, silent_days, !py_strip(chat_digest).isEmpty());
  const Situation& s = situation_info(key);
  // An empty temperature is shown as 冰 here only; compute_situation above has already received the
  // raw value.
  return QStringLiteral("\n【🎯 本轮局面：") + s.name + QStringLiteral("】\n") + QStringLiteral("客户态度基调：") +
         (temperature.isEmpty() ? QStringLiteral("冰") : temperature) + QStringLiteral("｜建议动作：") + s.action +
         QStringLiteral("\n") + situation_goal(key) + QStringLiteral("\n") +
         QStringLiteral("👉 你（扮演客户）要按这个局面给出合理的反应：待破冰时冷淡敷衍；跟进中时挑剔但愿意聊；需激活时直接不回或只回一个字；合作客户时谈条件。\n");
}

// The real customer's dossier over `profile`; unchanged when the row is gone.
void load_dossier(qint64 cid, const QDate& today, QString& profile) {
  // `profile` is first written after the customer and intel queries have both succeeded. An
  // exception before that leaves the generic profile whole, and one from the later memory query
  // leaves the dossier without its memories.
  PooledConnectionPtr conn = get_connection();
  DbCursor cur = conn->execute(QStringLiteral("SELECT name, company, product_line, status, time_logic, history_summary, "
                                              "temperature, chat_digest, last_interaction FROM customers WHERE id = ?"),
                               {cid});
  const std::optional<DbRow> row = cur.fetchone();
  if (!row) return;
  const QString name = text_at(*row, 0), company = text_at(*row, 1), product_line = text_at(*row, 2);
  const QString status = text_at(*row, 3), time_logic = text_at(*row, 4), history = text_at(*row, 5);
  const QString temperature = text_at(*row, 6), chat_digest = text_at(*row, 7), last_interaction = text_at(*row, 8);
  QStringList intel;
  // Two rows are read although one is quoted: empty contents are skipped below, so the second
  // newest item stands in when the newest has no text.
  DbCursor ic = conn->execute(QStringLiteral("SELECT di.content FROM customer_intel ci JOIN daily_intel di "
                                             "ON ci.intel_id = di.id WHERE ci.customer_id = ? ORDER BY ci.id DESC LIMIT 2"),
                              {cid});
  for (const DbRow& r : ic.fetchall())
    if (!text_at(r, 0).isEmpty()) intel << text_at(r, 0);

  QString d = QStringLiteral("你是【") + company + QStringLiteral("】的老板（或高管 ") + name +
              QStringLiteral("）。你们的主营业务是：") + (product_line.isEmpty() ? QStringLiteral("未知") : product_line) +
              QStringLiteral("。\n");
  d += QStringLiteral("你目前在展会系统里的状态是：") + status + QStringLiteral("。\n");
  if (!time_logic.isEmpty()) d += QStringLiteral("你目前的商业节点和痛点：") + time_logic + QStringLiteral("。\n");
  if (!history.isEmpty()) d += QStringLiteral("你之前和这个销售的沟通背景摘要：") + cp_left(history, 200) + QStringLiteral("...\n");
  if (!intel.isEmpty())
    d += QStringLiteral("你最近关注的行业新闻（可以用来怼销售）：") + cp_left(intel.first(), 150) + QStringLiteral("...\n");
  // Assigned, not appended: the generic role line must not stay beside the real company's
  // identity.
  profile = d;

  // Guarded on its own, so that an unreadable date costs only this block and the memories below
  // are still loaded. The block is built completely before it is appended, so no half of it can
  // remain.
  try {
    profile += situation_block(status, temperature, chat_digest, last_interaction, today);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[对抗局面联动失败] ") + error_text(e));
  }

  // Only matches whose review was stored carry this result, so abandoned ones teach the customer
  // nothing.
  DbCursor mc = conn->execute(QStringLiteral("SELECT summary, score FROM roleplay_sessions WHERE customer_id = ? "
                                             "AND result = '已复盘' ORDER BY id DESC LIMIT 2"),
                              {cid});
  const std::vector<DbRow> memory = mc.fetchall();
  if (!memory.empty()) {
    profile += QStringLiteral("\n【🚨 你之前的对抗记忆（极度重要）】：\n");
    for (size_t i = 0; i < memory.size(); ++i) {
      // The rows come newest first and are numbered downwards: with two rows the newest is 第2次 and
      // the older 第1次. The numbers count the loaded rows, not every match ever played with this
      // customer.
      profile += QStringLiteral("- 第") + QString::number(memory.size() - i) + QStringLiteral("次交手，销售得分") +
                 text_at(memory[i], 1) + QStringLiteral("分。复盘教训：") + cp_left(text_at(memory[i], 0), 200) +
                 QStringLiteral("...\n");
    }
    profile += QStringLiteral(
        "👉【进化死律】：你上次已经被类似的套路打动过/或者被逼单成功过。这一次，你必须表现得比上次更防备、更挑剔、更难缠！"
        "如果销售再用上次的话术，你必须直接识破并强硬拒绝！\n");
  }
  log_line(QStringLiteral("[模拟对抗] 成功装载真实客户底牌及 ") + QString::number(memory.size()) +
           QStringLiteral(" 次历史交战记忆：") + company);
}

}  // namespace

// The tests run from the tightest range outwards: 15 days gives the impatient line, 16 to 60 the
// critical one, and 61 falls through to the relaxed line at the end. Swapping the first two would
// hide the impatient one, since 15 is also within 60. An unknown phase ends at the relaxed line
// too.
QString roleplay_time_state(const QString& show, const QString& phase, int days) {
  if (phase == QLatin1String("pre") && days <= 15)
    return QStringLiteral("现在距离【") + show + QStringLiteral("】开展只剩 ") + QString::number(days) +
           QStringLiteral(" 天了，你极其焦躁，极其缺乏耐心！");
  if (phase == QLatin1String("pre") && days <= 60)
    return QStringLiteral("现在距离【") + show + QStringLiteral("】开展还有 ") + QString::number(days) +
           QStringLiteral(" 天，你正在权衡各家方案，比较挑剔。");
  // While the show runs and after it the customer's mood follows the show too.
  if (phase == QLatin1String("during"))
    return QStringLiteral("【") + show + QStringLiteral("】正在开展，你人在展会现场，忙得脚不沾地，只肯给销售一两句话的时间！");
  if (phase == QLatin1String("post"))
    return QStringLiteral("【") + show +
           QStringLiteral("】已经结束了，你正在盘点这次参展的得失，对下一届持观望态度，谈什么都要先看实际效果。");
  return QStringLiteral("展会还早，你目前不着急，态度慵懒。");
}

// The boundary on what the organiser can offer is added for both kinds of opponent; only rule 2
// depends on `has_target`.
QString roleplay_rules_block(bool has_target) {
  QString r = QStringLiteral("\n【真人聊天绝对死律】：\n");
  r += QStringLiteral("1. 严禁使用任何括号来描写动作、神态或心理活动，你是一个正在发微信的真人，只准输出你打出的文字！\n");
  if (!has_target)
    r += QStringLiteral("2. 严禁凭空捏造具体的产品、竞品名称或政策数据！如果不了解对方底细，就只针对展会本身或销售的话术进行泛泛的质疑与拒绝。\n");
  r += QStringLiteral(
      "\n【资源边界死律】：主办方真能给客户的只有五样——①展位图与位置 ②参展名单 ③买家邀约名单 ④同期论坛/闭门对接 "
      "⑤媒体专访与展后报道。销售若承诺这五样之外的东西（补贴、包清关、保证订单、政府关系），你必须追问依据或明确表示不信。\n");
  return r;
}

// Any mode other than "cold" and "pro" gets the bargaining persona, so a mistyped mode still
// yields a full rule.
QString roleplay_persona_rule(const QString& mode) {
  if (mode == QLatin1String("cold"))
    return QStringLiteral(
        "\n【人设死律】：你是一个极度高冷、防备心极重的老板。销售刚加你微信，你极其反感推销。\n"
        "【输出死律】：销售不说话你绝对不说话；销售一旦开口，你的回复必须极其简短（10个字以内），比如“？”、“不需要”、“哪位”。"
        "绝不主动提供任何信息。");
  if (mode == QLatin1String("pro"))
    return QStringLiteral(
        "\n【人设死律】：你是一个极度挑剔、精通行业的买家。销售刚打招呼，请你直接用最尖锐的专业问题开场，不给他喘息的机会。\n"
        "【输出死律】：语气极度质疑，字数控制在 35 字以内。");
  return QStringLiteral(
      "\n【人设死律】：你是一个极度暴躁的砍价狂魔。销售刚推销展会，请你直接发火，让他报底价，或者搬出竞品来压价。\n"
      "【输出死律】：必须极其抠门、不耐烦，字数控制在 35 字以内。");
}

QString build_roleplay_persona(const PersonaInput& in) {
  QString profile = QStringLiteral("你是") + in.role_desc + QStringLiteral("。");
  if (in.target_cid) {
    try {
      // `profile` is passed by reference, so whatever the dossier had written before an exception
      // is what the prompt goes on with.
      load_dossier(*in.target_cid, in.today, profile);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[抓取真实客户底牌失败，降级为通用人设] ") + error_text(e));
    }
  }
  const QString show = in.current_exhibition.isEmpty() ? QStringLiteral("展会") : in.current_exhibition;
  QString time_line;
  try {
    const QPair<QString, int> phase = get_exhibition_phase(show);
    time_line = roleplay_time_state(show, phase.first, phase.second);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[对抗局面联动失败] ") + error_text(e));
    // "unknown" matches none of the phases, which selects the relaxed line; the 0 days are then
    // never looked at.
    time_line = roleplay_time_state(show, QStringLiteral("unknown"), 0);
  }
  return profile + QStringLiteral("\n【当前时间状态】：") + time_line + QStringLiteral("\n") +
         roleplay_rules_block(in.target_cid.has_value()) + roleplay_persona_rule(in.mode);
}

}  // namespace vm
