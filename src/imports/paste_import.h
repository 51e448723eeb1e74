#pragma once
// The company-page paste import in the main window: the paste window, the parse of a
// pasted page by one AI question in a pooled job, and the hand-off of its record (the
// questions to the user, the classification in a pooled job, the industry, the stored
// card, opened while the page the paste was made on is still on screen, its lead file and
// the deep-dig worker). GUI thread, except the jobs.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

#include "chat/window_page.h"
#include "imports/paste_card_storage.h"

class QWidget;

namespace vm {

class ChatWindowOps;
class ManualSearchWorker;
struct ChatLiveState;

// The validated paste card: every value trimmed; `final_role` carries the brands.
struct TungeeCard {
  QString new_full_name, legal_person, key_person, main_product, new_phone, new_address, ai_industry, final_role;
};

// What the import uses of the window.
struct PasteImportHost {
  QWidget* window = nullptr;       // parent of the boxes, the dialogs and the paste window
  ChatLiveState* live = nullptr;   // progress texts and the running search workers
  ChatWindowOps* ops = nullptr;    // toasts, boxes, opening a customer, the busy state
  // Receives `_apply_tungee_data(QVariantMap)` by name, queued; none: the controller.
  QPointer<QObject> apply_target;
  // The paste window, made once (none: no paste window).
  std::function<QWidget*(QWidget* window)> make_paste_window;
  // The customer list shows every customer: the search emptied (without a search), the
  // "全部" tab alone selected.
  std::function<void()> reset_customer_list;
  // The composer's "🌐 联网搜索" and "✦ 深度思考" switched on for the coming report.
  std::function<void()> check_report_toggles;
  std::function<void(qint64 cid)> show_live_skeleton;
  // Connects the worker's four signals to the window's slots; then starts it.
  std::function<void(ManualSearchWorker* worker)> connect_worker;
  std::function<void(ManualSearchWorker* worker)> start_worker;  // none: start()
  // The noise strip of a pasted page (none: strip_tungee_ui_noise); may throw.
  std::function<QString(const QString& text)> strip_noise;
  std::function<double()> now;  // seconds since the epoch (none: the system clock)
};

class PasteImport : public QObject {
  Q_OBJECT
 public:
  explicit PasteImport(PasteImportHost host, QObject* parent = nullptr);
  ~PasteImport() override;

  // Shows (or raises) the one paste window.
  void _open_tungee_window();
  // The paste window's text: checked, guarded against a second parse, parsed in a job.
  void _parse_tungee_data(const QString& raw_text);
  std::pair<QString, bool> _resolve_tungee_industry(const QString& ai_industry, const QString& current_ind,
                                                    const QString& final_pl = {}) const;
  std::optional<qint64> _save_tungee_db(const TungeeSave& s) const;

  bool is_parsing() const { return _is_parsing_tungee; }
  bool is_applying() const { return _is_applying_tungee; }
  QString raw_text() const { return _tungee_raw_text; }
  QWidget* paste_window() const { return _tungee_dlg.data(); }

  // At the main window's close: the paste window goes with it.
  void close_paste_window();
  // At close: the running AI questions are cancelled; waits at most `wait_ms` for the
  // jobs. True when none is left.
  bool shut_down(int wait_ms);

 public Q_SLOTS:
  // The record of a parse (invoked by name, queued).
  void _apply_tungee_data(const QVariantMap& data);

 Q_SIGNALS:
  // A parse has ended: with its record handed on, or without one.
  void parse_ended(bool handed_on);
  // A hand-off has ended: with the stored customer's id, or 0 when nothing was stored.
  void apply_ended(qint64 cid);

 private:
  std::optional<TungeeCard> _extract_and_validate(const QVariantMap& data);
  void _on_parse_done(quint64 seq, const std::optional<QVariantMap>& record);
  // `from`: the page on screen when the paste was made.
  void _on_classified(const TungeeCard& card, const QString& current_ex, const QString& current_ind,
                      const QString& final_pl, const QString& final_subline, const WindowPage& from);
  void _finish_apply(const TungeeCard& card, const QString& current_ex, const QString& current_ind,
                     const QString& final_pl, QString final_subline, const WindowPage& from);
  // The page on screen, and whether `from` still is (the window's one rule).
  WindowPage page_on_screen() const;
  bool page_still_on_screen(const WindowPage& from) const;
  void _start_search_worker(const TungeeCard& card, qint64 cid);
  double now() const;

  PasteImportHost host_;
  QPointer<QWidget> _tungee_dlg;
  bool _is_parsing_tungee = false;
  double _tungee_lock_time = 0;
  quint64 parse_seq_ = 0;  // the latest accepted parse; only its result is applied
  // The page on screen when the latest parse was started, until its record is applied.
  std::optional<WindowPage> _paste_page;
  QString _tungee_raw_text;
  bool _is_applying_tungee = false;
  bool _tungee_has_chat = false;
  std::atomic<bool> cancel_{false};
  QThreadPool jobs_;
};

}  // namespace vm
