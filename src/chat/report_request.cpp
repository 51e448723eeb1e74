/*
 * Builds the message list that is sent for a report. build_report_request takes the base list from
 * a PromptContext, then has system messages inserted behind the first entry: fact constraints,
 * chat digest, our own identity, situation card. Each insertion goes to position 1, so the one
 * inserted last stands nearest the front. The merge at the end joins the system texts in that
 * final order and keeps the other messages in sequence. Standard exceptions in an extra are
 * caught, so it costs only its own message, while an error in building the base list passes to the
 * caller.
 */
#include "chat/report_request.h"

#include "cards/playbook_hints.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/facts_ledger.h"

namespace vm {

namespace {

// A setting as text: strings as they are, numbers in their JSON form, null as empty.
QString json_text(const ojson& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump());
}

// The lease ends with the function, so it is not held while the caller builds its text. A missing
// row gives an empty string, which the callers take as no digest.
QString read_digest(qint64 customer_id) {
  ReadLease lease;
  QString digest;
  auto c = lease.cursor();
  c.execute(QStringLiteral("SELECT chat_digest FROM customers WHERE id=?"), {customer_id});
  if (auto row = c.fetchone()) digest = (*row)[0].toString();
  return digest;
}

// Position 1 keeps the first message in front. From [S, U], inserting A and then B gives [S, B, A,
// U], so call order is the reverse of reading order. A value that is not an array is replaced by a
// new one, and an empty list takes the message as its first.
void insert_system(ojson& list, const QString& content) {
  const ojson msg = {{"role", "system"}, {"content", to_utf8(content)}};
  if (!list.is_array()) list = ojson::array();
  if (list.empty())
    list.push_back(msg);
  else
    list.insert(list.begin() + 1, msg);
}

}  // namespace

// Three outcomes: a show with a schedule gives a line that must not be reworded, a show without
// one is marked 待公布, and no show reads 未定. An exception drops the line instead of failing the
// whole constraint message.
QString _pipeline_fact_show_line() {
  try {
    const QString show = current_show();
    QString schedule;
    const ojson schedules = CONFIG.get("exhibition_schedules", ojson::object());
    if (schedules.is_object() && !show.isEmpty()) {
      const auto it = schedules.find(to_utf8(show));
      // A schedule stored as null or as an empty string stays empty here and so takes the 待公布 line
      // below.
      if (it != schedules.end()) schedule = json_text(*it);
    }
    if (!schedule.isEmpty())
      return QStringLiteral("5. 本届展会名称与档期（以此为准，不得改写）：") + show + QStringLiteral("｜档期：") + schedule +
             QLatin1Char('\n');
    return QStringLiteral("5. 本届展会名称：") + (show.isEmpty() ? QStringLiteral("未定") : show) +
           QStringLiteral("｜档期：待公布（可写“待公布”，不准推算）\n");
  } catch (...) {
    return {};
  }
}

// The rule is added when the stripped digest begins with 客户未回复; the same words further inside do
// not count. A failed read adds no rule, the same as for a customer who has replied.
QString _pipeline_fact_one_sided(qint64 customer_id) {
  try {
    if (py_strip(read_digest(customer_id)).startsWith(QStringLiteral("客户未回复")))
      return QStringLiteral(
          "6. 本次是**单向聊天：客户从未回复**（只有我方发过消息）。严禁编造客户原话、态度或抗拒点；"
          "不得出现“客户说/客户提到/您提过”。预判剧本只能写“我方开场 + 对方可能的反应”，且必须标【推演】。\n");
  } catch (...) {
  }
  return {};
}

// Id 0 stands for no customer and skips the lookup. Without names the whole line is left out,
// because an empty list declared the only permitted one would forbid every product name.
QString _pipeline_fact_ledger(qint64 customer_id) {
  QStringList names;
  try {
    if (customer_id != 0) names = customer_products(ojson(customer_id), 8);
  } catch (...) {
    names.clear();
  }
  if (names.isEmpty()) return {};
  return QStringLiteral("【产品清单（唯一）】") + names.join(QStringLiteral("、")) +
         QStringLiteral("——正文各模块提到产品时只能用这份清单里的名字，清单外的产品名一律不得出现。\n");
}

