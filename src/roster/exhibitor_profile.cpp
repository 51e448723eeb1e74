/*
 * Looks a company up on the web, has the model squeeze the result into four labelled lines, cleans
 * these by pattern and writes them to the company's row. The steps run in sequence, and
 * cancellation is tested after each of the two network calls before its reply is interpreted, so
 * an aborted call is never taken for a finding. What matters throughout is the difference between
 * "nothing found", which is stored, and "not looked up", which leaves the row alone.
 */
#include "roster/exhibitor_profile.h"

#include <QRegularExpression>
#include <QStringList>
#include <exception>

#include "ai/ai_gateway.h"
#include "ai/web_search.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// The labels before "=" are the keys the _pick calls ask for, so both must change together. The
// text ends in the heading for the source material because the search result is appended directly.
const QString PROMPT = QStringLiteral(
    "只从下面的资料里抽取信息，严禁推测、严禁补充资料以外的内容。\n"
    "如果资料跟这家公司无关（比如搜到的是别的公司或广告），四行全部写“未知”。\n"
    "严格输出四行：\n"
    "主营=<最多5个具体细分产品名，用顿号“、”分隔，每个3-10个字，如“五轴加工中心、龙门加工中心、立式加工中心”；"
    "绝对不准抄工商经营范围，出现“销售/研发/批发/零售/技术服务/进出口”这类词就换成核心产品>\n"
    "规模=<只写员工人数或年产值，如“员工300人”“产值2亿”；不准写成立时间、注册资本；没有就写未知>\n"
    "往届参展=<只写【不属于本主办方/本展会】的其他专业展会，用顿号分隔，不超过20个字；如果只参加过本主办方的展会，写：仅本展>\n"
    "出海=<只写出口国家或地区，不超过15个字；没有写未知>\n\n资料：\n");

// Up to five product names: trade words at a piece's end cut off, pieces that still
// name a trade, repeats and pieces of other lengths than 2 to 12 characters left out.
QString clean_main_business(const QString& text) {
  static const QRegularExpression split = uregex(QStringLiteral("[、，,；;/]"));
  static const QRegularExpression tail = uregex(QStringLiteral("(销售|代理|批发|零售|技术服务|进出口|研发)$"));
  static const QRegularExpression trade = uregex(QStringLiteral("(销售|研发|批发|零售|技术服务|进出口)"));
  QStringList kept;
  for (const QString& raw : text.split(split)) {
    QString piece = py_strip(raw);
    if (piece.isEmpty()) continue;
    // Only one trade word is cut, at the very end: "机床销售" becomes "机床", while "设备研发销售" becomes
    // "设备研发" and is then dropped by the trade test. A piece that was nothing but a trade word ends
    // up empty and fails the length test.
    piece = py_strip(piece.remove(tail));
    if (trade.match(piece).hasMatch()) continue;
    const qsizetype n = cp_len(piece);
    if (n < 2 || n > 12 || kept.contains(piece)) continue;
    kept << piece;
  }
  // The limit comes after the filtering, so rejected pieces don't use up any of the five places.
  return kept.mid(0, 5).join(QStringLiteral("、"));
}

}  // namespace

// Works because the source text for an empty result begins with the one for a found profile; a new
// wording has to keep that prefix.
bool has_online_profile(const QString& source) { return source.startsWith(PROFILE_SOURCE_ONLINE); }

// Walks whole code points, so rare characters outside the basic plane are not split. " Abc 机床"
// becomes "ABC机床".
QString roster_norm_name(const QString& name) {
  QString out;
  for (const char32_t c : name.toUcs4())
    if (!is_py_space(c)) out += QString::fromUcs4(&c, 1);
  return out.toUpper();
}

void _save_exhibitor_profile(const QString& name, const ExhibitorProfile& data, const QString& source) {
  try {
    const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    // All four fields are overwritten, so empty data clears earlier values. The row is found by
    // the exact company name, not by the normalised key.
    DbCursor cur = conn->execute(
        QStringLiteral("UPDATE exhibitor_profile SET main_business = ?, scale = ?, past_exhibitions = ?, overseas = ?, "
                       "source = ?, updated_at = ? WHERE company_name = ?"),
        {data.main_business, data.scale, data.past_exhibitions, data.overseas, source, now, name});
    // No row was updated, so the company is new; only here are the key and the initial relation 未判
    // set.
    if (cur.rowcount() == 0) {
      conn->execute(QStringLiteral("INSERT INTO exhibitor_profile (company_name, norm_name, main_business, scale, "
                                   "past_exhibitions, overseas, relation, source, updated_at) "
                                   "VALUES (?, ?, ?, ?, ?, ?, '未判', ?, ?)"),
                    {name, roster_norm_name(name), data.main_business, data.scale, data.past_exhibitions,
                     data.overseas, source, now});
    }
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[参展商档案写入失败] ") + error_text(e));
  }
}

