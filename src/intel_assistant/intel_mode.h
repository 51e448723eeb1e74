#pragma once
// Intel mode of the main window: the intel assistant (questions, the search and its
// watchdog, the answer request and its storage, the conversation pages), its thread
// list with the thread menu, the intel library view with the chip search, and the saves
// of an answer as sales material. GUI thread; the search and the answer run in workers
// that report by queued signals, the material saves in pooled jobs.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "ai/ai_gateway.h"
#include "intel_assistant/intel_answer.h"
#include "intel_assistant/intel_material.h"
#include "intel_assistant/intel_threads.h"

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QThreadPool;
class QWidget;

namespace vm {

class AIWorker;
class AnswerStream;
class ChatView;
class GeneralSearchWorker;
struct AnswerState;
struct ChatLiveState;

// A question the assistant took, as it was asked: its search and its answer act on it,
// whatever has been asked since.
struct IntelQuestion {
  quint64 seq = 0;                // one per question taken
  std::optional<qint64> thread;   // its conversation; none: storing it failed
  QString text;
  std::optional<qint64> ctx_cid;  // the customer open when it was asked
};

// The window's widgets intel mode works with.
struct IntelModeWidgets {
  QWidget* window = nullptr;  // parent of the menu and the dialogs
  QButtonGroup* mode_group = nullptr;
  QPushButton* btn_mode_intel = nullptr;
  QPushButton* btn_search = nullptr;
  QPushButton* btn_think = nullptr;
  QLabel* top_customer_label = nullptr;
  QListWidget* intel_list = nullptr;
  ChatView* chat_area = nullptr;
};

// The window state intel mode shares with the rest of the window.
struct IntelModeState {
  ChatLiveState& live;       // current customer, streaming and progress maps, answer workers
  AnswerState& answers;      // `_general_search_running`
  std::optional<qint64>& _current_intel_history_id;
  std::optional<qint64>& _current_viewing_intel_id;
  std::optional<qint64>& _active_search_history_id;
  QString& _last_body_html;
};

// What intel mode asks of the window.
struct IntelModeHooks {
  std::function<void(int btn_id)> _on_mode_changed;
  std::function<void(qint64 cid)> set_customer;
  std::function<void(const QString& text)> show_toast;
  std::function<void()> _refresh_busy_state;
  std::function<void()> _rerender_with_progress;
  std::function<void(qint64 cid, const QString& msg)> _on_worker_progress;
  // The failure slot of the window's background tasks.
  std::function<void(qint64 cid, const QString& error, QObject* sender)> _on_pipeline_failed;
  std::function<void()> _show_welcome;
  std::function<void()> clear_composer;
  std::function<QString(qint64 cid)> _build_situation_card;
  // The window holds the search worker until it ends (and waits for it at close), and
  // drops the finished ones but `sender`.
  std::function<void(GeneralSearchWorker* worker)> hold_search_worker;
  std::function<void(QObject* sender)> prune_search_workers;
  // Dialogs, replaceable in tests.
  std::function<QAction*(QMenu* menu, const QPoint& at)> exec_menu;
  std::function<std::optional<QString>(const QString& initial)> ask_new_title;  // accepted, stripped text
  std::function<bool()> confirm_delete;
  std::function<void(const QString& title, const QString& text)> info;
  std::function<void(const QString& title, const QString& text)> warning;
  std::function<QString(qint64 intel_id)> intel_detail_html;
  // The tagging call of the AI save (any thread).
  std::function<DsReply(const ojson& messages)> tag_call;
  std::function<QDateTime()> now;  // Beijing time
};

class IntelMode : public QObject {
  Q_OBJECT
 public:
  IntelMode(const IntelModeWidgets& widgets, IntelModeState state, AnswerStream& stream, QObject* parent = nullptr);
  ~IntelMode() override;

  IntelModeHooks hooks;
  QString _general_query;
  QString _last_intel_text;
  std::optional<qint64> _intel_ctx_cid;