QString _pipeline_fact_playbook(const QString& mode_to_use) {
  try {
    return playbook_prompt_hint(mode_to_use);
  } catch (...) {
    return {};
  }
}

// The fixed rules come first, then the four looked-up pieces. Those pieces swallow their own
// exceptions, but nothing here catches a failure of the remaining steps, so the caller wraps the
// call.
QString _pipeline_build_facts(qint64 customer_id, bool _is_deep_dig, const QString& mode_to_use) {
  const QString today = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd"));
  QString out = QStringLiteral("【事实约束（最高优先级，违反即作废）】\n");
  out += QStringLiteral("1. 今天日期：") + today +
         QStringLiteral("。涉及年份/档期时不得自行推算，未核实的一律标注“待核实”。\n");
  // Rule 2 depends on where the material came from: an imported table and a web search for a deep
  // dig, otherwise screenshots uploaded by the salesperson. Both forms forbid wording that treats
  // it as sent by the customer.
  if (_is_deep_dig)
    out += QStringLiteral(
        "2. 本次资料来自【销售导入的老客户表格 + 系统全网检索】，客户尚未回复任何消息，也没有任何聊天截图。\n"
        "   严禁出现“图收到了、您发的图、你说的、你截图里、资料卡上”这类把导入数据说成客户发图的表述。\n");
  else
    out += QStringLiteral(
        "2. 本次资料是【销售主动上传的截图】用于建档分析，客户尚未回复任何消息。\n"
        "   严禁出现“图收到了、您发的图、您说的、您提到”等把主动上传说成客户发图的表述。\n");
  out += QStringLiteral(
      "3. 严禁虚构销售本人的行程或所在地（如“我周三在某某园区附近”）。\n"
      "4. 展会名称、展期必须与下面注入的信息一致；**分馆/展位以弹药库里的展位图为准**，没有展位图就写“待补素材”，"
      "绝不准编造具体馆号和展位号。\n"
      "5. 【我方陈述 ≠ 客户事实】聊天记录里【销售】说的是我方（主办方/销售本人）的说法与承诺"
      "（例如“我们有××买家名单”“客户已经回款”）。不得把它写成客户的情报、资源或状态；"
      "只能表述为“我方已向客户发送/说明……”。\n");
  out += _pipeline_fact_show_line();
  out += _pipeline_fact_one_sided(customer_id);
  out += _pipeline_fact_ledger(customer_id);
  out += _pipeline_fact_playbook(mode_to_use);
  return out;
}

