#pragma once
// The window-wide state that the window's controllers share: the current customer, the
// worker lists, the streaming, progress and confirmation maps, the column flags and the
// logos. The window owns one and hands it to the controllers; everything here is touched
// in the GUI thread only. The part the chat's live pieces read (current customer,
// streaming, progress and confirmation maps) is its ChatLiveState base; those pieces
// read the worker lists below through the base's thread readers.
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <functional>
#include <optional>

#include "chat/msg_html_cache.h"
#include "chat/thumb_cache.h"
#include "chat/reply_controller.h"
#include "core/config_store.h"
#include "core/stop_registry.h"
#include "records/current_customer.h"

namespace vm {

// A thread the window started, with the way to ask it to stop. `stop` only raises the
// worker's flags and returns; the window waits for `thread` at close.
struct WorkerRef {
  QPointer<QThread> thread;
  std::function<void()> stop;

  // For any QThread subclass with a `stop()` member.
  template <typename Worker>
  static WorkerRef of(Worker* w) {
    QPointer<Worker> p(w);
    return WorkerRef{QPointer<QThread>(w), [p] {
                       if (p) p->stop();
                     }};
  }
  // For a thread without a stop of its own: an interruption request.
  static WorkerRef interruptible(QThread* t) {
    QPointer<QThread> p(t);
    return WorkerRef{p, [p] {
                       if (p) p->requestInterruption();
                     }};
  }
};

// `current_customer_id` (a CustomerId) is written only through set_customer.
struct WindowState : ChatLiveState {
  WindowState();
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  QString _logo_file;
  QString _logo_small_file;
  std::optional<qint64> _current_intel_history_id;
  std::optional<qint64> _current_viewing_intel_id;
  std::optional<qint64> _active_search_history_id;
  QHash<QString, qint64> _last_cid_by_industry;
  QString system_prompt;
  bool right_visible = false;
  bool left_visible = true;
  QStringList pending_files;
  QString _last_body_html;
  QList<WorkerRef> pipeline_workers;  // card pipeline and search workers
  QList<WorkerRef> ai_workers;
  QHash<qint64, ojson> _draft_build_data;
  QHash<qint64, QPointer<QTimer>> _flush_timers;
  ThumbCache _img_b64_cache;      // thumbnails of chat images, for the window's life
  MsgHtmlCache _msg_html_cache;   // finished message rows
  QString _logo_b64;
  std::optional<QString> _current_pain_point;  // window-wide, set only by the pain-point check

  // The customer list's filter tab: "all", "pin", "todo" or "coop".
  QString current_filter_tab = QStringLiteral("all");
  // The mode switch: the mode last entered (0 customer, else intel) and the customer that
  // was open when intel mode was entered.
  int _active_mode_id = 0;
  CustomerId _last_active_cid = NO_CUSTOMER;

  // The work the close stops and waits for; the current registry while the window lives.
  StopRegistry stoppable;
  // A thread the window started: kept in `list` (if any) and stopped at close.
  void hold_thread(QList<WorkerRef>* list, const WorkerRef& w);
  // Pooled jobs of other windows, by name (`shut_down(ms)` cancels them and returns true
  // once none is left).
  void hold_jobs(const QString& name, const std::function<bool(int)>& shut_down);
  // The schedule check's thread (the close reads it then).
  WorkerRef _check_worker;

  // The radar item the follow-up banner last showed (a daily_intel id), 0 for none.
  qint64 _current_intel_id = 0;
};

inline WindowState::WindowState() {
  const auto threads = [](const QList<WorkerRef>& list) {
    QList<QPointer<QThread>> out;
    for (const WorkerRef& w : list) out << w.thread;
    return out;
  };
  pipeline_threads = [this, threads] { return threads(pipeline_workers) + answer_pipeline_workers; };
  ai_threads = [this, threads] { return threads(ai_workers) + answer_ai_workers; };
  StopRegistry::set_current(&stoppable);
}

inline void WindowState::hold_thread(QList<WorkerRef>* list, const WorkerRef& w) {
  QThread* t = w.thread.data();
  if (!t) return;
  if (list) *list << w;
  const QString n = t->objectName();
  stoppable.add_thread(n.isEmpty() ? QString::fromLatin1(t->metaObject()->className()) : n, t, w.stop);
}

inline void WindowState::hold_jobs(const QString& name, const std::function<bool(int)>& shut_down) {
  if (!shut_down) return;
  stoppable.add(
      name, [shut_down] { shut_down(0); },
      [shut_down](QDeadlineTimer deadline) {
        return shut_down(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
      });
}

}  // namespace vm