  // --- the question
  // `from_composer`: the question is the composer's text, which then leaves the composer
  // (a dig brings its own question and leaves every page's draft alone).
  void _run_general_search(const QString& text, bool skip_search = false, bool from_composer = false);
  IntelIntent _detect_general_search_intent(const QString& text) const;
  IntelQuestionWrite _save_general_search_record(const QString& text, const QString& now_str);
  void _on_general_search_timeout();
  void _on_new_chat_clicked();
  // --- the answer
  // The search of the latest question has ended (or it needs none).
  void _on_general_search_done(int cid, const QString& search_text, const QString& source);
  // The end of an answer of `writer`, which carries its question (none: the latest).
  void _handle_ai_finished_for_intel(const QString& answer, const QString& reasoning, const QString& search_text,
                                     const QObject* writer = nullptr);
  // Stores an answer of the latest question; its thread, or -1.
  qint64 _save_general_intel_to_db(const QString& answer, const QString& reasoning, const QString& search_text = {});
  QString _build_general_intel_html(qint64 history_id);
  // Shows the page of the latest question's conversation while it is the one open.
  void _display_general_intel_if_active(const QString& body_html);
  // --- the thread list and its menu
  void _refresh_intel_list();
  void _on_intel_list_context_menu(const QPoint& pos);
  void _on_intel_search_changed(const QString& text);
  void _on_intel_history_clicked_by_id(qint64 history_id);
  void _show_intel_menu(qint64 h_id, const QPoint& global_pos);
  // --- the library view
  bool _open_intel_library(qint64 intel_id, std::optional<qint64> history_id = std::nullopt);
  qint64 _find_history_for_intel(qint64 intel_id) { return find_history_for_intel(intel_id); }
  void _handle_chip_search(const QString& payload);
  // --- material
  void _action_save_intel(const QString& payload);
  void _handle_gen_intel();
  // Waits for the material saves at most `wait_ms`; false when one still runs.
  bool shut_down(int wait_ms);

  // The watchdog of the search in flight (tests read it).
  QTimer* watchdog() const { return watchdog_; }

 Q_SIGNALS:
  void save_intel_success(const QString& product_line, const QString& dimension);
  // The answer writer of a question was started (tests).
  void writer_started(QObject* writer);

 private Q_SLOTS:
  void on_save_done(int outcome, const QString& product_line, const QString& dimension, const QString& error);

 private:
  bool in_intel_mode() const;
  IntelQuestion latest_question() const;
  // The question a search or a writer works for (none known: the latest).
  IntelQuestion question_of(const QObject* worker) const;
  // Whether `text` in `thread` is still being answered: its search or its writer runs and
  // was not stopped (past the busy guard: a new conversation left it to run on).
  bool latest_running(const std::optional<qint64>& thread, const QString& text) const;
  // Whether `q`'s conversation is the one open.
  bool question_open(const IntelQuestion& q) const;
  // `body` as the page of `q`'s conversation (`page_thread`), while that is open in intel
  // mode and no newer question under way there has its page; true when shown.
  bool display_for(const IntelQuestion& q, const QString& body, std::optional<qint64> page_thread);
  // `page_thread`: the conversation the page is of (0: a question with no stored thread);
  // none for any other page.
  void show_page(const QString& body, std::optional<qint64> page_thread, bool scroll_to_bottom = true);
  void start_search(const IntelQuestion& q);
  void search_ended(QObject* worker);
  void search_done(const IntelQuestion& q, int cid, const QString& search_text, const QString& source);
  // The search or answer of `q` failed: its page shows the failure, else a toast tells it
  // unless it was told already (`told`) or stopped.
  void answer_failed(const IntelQuestion& q, const QString& error, bool told);
  void answer_question(const IntelQuestion& q, int cid, const QString& search_text, const QString& source);
  IntelAnswerStored store_answer(const IntelQuestion& q, const QString& answer, const QString& reasoning,
                                 const QString& search_text);
  void prewritten_reply(qint64 history_id, const QString& text, const QString& now_str);
  void add_entry(qint64 id, const QString& title, bool pinned);
  void toast(const QString& text);
  void start_save(const QString& text, bool ai_labels);

  IntelModeWidgets w_;
  IntelModeState s_;
  AnswerStream& stream_;
  QPointer<QTimer> watchdog_;
  QPointer<QObject> guarded_search_;  // the search the watchdog guards
  quint64 question_seq_ = 0;          // one per accepted question
  quint64 guarded_question_ = 0;      // the question the watchdog guards
  // The searches and writers of the questions, each marked with its question.
  QList<QPointer<QThread>> answering_;
  QList<QPointer<GeneralSearchWorker>> searches_;
  QListWidgetItem* _no_result_item = nullptr;
  QThreadPool* pool_ = nullptr;
};

}  // namespace vm

Q_DECLARE_METATYPE(vm::IntelQuestion)
