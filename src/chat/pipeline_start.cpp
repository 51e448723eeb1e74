/*
 * Turns a send with attachments into a queued card-building task. Both starters first refuse while
 * a pasted image is still being saved, then copy the files, text and working context into a task,
 * clear the composer and call the queue. The new-card path also backs up the draft, looks for an
 * earlier build of the same material and sets up the draft page before the queue is called; the
 * path for an open customer adds that customer's names for comparison instead.
 */
#include "chat/pipeline_start.h"

#include "cards/card_task.h"
#include "chat/pipeline_queue.h"
#include "chat/reply_controller.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/resume_marks.h"

namespace vm {

namespace {

// Whether the customer row exists; any failure counts as missing.
bool customer_exists(qint64 cid) {
  // The inner try covers the query, the outer one the lease itself. A false answer makes the
  // resume check give up, and the send then builds the card in the normal way.
  try {
    ReadLease lease;
    bool found = false;
    try {
      auto c = lease.cursor();
      c.execute(QStringLiteral("SELECT id FROM customers WHERE id = ?"), {cid});
      found = c.fetchone().has_value();
    } catch (...) {
      found = false;
    }
    return found;
  } catch (...) {
    return false;
  }
}

// The page's customer as the run compares the screenshots with it: name, company (its full
// name when it has none) and full name. Empty when the row cannot be read, and then
// nothing is compared.
void hint_the_page_customer(PipelineTask& t, qint64 cid) {
  try {
    ReadLease lease;
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT COALESCE(name, ''), COALESCE(company, ''), COALESCE(full_name, '') FROM customers "
                             "WHERE id = ?"),
              {cid});
    if (const auto row = c.fetchone()) {
      t.name_hint = (*row)[0].toString();
      t.full_name_hint = (*row)[2].toString();
      // A row with an empty company and the full name "ABC Trading" gives "ABC Trading" for both
      // hints.
      t.company_hint = !(*row)[1].toString().isEmpty() ? (*row)[1].toString() : t.full_name_hint;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[老客跟进] 读取客户失败：") + error_text(e));
  }
}

PipelineTask task_for(const QStringList& pending, const QString& text, std::optional<qint64> cid, bool use_search) {
  PipelineTask t;
  t.pending_snapshot = pending;
  t.text = text;
  t.current_customer_id = cid;
  t.use_search = use_search;
  // Show and industry are taken at send time, so changing them while the task waits does not
  // affect it.
  t.current_ex = current_show();
  t.current_ind = current_industry();
  return t;
}

}  // namespace

PipelineStart::PipelineStart(ChatLiveState& state, AnswerState& answers, ReplyController& reply, PipelineQueue& queue,
                             ChatWindowOps& ops, QObject* parent)
    : QObject(parent), s_(state), a_(answers), reply_(reply), queue_(queue), ops_(ops) {}

bool PipelineStart::refuse_while_saving() {
  try {
    const QHash<QString, bool> saving = ops_._pending_saving();
    for (const QString& p : ops_.pending_files()) {
      // A file missing from the saving map counts as ready. Going through the pending list means
      // that a save whose tile was removed does not block the send.
      if (!saving.value(p, false)) continue;
      ops_.show_toast(QStringLiteral("图片还在处理中，请稍候 1-2 秒再发送"));
      return true;
    }
  } catch (...) {
  }
  return false;
}

void PipelineStart::empty_composer_and_strip() {
  ops_.set_pending_files({});
  ops_._refresh_pending_display();
  ops_.set_composer_text({});
}

bool PipelineStart::resume_stored_customer(const QString& key) {
  try {
    const std::optional<BuildMark> prev = build_task_get(key);
    if (!prev || prev->cid <= 0) return false;
    // Just these two stages lead to the stored customer; a mark at another stage lets the material
    // run through the pipeline again.
    if (prev->stage != QLatin1String("saved") && prev->stage != QLatin1String("reported")) return false;
    if (!customer_exists(prev->cid)) return false;
    log_line(QStringLiteral("[断点续跑] 这批图已建档过（id=") + QString::number(prev->cid) + QStringLiteral("，阶段=") +
             prev->stage + QStringLiteral("），直接进入深挖"));
    // A failure to clear the composer is ignored, so the stored customer is still opened.
    try {
      empty_composer_and_strip();
    } catch (...) {
    }
    ops_.select_customer_by_id(prev->cid);
    // Called after the customer is selected, and given the id as text.
    ops_._action_deepdig(QString::number(prev->cid));
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[断点续跑检查失败] ") + error_text(e));
    // An error in the check counts as "not built before", so the send goes on as a new card.
    return false;
  }
}

void PipelineStart::_start_new_customer_pipeline(const QString& text, bool use_search) {
  if (refuse_while_saving()) return;
  const QStringList pending = ops_.pending_files();
  // Backed up before the resume check and before the composer is emptied, while text and files are
  // still there.
  a_._backup_draft_text = text;
  a_._backup_draft_images = pending;
  PipelineTask task = task_for(pending, text, std::nullopt, use_search);
  // The task takes its own copy here, because the queue resets the shared flag whenever it starts
  // a run.
  task.is_long_image_mode = a_._is_long_image_mode;
  const QString key = build_task_key(task.pending_snapshot, text);
  task.task_key = key;
  a_._current_task_key = key;
  // On a resume nothing has been queued and the creating flag is untouched, so no draft page needs
  // undoing.
  if (resume_stored_customer(key)) return;

  // The queue gets a copy; the local task still supplies the images and text for the draft page
  // below, after the strip has been emptied.
  queue_.pipeline_queue.push_back(task);
  empty_composer_and_strip();
  s_.is_creating_new_customer = true;
  a_.draft_img_path = task.pending_snapshot.isEmpty() ? QString() : task.pending_snapshot.first();
  a_._draft_images = task.pending_snapshot;
  ops_._append_draft_user_bubble(a_._draft_images, task.text);
  reply_._show_live_skeleton();
  reply_._set_live_status(QStringLiteral("正在识别截图、核验公司全称…"));
  try {
    ops_.set_top_customer_label(QStringLiteral("识别中…（正在核验公司全称）"));
  } catch (...) {
  }
  ops_._show_profile_skeleton();
  // Comes last, so the draft page is in place before a run can start. If another run is going, the
  // call returns and the task waits its turn.
  queue_._process_next_pipeline_task();
}

void PipelineStart::_start_existing_customer_pipeline(const QString& text, bool use_search) {
  // A pasted image still being written is not handed to a run half-written.
  if (refuse_while_saving()) return;
  PipelineTask task = task_for(ops_.pending_files(), text, s_.current_customer_id, use_search);
  // Without an open customer the hints stay empty.
  if (s_.current_customer_id) hint_the_page_customer(task, *s_.current_customer_id);
  queue_.pipeline_queue.push_back(task);
  empty_composer_and_strip();
  queue_._process_next_pipeline_task();
}

}  // namespace vm
