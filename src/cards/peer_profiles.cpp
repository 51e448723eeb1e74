/*
 * Rates how close an exhibitor's business is to a customer's, by word matching, and asks the model
 * for that business when it has to be looked up. PeerJudge prepares the customer's words once and
 * can then judge many texts. query_peer_profile feeds the model's short answer to the same rules
 * and stores the verdict in exhibitor_profile.
 */
#include "cards/peer_profiles.h"

#include <QRegularExpression>

#include "ai/ai_gateway.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

const QStringList _GENERIC_IND_WORDS = {
    QStringLiteral("机床"), QStringLiteral("机器人"), QStringLiteral("激光"), QStringLiteral("刀具"),
    QStringLiteral("模具"), QStringLiteral("铸造"), QStringLiteral("锻造"), QStringLiteral("焊接"),
    QStringLiteral("切割"), QStringLiteral("磨床"), QStringLiteral("铣床"), QStringLiteral("车床"),
    QStringLiteral("加工中心"), QStringLiteral("自动化"), QStringLiteral("检测"), QStringLiteral("量具"),
    QStringLiteral("夹具"), QStringLiteral("轴承"), QStringLiteral("液压"), QStringLiteral("气动"),
};

namespace {

// These are compared with whole tokens: "设备" is dropped, "激光设备" stays. Kept as a token, "设备" would
// make every company whose business mentions equipment a true peer.
const QStringList PEER_STOP_WORDS = {QStringLiteral("工业"), QStringLiteral("设备"), QStringLiteral("机械"),
                                     QStringLiteral("制造"), QStringLiteral("其他"), QStringLiteral("通用")};

QStringList categories_in(const QString& text) {
  QStringList out;
  for (const QString& w : _GENERIC_IND_WORDS)
    if (text.contains(w)) out << w;
  return out;
}

}  // namespace

// Tokens are the customer's own words of two or more characters, while categories are broad words
// found anywhere in the texts. "数控机床、设备" gives the token "数控机床" and the category "机床".
PeerJudge::PeerJudge(const QString& customer_line, const QString& customer_sub, const QString& customer_main) {
  static const QRegularExpression sep = uregex(QStringLiteral("[、，,/\\s]+"));
  for (const QString* part : {&customer_line, &customer_sub, &customer_main}) {
    for (const QString& piece : part->split(sep)) {
      const QString tok = py_strip(piece);
      if (cp_len(tok) >= 2 && !PEER_STOP_WORDS.contains(tok)) tokens_ << tok;
    }
  }
  categories_ = categories_in(customer_line + customer_sub + customer_main);
}

QString PeerJudge::judge(const QString& peer_text) const {
  const QString peer = py_strip(peer_text);
  if (peer.isEmpty()) return QStringLiteral("未知");
  // Tokens are tried before categories because they are the stronger evidence. For a customer of
  // "数控机床", a peer of "数控机床配件" is "真同行", one of "五轴机床" is "弱相关" through "机床", and one of "食品包装" is
  // "非同行". The test is one-way: the peer's text must contain the customer's word.
  for (const QString& tok : tokens_)
    if (peer.contains(tok)) return QStringLiteral("真同行");
  if (!categories_.isEmpty()) {
    for (const QString& w : categories_)
      if (peer.contains(w)) return QStringLiteral("弱相关");
  }
  return QStringLiteral("非同行");
}

QString judge_peer_relation(const QString& peer_text, const QString& customer_line, const QString& customer_sub,
                            const QString& customer_main) {
  return PeerJudge(customer_line, customer_sub, customer_main).judge(peer_text);
}