void _pipeline_inject_chat_digest(ojson& ai_messages, qint64 customer_id) {
  try {
    const QString digest = py_strip(read_digest(customer_id));
    // The message calls the digest the only usable basis for the dialogue, so it is not sent with
    // nothing under it.
    if (digest.isEmpty()) return;
    insert_system(ai_messages, QStringLiteral("【客户聊天摘要（由真实对话压缩而来，是唯一可用的对话依据）】\n") + digest +
                                   QStringLiteral("\n只准围绕以上内容做判断；摘要里没有的客户表态、抗拒点、需求，一律不准编造。"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[聊天摘要注入失败] ") + error_text(e));
  }
}

void _pipeline_inject_identity(ojson& ai_messages, const QString& organizer_name) {
  try {
    QString organizer = py_strip(organizer_name);
    // A blank organizer gets a generic name, so the message does not depend on one being set; the
    // salesperson is added only when configured. A blank organizer and the sales name X give
    // 主办方简称：展会主办方｜销售：X.
    if (organizer.isEmpty()) organizer = QStringLiteral("展会主办方");
    const QString sales = py_strip(json_text(CONFIG.get("sales_name")));
    QString identity = QStringLiteral("主办方简称：") + organizer;
    if (!sales.isEmpty()) identity += QStringLiteral("｜销售：") + sales;
    insert_system(
        ai_messages,
        QStringLiteral("【我方身份（使用范围严格受限）】\n") + identity +
            QStringLiteral(
                "\n允许的用法：①第6块电话脚本第一句用简称做身份开场；②第5块微信文案里自我介绍最多出现一次；③话术正文禁止出现公司全称。\n"
                "🚨 硬约束：上面这条只准影响【第5块 微信推送文案】和【第6块 电话实战脚本】的措辞。第1–4块、第7–9块"
                "（老舵手密令 / 澜帆预判剧本 / 视觉战术指令）的标题、结构、内容一律保持原样，不得增删、不得改写法、"
                "不得因此压缩篇幅；九个模块必须完整输出，严禁截断。"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[我方身份注入失败] ") + error_text(e));
  }
}

void _pipeline_inject_situation_card(ojson& ai_messages, qint64 customer_id, PromptContext& context) {
  try {
    // The card comes from the same context object that built the base list. An empty card leaves
    // the list as it is.
    const QString card = context._build_situation_card(customer_id);
    if (card.isEmpty()) return;
    insert_system(ai_messages,
                  QStringLiteral("【当前局面卡（先判局面，再写五个模块；五个模块必须同属一个局面，禁止混用）】\n") + card);
    log_line(QStringLiteral("[局面卡] 已注入：\n") + card);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[局面卡注入失败] ") + error_text(e));
  }
}

void _pipeline_mark_activated(qint64 customer_id, bool _is_deep_dig) {
  if (!_is_deep_dig || customer_id == 0) return;
  try {
    {
      // The inner block ends the transaction before the success line is logged. If the update
      // throws, the commit is skipped and the handler below logs the failure.
      WriteTransaction tx;
      const PooledConnectionPtr& conn = tx.connection();
      conn->execute(QStringLiteral("UPDATE customers SET is_activated=1 WHERE id=?"), {customer_id});
      tx.commit();
    }
    log_line(QStringLiteral("[深挖] 客户 ") + QString::number(customer_id) + QStringLiteral(" 已激活，标记将不再显示"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[激活标记失败] ") + error_text(e));
  }
}

// [system A, user U, system B] becomes one system message with A, a blank line and B, followed by
// user U.
ojson _merge_system_messages(const ojson& ai_messages) {
  try {
    const ojson list = ai_messages.is_array() ? ai_messages : ojson::array();
    QStringList systems;
    for (const auto& m : list) {
      // The throw is caught below and hands back the input unmerged, so a malformed entry does not
      // vanish from the list.
      if (!m.is_object()) throw std::runtime_error("message is not a role and content record");
      if (m.value("role", std::string()) != "system") continue;
      const auto c = m.find("content");
      systems << (c != m.end() && c->is_string() ? QString::fromStdString(c->get<std::string>()) : QString());
    }
    // With one system message or none there is nothing to join, and the order stays untouched even
    // if that message is not first.
    if (systems.size() <= 1) return list;
    QStringList parts;
    for (const QString& s : systems)
      if (const QString t = py_strip(s); !t.isEmpty()) parts << t;
    ojson out = ojson::array();
    out.push_back({{"role", "system"}, {"content", to_utf8(parts.join(QStringLiteral("\n\n")))}});
    for (const auto& m : list)
      if (m.value("role", std::string()) != "system") out.push_back(m);
    return out;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[system合并跳过] ") + error_text(e));
    return ai_messages;
  }
}

ojson build_report_request(const ReportRequestInput& in, const CancelFlag& cancel) {
  PromptContext context(in.prompt.system_prompt, in.prompt.current_customer_id, cancel);
  ojson list = context._build_ai_messages(in.prompt.customer_id, in.prompt.search_text, in.prompt.prompt_mode,
                                          in.prompt.mode);
  // An id that does not parse becomes 0, which the product list and the activation mark treat as
  // no customer.
  const qint64 cid = in.prompt.customer_id.toLongLong();
  try {
    insert_system(list, _pipeline_build_facts(cid, in.is_deep_dig, in.prompt.prompt_mode));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[事实约束注入失败] ") + error_text(e));
  }
  _pipeline_inject_chat_digest(list, cid);
  _pipeline_inject_identity(list, in.organizer_name);
  _pipeline_inject_situation_card(list, cid, context);
  // This runs after the list has been built, so a customer whose list could not be built is not
  // marked.
  _pipeline_mark_activated(cid, in.is_deep_dig);
  return _merge_system_messages(list);
}

}  // namespace vm
