/*
 * Learns style rules from edited scripts on a one-thread pool. _async_consolidate_engine starts a
 * job or notes that one more run is wanted, and run_until_idle repeats _do_consolidate until none
 * is. A run reads a batch and the known rules, asks the model, then either stores rules and
 * deletes the samples or marks the samples processed. If anything fails before that write, the
 * samples stay as they were and a later run can take them again. The running_ and again_ flags are
 * shared between threads and guarded by m_.
 */
#include "chat/style_learning.h"

#include <optional>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// The `rule` texts of one query; whatever was read before a failure.
QStringList read_rules(DbCursor& c, const QString& sql) {
  // A failed read only shortens the list in the prompt; the learning run goes on.
  QStringList out;
  try {
    c.execute(sql);
    for (const DbRow& r : c.fetchall()) out << r[0].toString();
  } catch (const std::exception&) {
  }
  return out;
}

struct LearnedRule {
  QString text;
  QString dimension;
};

// A rule of the answer's array; none for an element that names no rule. A `rule` that is
// a number, a truth value or null fails the whole write.
std::optional<LearnedRule> rule_of(const ojson& item) {
  if (item.is_string()) return LearnedRule{from_utf8(item.get<std::string>()), QStringLiteral("意图")};
  if (!item.is_object()) return std::nullopt;
  LearnedRule r{QString(), QStringLiteral("意图")};
  if (auto it = item.find("rule"); it != item.end()) {
    // The throw lands in the catch of store_rules before its commit, so the batch keeps its
    // samples too.
    if (it->is_number() || it->is_boolean() || it->is_null())
      throw std::runtime_error("rule is not a text: " + it->dump());
    if (!it->is_string()) return std::nullopt;
    r.text = from_utf8(it->get<std::string>());
  }
  if (auto it = item.find("dimension"); it != item.end()) r.dimension = json_text(*it);
  return r;
}

void store_rules(const ojson& rules, const QList<qint64>& ids, const QString& situation) {
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    const PooledConnectionPtr& conn = tx.open();
    auto c = conn->cursor();
    // The limit counts elements looked at, not rules stored: a skipped element still uses up one
    // of the two places.
    for (std::size_t i = 0; i < rules.size() && i < 2; ++i) {
      const auto rule = rule_of(rules[i]);
      // Three characters or fewer are too short for a rule; this also drops an object without a
      // "rule" key, whose text is empty.
      if (!rule || cp_len(rule->text) <= 3) continue;
      _save_style_rule(c, rule->text, rule->dimension, situation);
    }
    // The samples go in the same transaction as the rules drawn from them, so a commit cannot keep
    // one without the other. They also go when each rule was skipped, merged or blocked.
    _style_drop_batch(c, ids);
    tx.commit();
    log_line(QStringLiteral("[高速驯化] 触发开智！成功提炼并入库 %1 条四维规则。").arg(rules.size()));
  } catch (const std::exception& e) {
    tx.end();
    log_line(QStringLiteral("[高速驯化写库失败] ") + error_text(e));
  }
}

// Marks the samples instead of deleting them: the rows stay in the table, but the pending count
// and the next batch pass over them.
void consume_batch(const QList<qint64>& ids, int count) {
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    auto c = tx.open()->cursor();
    _style_consume_batch(c, ids);
    tx.commit();
    log_line(QStringLiteral("[高速驯化] 本批 %1 条无共性，已标记处理。").arg(count));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[高速驯化] 标记已处理失败：") + error_text(e));
  }
}

}  // namespace

// Two samples of "逼单" give "逼单"; "逼单" with an empty one gives "all", because the empty one is read
// as "all" before the comparison.
QString style_batch_situation(const std::vector<StyleSample>& batch) {
  QString shared;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const QString s = batch[i].situation.isEmpty() ? QStringLiteral("all") : batch[i].situation;
    if (i == 0)
      shared = s;
    else if (s != shared)
      return QStringLiteral("all");
  }
  return shared.isEmpty() ? QStringLiteral("all") : shared;
}