namespace {

QString strip_stops(QString s) {
  auto stop = [](QChar ch) { return ch == QChar(0x3002) || ch == QChar(0xFF1B) || ch == QLatin1Char(';'); };
  while (!s.isEmpty() && stop(s.front())) s.remove(0, 1);
  while (!s.isEmpty() && stop(s.back())) s.chop(1);
  return s;
}

// The name upper-cased with every run of white space removed.
QString norm_peer_name(const QString& name) {
  // Runs of white space vanish altogether, so "Abc  Tools" becomes "ABCTOOLS".
  static const QRegularExpression ws = uregex(QStringLiteral("\\s+"));
  QString out = name;
  return out.remove(ws).toUpper();
}

}  // namespace

PeerProfile query_peer_profile(const QString& company_name, const QString& cust_line, const QString& cust_sub,
                               const QString& cust_main, const std::atomic<bool>* cancel) {
  const PeerProfile unknown{QString(), QStringLiteral("未知")};
  try {
    const QString name = py_strip(company_name);
    // Checked before the model call, so neither a blank name nor a cancelled job costs a request.
    if (name.isEmpty() || (cancel && cancel->load())) return unknown;
    const QString prompt = QStringLiteral("只回答一行，不要任何解释：\n公司：") + name +
                           QStringLiteral("\n格式：主营=<不超过12个字的主营产品>\n如果不知道这家公司，直接输出：主营=未知\n"
                                          "绝对不准编造，不确定就写未知。");
    ojson messages = ojson::array({ojson{{"role", "user"}, {"content", to_utf8(prompt)}}});
    DsCallOptions opt;
    opt.max_tokens = 60;
    opt.temperature = 0.1;
    opt.timeout = 25;
    opt.use_thinking = false;
    opt.task_tier = QStringLiteral("simple");
    // A failed call is no lookup: nothing is stored, so the company is asked about again.
    const QString answer = _ds_call(messages, opt).answer_or_throw();

    // Accepts either width of equals sign or colon and takes at most 30 characters up to the line
    // end. "主营：数控车床。" gives "数控车床" once the stop is stripped.
    static const QRegularExpression re = uregex(QStringLiteral("主营\\s*[=＝:：]\\s*([^\\n]{1,30})"));
    QString main;
    const auto m = re.match(answer);
    if (m.hasMatch()) main = strip_stops(py_strip(m.captured(1)));
    // The ways of saying "unknown" become an empty text, as does an answer that does not match the
    // pattern. Otherwise "未知" would be judged as a business and come out as "非同行".
    if (main == QStringLiteral("未知") || main == QStringLiteral("不知道") || main == QStringLiteral("无法确定") ||
        main == QStringLiteral("无"))
      main.clear();
    const QString relation = main.isEmpty() ? QStringLiteral("未知") : judge_peer_relation(main, cust_line, cust_sub, cust_main);
    const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The call may have taken long, so a cancel raised meanwhile is honoured before anything is
    // written.
    if (cancel && cancel->load()) return unknown;
    {
      WriteTransaction tx;
      const PooledConnectionPtr& conn = tx.connection();
      // The update comes first and the insert follows only when no row had this name, so a
      // repeated lookup refreshes the row instead of adding another. An unknown result is written
      // as well, with an empty main business.
      DbCursor cur = conn->execute(QStringLiteral("UPDATE exhibitor_profile SET main_business = ?, relation = ?, "
                                                  "source = '模型查询', updated_at = ? WHERE company_name = ?"),
                                   {main, relation, now, name});
      if (cur.rowcount() == 0)
        conn->execute(QStringLiteral("INSERT INTO exhibitor_profile (company_name, norm_name, main_business, relation, "
                                     "source, updated_at) VALUES (?, ?, ?, ?, '模型查询', ?)"),
                      {name, norm_peer_name(name), main, relation, now});
      tx.commit();
    }
    if (!main.isEmpty())
      log_line(QStringLiteral("[同行档案] ") + name + QStringLiteral(" -> ") + main + QStringLiteral("（") + relation +
               QStringLiteral("）"));
    return {main, relation};
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[同行档案查询失败] ") + error_text(e));
  }
  return unknown;
}

}  // namespace vm
