/*
 * Brings a card run's customer into the window when the worker reports one. Each slot first asks
 * whether the page the run was sent from is still on screen: if so the customer is made current
 * and opened, otherwise just the lists are refreshed and the user stays put. For a new customer
 * the progress line is moved to the customer's id first, and the live skeleton is shown again
 * after opening while work is still going. Exceptions are caught inside the slots, so none reaches
 * the event loop.
 */
#include "chat/pipeline_slots.h"

#include <QPointer>
#include <QThread>

#include "cards/pipeline_worker.h"
#include "chat/page_drafts.h"
#include "chat/reply_controller.h"
#include "chat/window_page.h"
#include "core/error_text.h"
#include "core/log.h"
#include "records/current_customer.h"

namespace vm {

namespace {

// The window's own supplier of threads is used when one is set, otherwise the shared list that the
// queue fills.
QList<QPointer<QThread>> pipeline_workers(const ChatLiveState& s) {
  return s.pipeline_threads ? s.pipeline_threads() : s.answer_pipeline_workers;
}

}  // namespace

bool run_page_on_screen(const ChatLiveState& s, const QObject* run, qint64 cid) {
  const auto* card = qobject_cast<const PipelineWorker*>(run);
  return !card || on_screen(s, page_of_run(*card), cid);
}

PipelineSlots::PipelineSlots(ChatLiveState& state, ReplyController& reply, ChatWindowOps& ops, QObject* parent)
    : QObject(parent), s_(state), reply_(reply), ops_(ops) {}

bool PipelineSlots::live_work_running() const {
  // Counts as live work even when no thread is running yet.
  if (s_.is_creating_new_customer) return true;
  for (const QPointer<QThread>& w : pipeline_workers(s_))
    if (w && w->isRunning()) return true;
  return false;
}

void PipelineSlots::_on_customer_created(qint64 cid, const QString& name, const QString& company) {
  try {
    // The run's progress line follows it from its temporary key to the customer.
    for (const QPointer<QThread>& w : pipeline_workers(s_)) {
      if (!w) continue;
      const QVariant key = w->property("tmp_key");
      bool ok = false;
      const qint64 k = key.toLongLong(&ok);
      if (!key.isValid() || key.isNull() || !ok) continue;
      const auto it = s_._progress_map.find(k);
      if (it == s_._progress_map.end()) continue;
      const QString line = it->second;
      // The line was copied out before the erase, since the erase ends the iterator. A run under
      // key -2 that creates customer 57 has its line moved from -2 to 57.
      s_._progress_map.erase(it);
      s_._progress_map[cid] = line;
      // With the key cleared, this run is passed over when another customer is reported later.
      w->setProperty("tmp_key", QVariant());
      break;
    }
    // sender() is the worker behind the signal; on a direct call it is null, which counts as
    // shown.
    if (!run_page_on_screen(s_, sender(), cid)) {
      // The user went to another page meanwhile: the run goes on for its customer.
      ops_._refresh_all_ui(cid, false);
      ops_.show_toast(QStringLiteral("「") + customer_header_text(name, company) +
                      QStringLiteral("」已入库，正在后台继续处理"));
      ops_._schedule_sync_local_json(cid);
      return;
    }
    // What the user typed on the card's page meanwhile goes with it onto his page.
    carry_new_card_text(s_, ops_, cid);
    ops_.set_customer(cid);
    ops_.set_top_customer_label(customer_header_text(name, company));
    ops_._clear_profile();
    ops_.hide_next_bar();
    // The call toggles, so it is made only when the panel is hidden; otherwise it would close it.
    if (!ops_.right_visible()) ops_.toggle_right_panel();
    ops_._refresh_all_ui(cid, true);
    ops_.select_customer_by_id(cid);
    ops_._highlight_current_customer_in_tree();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[主界面] 打开新客户失败：") + error_text(e));
    return;
  }
  // The steps from here each have a try of their own, so a failed skeleton does not keep the sync
  // or the progress line from running.
  try {
    if (live_work_running()) reply_._show_live_skeleton();
  } catch (...) {
  }
  try {
    ops_._schedule_sync_local_json(cid);
  } catch (...) {
  }
  try {
    if (live_work_running()) {
      reply_._rerender_with_progress();
      reply_._set_live_status(QStringLiteral("🔎 已识别主体，正在全网检索并抓取网页…"));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[进度回贴失败] ") + error_text(e));
  }
}

void PipelineSlots::_on_jump_to_customer(qint64 cid) {
  try {
    // Same choice as for a created customer, but no progress line is moved and no skeleton shown.
    if (!run_page_on_screen(s_, sender(), cid)) {
      ops_._refresh_all_ui(cid, false);
      return;
    }
    carry_new_card_text(s_, ops_, cid);
    ops_.set_customer(cid);
    ops_._refresh_all_ui(cid, true);
    ops_.select_customer_by_id(cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[主界面] 打开客户失败：") + error_text(e));
  }
}

void PipelineSlots::_on_product_line_updated(qint64 cid, const QString&) {
  try {
    ops_._refresh_all_ui(cid, false);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[主界面] 刷新客户失败：") + error_text(e));
  }
}

void PipelineSlots::_on_full_name_found(qint64 cid, const QString&) { _on_product_line_updated(cid, {}); }

}  // namespace vm
