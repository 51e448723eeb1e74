#include "chat/busy_state.h"

#include <QDir>
#include <QFileInfo>
#include <exception>
#include <memory>

#include "ai/ai_worker.h"
#include "cards/general_search_worker.h"
#include "cards/manual_search_worker.h"
#include "cards/next_search_worker.h"
#include "cards/pipeline_worker.h"
#include "chat/answer_ops.h"
#include "chat/page_drafts.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "chat/send_ops.h"
#include "chat/stall_watchdog.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "core/upload_files.h"
#include "records/current_customer.h"
#include "records/upload_uses.h"

namespace vm {

namespace {
const QString CLEAR_PLACEHOLDER_AND_CURSORS = QStringLiteral(
    "(function(){var p=document.getElementById('ai-placeholder');if(p)p.remove();"
    "document.querySelectorAll('.streaming-cursor').forEach(function(e){e.remove();});})();");
}  // namespace

void stop_worker(QThread* worker) {
  if (!worker) return;
  if (auto* w = qobject_cast<AIWorker*>(worker)) return w->stop();
  if (auto* w = qobject_cast<PipelineWorker*>(worker)) return w->stop();
  if (auto* w = qobject_cast<ManualSearchWorker*>(worker)) return w->stop();
  if (auto* w = qobject_cast<NextSearchWorker*>(worker)) return w->stop();
  if (auto* w = qobject_cast<GeneralSearchWorker*>(worker)) return w->stop();
  worker->requestInterruption();
}

int remove_image_pieces(const QStringList& images) {
  int count = 0;
  for (const QString& image : images) {
    if (image.isEmpty()) continue;
    const QFileInfo info(QDir::current().absoluteFilePath(image));
    const QString base = info.completeBaseName();
    if (base.isEmpty()) continue;
    const QDir dir = info.absoluteDir();
    const QStringList names = dir.entryList({base + QStringLiteral("_slice_*"), base + QStringLiteral("_grid_*")},
                                            QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
      // Only pieces of this very image: "<base>_slice_<n>.<ext>", never a longer base.
      const QString rest = name.mid(base.size());
      if (!rest.startsWith(QStringLiteral("_slice_")) && !rest.startsWith(QStringLiteral("_grid_"))) continue;
      if (remove_upload_file(dir.filePath(name))) ++count;
    }
  }
  return count;
}

BusyStop::BusyStop(ChatLiveState& state, AnswerState& answers, PageSink& page, ChatWindowOps& ops, SendOps& send,
                   StallWatchdog& watchdog, QPushButton* btn_send, QPushButton* btn_stop, WorkLists lists,
                   QObject* parent)
    : QObject(parent),
      s_(state),
      a_(answers),
      page_(page),
      ops_(ops),
      send_(send),
      watchdog_(watchdog),
      btn_send_(btn_send),
      btn_stop_(btn_stop),
      lists_(std::move(lists)) {
  jobs_.setMaxThreadCount(1);
}

BusyStop::~BusyStop() { jobs_.waitForDone(); }

bool BusyStop::shut_down(int wait_ms) { return jobs_.waitForDone(wait_ms); }

void BusyStop::_refresh_busy_state() {
  watchdog_._start_watchdog();
  const bool streaming = !s_._streaming.empty();
  QList<QPointer<QThread>> alive;
  if (lists_.pipeline) {
    for (const QPointer<QThread>& w : lists_.pipeline()) {
      if (!w || w->isFinished()) continue;
      // A stopped intel search sends nothing more and nothing waits for its end: it holds
      // the composer no longer (the close still waits for its thread).
      if (const auto* g = qobject_cast<const GeneralSearchWorker*>(w.data()); g && g->stop_requested()) continue;
      alive << w;
    }
  }
  if (lists_.keep_pipeline) lists_.keep_pipeline(alive);
  const bool busy = streaming || !alive.isEmpty();
  if (btn_send_) {
    btn_send_->setEnabled(!busy);
    if (busy) {
      btn_send_->setStyleSheet(QStringLiteral("QPushButton { background-color:") + T()["text_light"] +
                               QStringLiteral("; color:white; border:none; border-radius:15px; font-size:16px; "
                                              "font-weight:bold; padding:0; }"));
    } else {
      send_._set_send_btn_style();
    }
  }
  if (btn_stop_) btn_stop_->setVisible(busy);
}

void BusyStop::on_stop_clicked() {
  bool stopped_any = false;
  const auto stop = [this](QThread* w) { lists_.stop ? lists_.stop(w) : stop_worker(w); };
  const QList<QPointer<QThread>> pipeline = lists_.pipeline ? lists_.pipeline() : QList<QPointer<QThread>>();
  QList<QPointer<QThread>> stopped_runs;
  bool stopped_new_card = false;
  for (const QPointer<QThread>& w : pipeline) {
    if (!w || !w->isRunning()) continue;
    stop(w.data());
    stopped_any = true;
    stopped_runs << w;
    stopped_new_card = stopped_new_card || builds_new_card(w.data());
    // The slices its images were cut into go once the run has ended.
    if (lists_.images_of) {
      clean_after_end(w.data(), lists_.images_of(w.data()));
    } else if (auto* p = qobject_cast<PipelineWorker*>(w.data())) {
      clean_after_end(p, p->pending_images);
    }
  }
  const QList<QPointer<QThread>> writers = lists_.ai ? lists_.ai() : QList<QPointer<QThread>>();
  for (const QPointer<QThread>& w : writers) {
    if (!w || !w->isRunning()) continue;
    stop(w.data());
    stopped_any = true;
  }
  a_._general_search_running = false;
  s_._streaming.clear();
  s_._progress_map.erase(INTEL_MODE_CID);
  if (s_.current_customer_id) s_._progress_map.erase(*s_.current_customer_id);
  page_.run_js(CLEAR_PLACEHOLDER_AND_CURSORS);
  _refresh_busy_state();
  // The intel assistant keeps its own page: a stop there leaves it as it is.
  if (s_.current_customer_id && *s_.current_customer_id != INTEL_MODE_CID) {
    try {
      ops_.select_customer_by_id(*s_.current_customer_id);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[停止后重绘失败] ") + error_text(e));
    }
  }
  Q_EMIT stopped(stopped_any);
  if (!stopped_any) return;
  ops_.show_toast(QStringLiteral("已强行中断当前任务，可以继续提问了。"));
  // The draft is the new card's: a stop of that card's own run ends it, whatever customer
  // the run has stored and opened by then. A card that waits behind a stopped run keeps its
  // pictures and line, as the queue starts it next.
  if (s_.is_creating_new_customer && stopped_new_card) {
    try {
      QStringList paths = a_._draft_images;
      if (!a_.draft_img_path.isEmpty()) paths << a_.draft_img_path;
      // The run may have stored its card, and the line with it, just before the stop, the
      // window not yet told: once it has ended, what the stored rows name stays and only a
      // line it still holds comes back.
      const auto line = line_left_by(stopped_runs);
      // What the stop left unfiled goes back to the card's page by the one way.
      after_end(stopped_runs, [this, paths, line] {
        const WindowPage card = WindowPage::new_card();
        const GivenBack how = give_back(s_, ops_, card, line->line, paths, jobs_, this, line->filed_to);
        if (how == GivenBack::kept || how == GivenBack::not_stored)
          ops_.show_toast(kept_line_notice(kept_page_name(card, line->filed_to), line->line, !paths.isEmpty(), how));
      });
      a_._draft_images.clear();
      a_.draft_img_path.clear();
      a_._backup_draft_images.clear();
      s_.is_creating_new_customer = false;
      log_line(QStringLiteral("[图片清理] 建档被中断，未入库图片放回附件"));
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[中断清理图片失败] ") + error_text(e));
    }
  }
}

void BusyStop::clean_after_end(QThread* worker, const QStringList& images) {
  if (images.isEmpty()) return;
  auto once = std::make_shared<bool>(false);
  const auto run = [this, images, once] {
    if (*once) return;
    *once = true;
    // Off the GUI thread; the destructor waits for this pool, so `this` outlives the job.
    jobs_.start([this, images] {
      int n = 0;
      try {
        n = remove_image_pieces(images);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[临时文件清理失败] ") + error_text(e));
      }
      QMetaObject::invokeMethod(this, [this, n] { Q_EMIT pieces_cleaned(n); }, Qt::QueuedConnection);
    });
  };
  connect(worker, &QThread::finished, this, run);
  if (worker->isFinished()) run();
}

bool BusyStop::builds_new_card(QThread* worker) const {
  if (lists_.builds_new_card) return lists_.builds_new_card(worker);
  const auto* p = qobject_cast<PipelineWorker*>(worker);
  return p && !p->current_customer_id;
}

std::shared_ptr<BusyStop::LeftBy> BusyStop::line_left_by(const QList<QPointer<QThread>>& runs) {
  auto line = std::make_shared<LeftBy>(LeftBy{a_._backup_draft_text});
  for (const QPointer<QThread>& w : runs) {
    auto* p = qobject_cast<PipelineWorker*>(w.data());
    if (!p || !builds_new_card(p)) continue;
    // Read at its end on its own thread, while it is still there: the queue, which lets the
    // worker go when its end reaches the window, was connected before this. `after_end`,
    // connected after, is told only once this has read.
    const auto read = [line, run = QPointer<PipelineWorker>(p)] {
      if (run) *line = LeftBy{run->text, run->task_cid.load()};
    };
    connect(p, &QThread::finished, this, read, Qt::DirectConnection);
    if (p->isFinished()) read();
  }
  return line;
}

void BusyStop::after_end(const QList<QPointer<QThread>>& runs, std::function<void()> then) {
  // One count for each run and one for this loop, so no run that has ended already
  // starts `then` before the others are counted.
  auto waiting = std::make_shared<int>(1);
  const auto one_less = [waiting, then = std::move(then)] {
    if (--*waiting == 0) then();
  };
  for (const QPointer<QThread>& w : runs) {
    if (!w) continue;
    ++*waiting;
    auto once = std::make_shared<bool>(false);
    const auto ended = [once, one_less] {
      if (*once) return;
      *once = true;
      one_less();
    };
    connect(w.data(), &QThread::finished, this, ended);
    if (w->isFinished()) ended();
  }
  one_less();
}

}  // namespace vm