QString build_style_learning_prompt(const std::vector<StyleSample>& batch, const QStringList& known_rules,
                                    const QStringList& rejected_rules) {
  const auto listed = [](const QStringList& rules) {
    QStringList lines;
    for (const QString& r : rules) lines << QStringLiteral("- ") + r;
    return lines.join(QLatin1Char('\n'));
  };
  QString p = QStringLiteral(
      "你是一个顶级的销售风格提炼专家。请对比以下该销售修改话术的记录。\n"
      "【死律】：如果他在 2 次以上的修改中做出了相同动作，请提炼成一条极度具象的规则。\n"
      "【场景死律】：样本标了【场景=】的，跨场景的相似动作不算共性，别合成一条；规则只描述同一场景里的动作。\n"
      "绝对禁止假大空！最多提炼 2 条规则。如果找不到明显共性，必须返回空数组 []。\n");
  // Each list is headed only when it has entries, so the model never sees a heading with nothing
  // under it.
  if (!known_rules.isEmpty()) p += QStringLiteral("【系统已存在的旧规则（绝不准重复提炼）】：\n") + listed(known_rules);
  p += QLatin1Char('\n');
  if (!rejected_rules.isEmpty())
    p += QStringLiteral("【🚨系统黑名单（销售明确禁用或废弃过的规则，绝对不准再次生成）】：\n") + listed(rejected_rules);
  p += QStringLiteral(
      "\n⚠️【核心防爆与防复活死律】：\n"
      "1. 如果新提炼的规则与上述【已存在的旧规则】意思重复，绝不准再次提取！\n"
      "2. 如果新提炼的规则触碰了【系统黑名单】（哪怕换了相近的说法），绝不准提取！\n"
      "只提取全新的、有差异化的规则！\n"
      "【核心升级要求】：必须将提炼出的规则，严格归类到以下四个维度之一：\n"
      "1. 意图\n"
      "2. 表达\n"
      "3. 专业\n"
      "4. 避坑\n"
      "【白牌死律】：规则文本里绝对不准写任何一家主办方公司的名称（含简称、全称、英文名），一律写成「主办方」；写了整条作废。\n"
      "【输出格式】：必须是纯 JSON 数组，包含规则和维度，例如：\n"
      "[{\"rule\": \"【场景：逼单】禁止使用客套词；原因：销售希望单刀直入\", \"dimension\": \"表达\"}]\n"
      "\n");
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const StyleSample& s = batch[i];
    // The four values go into one arg call, which fills the places in a single pass; with chained
    // calls a "%2" typed in a script would be taken for a place.
    p += QStringLiteral("样本%1【场景=%2】：\n初稿=%3\n终稿=%4\n\n")
             .arg(QString::number(i + 1), s.situation, cp_left(s.orig, 80), cp_left(s.edit, 80));
  }
  return p;
}

// Works in three steps: read, ask, write. Errors of the first two end in the catch below, while
// the write helpers handle their own.
void _do_consolidate(const CancelToken* cancel) {
  std::vector<StyleSample> batch;
  QList<qint64> ids;
  QString situation;
  ojson parsed;
  try {
    {
      // The block gives the connection back before the slow model call, so none is held during it.
      auto conn = get_connection();
      auto c = conn->cursor();
      batch = _style_take_batch(c);
      conn->close();
    }
    // Nothing waiting means no model call.
    if (batch.empty()) return;
    for (const StyleSample& s : batch) ids << s.id;
    situation = style_batch_situation(batch);
    QStringList known, rejected;
    {
      auto conn = get_connection();
      auto c = conn->cursor();
      known = read_rules(c, QStringLiteral("SELECT rule FROM style_preferences WHERE is_active = 1"));
      rejected = read_rules(c, QStringLiteral("SELECT rule FROM style_preferences WHERE is_active = 0 OR is_active = -1"));
      conn->close();
    }
    DsCallOptions opt;
    opt.max_tokens = 400;
    opt.temperature = 0.1;
    opt.timeout = 30;
    opt.cancel = cancel;
    const ojson messages = ojson::array(
        {{{"role", "user"}, {"content", to_utf8(build_style_learning_prompt(batch, known, rejected))}}});
    // A failed or cancelled call throws here, before the samples are touched.
    QString answer = py_strip(_ds_call(messages, opt).answer_or_throw());
    // Models often wrap JSON in a Markdown fence despite the instruction, and the parser would
    // refuse the backticks.
    answer.remove(QStringLiteral("```json"));
    answer.remove(QStringLiteral("```"));
    parsed = ojson::parse(to_utf8(py_strip(answer)));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[高速驯化提取失败] ") + error_text(e));
    return;
  }
  // Valid JSON that is not an array is treated like [], as no common pattern.
  if (parsed.is_array() && !parsed.empty())
    store_rules(parsed, ids, situation);
  else
    consume_batch(ids, int(batch.size()));
}

// One thread keeps two runs from taking the same batch.
StyleLearning::StyleLearning() { jobs_.setMaxThreadCount(1); }

// A wait of -1 has no time limit; the job uses this object's members, so it must end before they
// go.
StyleLearning::~StyleLearning() { shut_down(-1); }

void StyleLearning::_async_consolidate_engine() {
  {
    std::lock_guard<std::mutex> g(m_);
    // Three calls during one run set the same flag three times and lead to one further run.
    if (running_) {
      again_ = true;
      return;
    }
    running_ = true;
  }
  jobs_.start([this] { run_until_idle(); });
}

void StyleLearning::run_until_idle() {
  for (;;) {
    if (!cancel_.load()) _do_consolidate(&cancel_);
    // Testing again_ and clearing running_ under one lock closes a gap: otherwise a start asked
    // for in between would see a run under way and be lost.
    std::lock_guard<std::mutex> g(m_);
    if (!again_ || cancel_.load()) {
      again_ = false;
      running_ = false;
      return;
    }
    again_ = false;
  }
}

bool StyleLearning::shut_down(int wait_ms) {
  // The flag is not cleared again, so starts asked for after this end without learning.
  cancel_.store(true);
  return jobs_.waitForDone(wait_ms);
}

}  // namespace vm