std::optional<ExhibitorProfile> query_exhibitor_profile(const QString& company_name, const CancelToken* cancel) {
  try {
    const QString name = py_strip(company_name);
    if (name.isEmpty() || is_cancelled(cancel)) return std::nullopt;
    WebSearchReply searched;
    try {
      searched = search_deepseek_reply(name + QStringLiteral(" 主营产品 公司简介 成立时间 规模"), 8, cancel);
    } catch (const std::exception& e) {
      // An exception is turned into a failed reply, so it takes the same path as a failure the
      // search reports itself.
      searched = {QString(), true, error_text(e)};
    }
    // A cancelled search says nothing about the company.
    if (is_cancelled(cancel)) return std::nullopt;
    // Nor does a failed one: no lookup was made, the row stays as it was and the company
    // stays due for one.
    if (searched.failed) {
      log_line(QStringLiteral("[参展商搜索失败] ") + name + QStringLiteral(": ") + searched.error);
      return std::nullopt;
    }
    const QString& found = searched.text;
    // The search worked but brought nothing: this counts as a lookup made, and the empty profile
    // is stored under its own source.
    if (py_strip(found).isEmpty()) {
      _save_exhibitor_profile(name, {}, PROFILE_SOURCE_ONLINE_EMPTY);
      log_line(QStringLiteral("[参展商档案] ") + name + QStringLiteral(" -> 未搜到资料"));
      return std::nullopt;
    }
    // Only the first 2500 characters of the result reach the model, which bounds the size of the
    // prompt.
    ojson messages =
        ojson::array({ojson{{"role", "user"}, {"content", to_utf8(PROMPT + cp_left(found, 2500))}}});
    DsCallOptions opt;
    opt.max_tokens = 160;
    opt.temperature = 0.1;
    opt.timeout = 40;
    opt.use_thinking = false;
    opt.task_tier = QStringLiteral("simple");
    opt.cancel = cancel;
    const DsReply reply = _ds_call(messages, opt);
    // A failed or cancelled call is no lookup: the company stays due for one.
    if (is_cancelled(cancel)) return std::nullopt;
    if (reply.failed()) {
      log_line(QStringLiteral("[参展商档案异常] ") + name + QStringLiteral(": ") + reply.answer);
      return std::nullopt;
    }
    const QString& answer = reply.answer;

    // Positional initialisation: the order must follow the fields of ExhibitorProfile.
    ExhibitorProfile p{_pick(answer, QStringLiteral("主营")), _pick(answer, QStringLiteral("规模")),
                       _pick(answer, QStringLiteral("往届参展")), _pick(answer, QStringLiteral("出海"))};
    if (!p.main_business.isEmpty()) p.main_business = clean_main_business(p.main_business);
    static const QRegularExpression founding = uregex(QStringLiteral("(成立|注册|\\d{4}年\\d{1,2}月)"));
    // One founding or registration mark discards the whole field: "2005年3月成立，员工300人" is emptied,
    // "员工300人" stays.
    if (founding.match(p.scale).hasMatch()) p.scale.clear();
    static const QRegularExpression own_show = uregex(QStringLiteral("(青机|青柯)"));
    // Here too one match empties the whole list, including other shows named beside it.
    if (own_show.match(p.past_exhibitions).hasMatch()) p.past_exhibitions.clear();

    // Stored as looked up even if cleaning left all fields empty. A failed write is only logged
    // inside the call, so the caller still gets the profile.
    _save_exhibitor_profile(name, p, PROFILE_SOURCE_ONLINE);
    log_line(QStringLiteral("[参展商档案] ") + name + QStringLiteral(" -> ") +
             (p.main_business.isEmpty() ? QStringLiteral("未知") : p.main_business));
    return p;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[参展商档案异常] ") + error_text(e));
  }
  return std::nullopt;
}

}  // namespace vm
