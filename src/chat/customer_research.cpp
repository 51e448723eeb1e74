#include "chat/customer_research.h"

#include <QMetaObject>
#include <QPointer>

#include "cards/manual_search_worker.h"
#include "cards/pipeline_worker.h"
#include "chat/confirm_card.h"
#include "chat/handoff_controller.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/company_names.h"
#include "records/customer_record.h"

namespace vm {

namespace {

std::optional<qint64> strict_id(const QString& text) {
  bool ok = false;
  const qint64 id = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

// name, company, full_name of a customer (empty texts without a row).
std::array<QString, 3> read_names(qint64 cid) {
  std::array<QString, 3> out;
  ReadLease lease;
  auto c = lease.cursor();
  c.execute(QStringLiteral("SELECT name, company, full_name FROM customers WHERE id=?"), {cid});
  if (auto row = c.fetchone())
    for (int i = 0; i < 3; ++i) out[i] = (*row)[i].toString();
  return out;
}

}  // namespace

std::optional<std::pair<QString, QString>> clear_company_for_research(qint64 cid) {
  WriteTransaction tx;
  std::optional<std::pair<QString, QString>> hints;
  const PooledConnectionPtr& conn = tx.connection();
  auto c = conn->cursor();
  c.execute(QStringLiteral("SELECT name, company FROM customers WHERE id=?"), {cid});
  const auto row = c.fetchone();
  if (row) {
    hints = std::make_pair((*row)[0].toString(), (*row)[1].toString());
    c.execute(QStringLiteral("SELECT full_name FROM customers WHERE id=?"), {cid});
    const auto fn = c.fetchone();
    const QString old_full = fn ? (*fn)[0].toString() : QString();
    if (!old_full.isEmpty()) c.execute(QStringLiteral("DELETE FROM search_cache WHERE company=?"), {old_full});
    update_customer(c, cid, {{QStringLiteral("full_name"), QString()}, {QStringLiteral("search_confidence"), QString()}});
    c.close();
    tx.commit();
  }
  return hints;
}

CustomerResearch::CustomerResearch(ChatLiveState& state, ReplyController& reply, HandoffController& handoff,
                                   ConfirmCardController& confirm, ChatWindowOps& ops, QObject* parent)
    : QObject(parent), s_(state), reply_(reply), handoff_(handoff), confirm_(confirm), ops_(ops) {
  jobs_.setMaxThreadCount(1);
}

CustomerResearch::~CustomerResearch() { jobs_.waitForDone(); }

bool CustomerResearch::_action_deepdig(const QString& payload) {
  const auto id = strict_id(payload);
  if (!id) return false;
  const qint64 cid = *id;
  if (_is_deepdigging) {
    ops_.show_toast(QStringLiteral("正在深挖该客户，请稍候..."));
    return false;
  }
  for (const QPointer<QThread>& t : s_.answer_pipeline_workers) {
    const auto* w = qobject_cast<const ManualSearchWorker*>(t.data());
    if (w && w->isRunning() && w->customer_id == cid) {
      ops_.show_toast(QStringLiteral("该客户正在深挖，请稍候..."));
      return false;
    }
  }
  std::array<QString, 3> names;
  try {
    names = read_names(cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[深挖读取失败] ") + error_text(e));
  }
  const QString& name = names[0];
  const QString& company = names[1];
  const QString target = names[2].isEmpty() ? company : names[2];
  if (!is_archivable_full_name(target)) {
    ops_.show_toast(QStringLiteral("该客户缺完整全称，请先补全"));
    return confirm_._on_confirm_manual(cid, company.isEmpty() ? name : company);
  }
  try {
    _is_deepdigging = true;
    auto* w = new ManualSearchWorker(static_cast<int>(cid), cp_left(company.isEmpty() ? target : company, 10), name,
                                     target);
    w->setProperty("prompt_mode", QStringLiteral("screenshot"));
    w->setProperty("is_deep_dig", true);
    connect(w, &ManualSearchWorker::progress, &reply_, [this](int c, const QString& m) { reply_._on_worker_progress(c, m); });
    connect(w, &ManualSearchWorker::full_name_found, this, [this](int c, const QString&) { ops_._refresh_all_ui(c, false); });
    connect(w, &ManualSearchWorker::finished_all, &handoff_, &HandoffController::_on_pipeline_done);
    connect(w, &ManualSearchWorker::failed, &handoff_, &HandoffController::_on_pipeline_failed);
    connect(w, &QThread::finished, this, [this] { _is_deepdigging = false; });
    s_._progress_map[cid] = QStringLiteral("正在全网深挖该客户...");
    s_.answer_pipeline_workers << QPointer<QThread>(w);
    ops_._refresh_busy_state();
    reply_._show_live_skeleton(cid);
    w->start();
    ops_.show_toast(QStringLiteral("已开始全网深挖"));
    log_line(QStringLiteral("[深挖] 客户 id=") + QString::number(cid) + QStringLiteral(" 全称=") + target);
    Q_EMIT research_started(cid, w);
    return true;
  } catch (const std::exception& e) {
    _is_deepdigging = false;
    log_line(QStringLiteral("[深挖启动失败] ") + error_text(e));
    return false;
  }
}

void CustomerResearch::_respecify_customer(qint64 cid) {
  if (_is_respecifying) {
    ops_.show_toast(QStringLiteral("⏳ 正在重新检索该客户，请稍候..."));
    return;
  }
  if (!ops_.question(QStringLiteral("重新搜索"),
                     QStringLiteral("重新搜索会清空该客户的搜索缓存和当前全称，旧画像保留，新画像会追加在后面。\n\n"
                                    "确定要重新搜索吗？")))
    return;
  _is_respecifying = true;
  jobs_.start([this, cid] {
    std::optional<std::pair<QString, QString>> hints;
    try {
      hints = clear_company_for_research(cid);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[清空缓存准备重搜失败] ") + error_text(e));
    }
    // The controller waits for its pool before it goes.
    QMetaObject::invokeMethod(
        this,
        [this, cid, hints] {
          if (!hints) {
            _is_respecifying = false;
            Q_EMIT respecify_cleared(cid, false);
            return;
          }
          try {
            _start_research_after_clear(cid, hints->first, hints->second);
          } catch (const std::exception& e) {
            _is_respecifying = false;
            log_line(QStringLiteral("[重新搜索启动失败] ") + error_text(e));
          }
          Q_EMIT respecify_cleared(cid, true);
        },
        Qt::QueuedConnection);
  });
}

void CustomerResearch::_start_research_after_clear(qint64 cid, const QString& name, const QString& company) {
  s_._confirm_states.erase(cid);
  ops_._refresh_all_ui(cid, true);
  if (s_.current_customer_id == cid) ops_.set_profile_full_name_label(QStringLiteral("—"));
  auto* w = new PipelineWorker({}, {}, cid, true, name, company, {});
  connect(w, &PipelineWorker::progress, &reply_, [this](qint64 c, const QString& m) { reply_._on_worker_progress(c, m); });
  connect(w, &PipelineWorker::product_line_updated, this, [this](qint64 c, const QString&) { ops_._refresh_all_ui(c, false); });
  connect(w, &PipelineWorker::full_name_found, this, [this](qint64 c, const QString&) { ops_._refresh_all_ui(c, false); });
  // The run waits for the answers to its questions: the window answers it through its setters.
  const QPointer<PipelineWorker> run(w);
  connect(w, &PipelineWorker::confirm_needed, this,
          [this, run](qint64 c, const QString& st, const QString& fn, const QString& cj, const QString& log) {
            ops_._on_confirm_needed(c, st, fn, cj, log, run.data());
          });
  connect(w, &PipelineWorker::need_full_name, this,
          [this, run](qint64 c, const QString& h) { ops_._on_need_full_name(c, h, run.data()); });
  connect(w, &PipelineWorker::finished_all, &handoff_, &HandoffController::_on_pipeline_done);
  connect(w, &PipelineWorker::failed, &handoff_, &HandoffController::_on_pipeline_failed);
  s_._progress_map[cid] = QStringLiteral("正在重新搜索...");
  s_.answer_pipeline_workers << QPointer<QThread>(w);
  if (s_.current_customer_id == cid) ops_.select_customer_by_id(cid);
  ops_._refresh_busy_state();
  connect(w, &QThread::finished, this, [this] { _is_respecifying = false; });
  connect(w, &PipelineWorker::failed, this, [this] { _is_respecifying = false; });
  // Nothing else owns the card worker: it goes once its thread has ended.
  connect(w, &QThread::finished, w, &QObject::deleteLater);
  w->start();
  Q_EMIT research_started(cid, w);
}

void CustomerResearch::_action_respecify_name(const QString& payload) {
  const auto id = strict_id(payload);
  if (!id) return;
  QString initial;
  try {
    const auto names = read_names(*id);
    initial = names[2].isEmpty() ? names[1] : names[2];
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[重新指定读取失败] ") + error_text(e));
  }
  confirm_._on_confirm_manual(*id, initial);
}

}  // namespace vm
