#pragma once
// The sales-material library window: a free-standing window beside the main window with a
// search box, refresh and upload buttons, three tabs sharing one tree ("我的素材", "每日情报",
// "我的收藏") and one detail view, and a bottom bar with a progress bar and a status line.
// Closing it only hides it; the main window sets the dynamic property `_force_close`
// before it closes the window for good.
#include <QDialog>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ammo/ammo_resolve.h"
#include "ammo/ammo_storer.h"
#include "ammo/ammo_window_ops.h"
#include "ammo/source_model.h"
#include "ammo/source_removal.h"
#include "ammo/upload_plan.h"
#include "core/config_store.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QThreadPool;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QThread;

namespace vm {

class AmmoWorker;

class AmmoWindow : public QDialog {
  Q_OBJECT
 public:
  // `parent_ref` is held as a plain reference, not as Qt parent: the window is top-level.
  explicit AmmoWindow(QWidget* parent_ref = nullptr, AmmoWindowOps ops = {});
  // Stops the checks of an upload; running readers end on their own. The tree's signals
  // stop reaching the window here.
  ~AmmoWindow() override;

  QPointer<QWidget> _parent_ref;
  AmmoWindowOps ops;

  // Widgets, built once by _build_ui.
  QLineEdit* search_src = nullptr;
  QPushButton* btn_refresh = nullptr;
  QPushButton* btn_upload_side = nullptr;
  QPushButton* btn_tab_my = nullptr;
  QPushButton* btn_tab_daily = nullptr;
  QPushButton* btn_tab_fav = nullptr;
  QString current_ammo_tab;  // "my", "daily" or "fav"
  QSplitter* splitter = nullptr;
  QTreeWidget* list_src = nullptr;
  QTextBrowser* lbl_detail = nullptr;
  QPushButton* btn_distribute = nullptr;
  QProgressBar* prog_bar = nullptr;
  QLabel* lbl_status = nullptr;

  // The source list behind the tree's rows (indices valid until the next redraw) and the
  // fold state of its nodes, kept for the window's life.
  QList<SourceEntry> _src_paths;
  SourceStatusMap _src_status;
  SourceStatusMap _src_fail_reason;
  QHash<QString, bool> _src_tree_state;
  // The intel item last shown in the detail view.
  std::optional<qint64> _current_viewing_intel_id;

  void _build_ui();
  void _switch_ammo_tab(const QString& tab_key);
  QString _row_source_title(QTreeWidgetItem* item) const;
  // Redraws the my-material tree; `select_title` empty keeps the open material.
  void _restore_sources_from_lib(const QString& select_title = {});
  // Paints the row of entry `idx` from its entry, status and reason.
  void _update_src_item_display(int idx);
  // `ex_key` empty: the working exhibition.
  void _display_blocks(const ojson& lib, const ojson& source, const QString& ex_key = {});
  void _show_empty_guide();

  // The right click on the tree (ammo_window_actions.cpp): an intel row gets its star
  // menu; one material is offered to be decomposed again, filed under the working
  // exhibition or deleted, several to be deleted together.
  void _on_src_context_menu(const QPoint& pos);
  void _move_source_to_current(int idx);
  void _on_retry_source(int idx);
  // Both ask first; what follows works on the entries read before the question, while
  // the queue's reports wait for the answer.
  void _delete_source(int idx);
  void _delete_source_batch(const QList<int>& idxs);
  // The deletions' steps: the library (on the copy a library change edits), the usage
  // rows of the removed blocks (in the transaction that stores the library, logged when
  // they cannot go), the main window's list and banner, the files.
  RemovedMaterials _clean_lib_sources_and_blocks(ojson& lib, const QList<SourceEntry>& valid);
  static void _delete_db_usage_records(DbConnection& conn, const QStringList& all_deleted_bids);
  void _notify_parent_to_refresh_ui();
  // After any library change: the main window's list for its open customer, which shows
  // the working exhibition's facts. The customer redrawn; none when there is none or the
  // redraw failed (logged).
  std::optional<qint64> _refresh_customer_ammo_list();
  void _delete_physical_files(const QList<SourceEntry>& valid);

  // The intel tabs (ammo_window_intel.cpp): rows of the daily and favourites tabs, the
  // star menu of a row and its flip.
  void _load_daily_intel();
  void _load_fav_intel();
  // `tags` and `intel_date` empty: none stored.
  void _add_intel_list_item(qint64 r_id, const QString& content, const QString& tags,
                            const QString& intel_date = QString());
  void _show_intel_item_menu(const QPoint& pos, qint64 r_id);
  void _toggle_intel_star(qint64 r_id);
  // An item's texts cleaned for display, and as the detail's HTML.
  std::pair<QString, QString> _clean_intel_data(const QString& content_text, const QString& detail_content,
                                                const QString& source_url) const;
  QString _format_intel_html(const QString& text, const QString& source_url);
  // The manual distribution of the item on view: a pooled job per click; its result
  // and the button's restore come back to the GUI thread.
  void _on_distribute_btn_clicked();
  void _restore_distribute_btn();
  void _show_ui_result(bool failed, int match_count);

  // The decomposition queue: waiting jobs oldest first, the live workers (each deleted
  // after its finished) and the batch the progress bar shows. A job names its material:
  // a stored one cut again by its id, a new upload by its title and path; and the stored
  // cuts its result takes the place of, no others. A job lives until its report comes or
  // the user takes its row away (a deletion, a newer upload of its title): then it is
  // taken out of the queue, or stopped and its report dropped.
  struct Job {
    QString title, path;
    QString id;                 // the stored material cut again; empty for a new upload
    QList<StoredCut> replaces;  // what the stored result takes the place of
    quint64 ticket = 0;         // tells this job from every other one of the window
  };
  QList<Job> _worker_queue;
  // What each upload not stored yet takes the place of, by its file's path: from its merge
  // until it is stored or taken back. A failed upload keeps it for its next cut.
  QHash<QString, QList<StoredCut>> _upload_replaces;
  QList<QPointer<AmmoWorker>> _workers;
  int _batch_total = 0;
  int _batch_done = 0;
  // The batch's outcomes for its summary: stored, failed, and the first failure's reason.
  int _batch_stored = 0;
  int _batch_failed = 0;
  QString _batch_failure;
  QString _last_done_title;
  // Makes the reader of one job (tests hand in scripted readers); unset: the real one.
  std::function<AmmoWorker*(int idx, const QString& path, const QString& title)> make_worker;
  // The file chooser of the upload (tests replace it); unset: the platform's dialog.
  std::function<QStringList(QWidget* parent)> choose_files;

  // The chosen files join the list and the in-flight node; their new indices.
  QList<int> _merge_source_paths(const QStringList& paths);
  // The rows at `rows` (positions in `_src_paths` now) are leaving the list: their jobs go
  // out of the queue, a running one is stopped and its report dropped, and what their
  // uploads were to take the place of is forgotten. That, for a newer upload to inherit.
  QList<StoredCut> take_back_jobs(const QList<int>& rows);
  void _enqueue_source_jobs(const QList<int>& new_indices);
  void _process_next_worker();
  // A worker's reports, for the job it runs; without one the report names its material
  // by title alone.
  void _on_worker_done(int idx, const QString& title, const ojson& blocks, const ojson& buckets = nullptr,
                       const QString& detected_ex = {}, const std::optional<Resolution>& resolution = std::nullopt,
                       const Job* job = nullptr);
  void _on_worker_fail(int idx, const QString& title, const QString& err, const Job* job = nullptr);
  void _refresh_progress_bar();

  // The upload: the file chooser, the refusals, the checks off the GUI thread, the preview.
  void _on_upload_clicked();
  QStringList _reject_internal_uploads(const QStringList& paths);
  QStringList _reject_roster_uploads(const UploadChecks& checks);
  bool _confirm_upload_preview(const UploadPlan& plan);
  // True while the checks of an upload run.
  bool upload_checking() const { return upload_check_ != nullptr; }

 public Q_SLOTS:
  // Reloads the tab on show; other windows invoke it by name.
  void _load_tab_data();
  void _on_refresh_clicked();
  void _on_src_search(const QString& text);
  void _on_tree_toggled(QTreeWidgetItem* item);
  void _on_source_clicked(QTreeWidgetItem* item);

 Q_SIGNALS:
  void switch_exhibition_signal(const QString& exhibition);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _place_beside_parent();
  // A notice over the main window; none without one.
  void notice(const QString& text);
  // A deletion once asked: the library change (nothing more after the warning when it was
  // refused), then the main window, the list and the tree, and the files once the change
  // is stored. The status line then reads `done_text` of the number of entries that went;
  // a save that fails later takes it back. A stored material not found is not deleted,
  // and a warning says so.
  void delete_materials(const QList<SourceEntry>& entries, const std::function<QString(qsizetype gone)>& done_text);
  // The window's list without every row of `entries`' materials, and their jobs taken back.
  void drop_entries(const QList<SourceEntry>& entries);
  // Links leave the view only once an intel page asked for them, and only http or https.
  bool links_on_ = false;
  // The distribution's jobs; made on the first click.
  QThreadPool* dist_pool_ = nullptr;
  // What the search reads of the tree, kept until the tree's items, texts or folds change:
  // each item in walk order with its parent's place, its text folded and its state.
  struct SearchEntry {
    QTreeWidgetItem* item = nullptr;
    QModelIndex parent_index;  // where the view hides the item: its row under this index
    int row_in_parent = 0;
    int parent = -1;
    int children = 0;
    bool row = false;
    bool hidden = false;
    bool expanded = false;
    QString folded;
  };
  std::vector<SearchEntry> search_index_;
  bool search_stale_ = true;
  bool searching_ = false;
  void _index_search_rows();
  // The row of each index, the first in walk order, kept until rows come or go or an
  // index is written.
  QHash<int, QTreeWidgetItem*> row_items_;
  bool row_items_stale_ = true;
  QTreeWidgetItem* row_item(int idx);
  // Marks both of the above stale on the tree's changes; connected on first use.
  void watch_tree();
  bool tree_watched_ = false;

  void _force_render_right(const QString& title);
  void _write_batch_summary();
  // A new batch's counters, and one finished job counted in the batch.
  void start_batch();
  void count_job(bool stored, const QString& failure = {});
  void _on_upload_checked(const UploadChecks& checks);
  int row_of_title(const QString& title) const;
  // Every row of the material at `idx`, in list order; none for an index outside the list.
  QList<int> material_rows(int idx) const;
  // The job joins the queue under a ticket of its own.
  void queue_job(Job job);
  // Whether `job` is the running one and still the user's; its report then ends it.
  bool take_report(const Job& job);
  // The failed upload a stored material's row stands for since a redraw drew that
  // material in the upload's place: its path and what it takes the place of.
  std::optional<std::pair<QString, QList<StoredCut>>> upload_in_place_of(const QString& source_id) const;
  // The entry a job's material has now: the stored material by its id, a new upload by
  // its title and path while it is not stored, else an entry of a cut it replaces (a
  // redraw shows the stored material there); -1 once none is left.
  int row_of_job(const Job& job) const;
  // A thread the main window's close stops and waits for.
  void hand_to_close(QThread* thread, std::function<void()> stop);
  std::optional<Job> running_job_;
  QPointer<AmmoWorker> running_worker_;
  // While the user is asked about the rows (the row menu, a deletion's question), what the
  // queue hands back waits for the answer: a cut that ends behind the box is stored only
  // if its row is still the user's then, so the box acts on what it named. The last
  // question to go hands on what waited, in the order it came.
  class Asking {
   public:
    explicit Asking(AmmoWindow& win);
    ~Asking() { release(); }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
    void release();

   private:
    AmmoWindow* win_;
  };
  // Runs `fn` now, or once no question is up.
  void after_questions(std::function<void()> fn);
  int questions_up_ = 0;
  QList<std::function<void()>> held_;
  bool next_held_ = false;  // the next job's start waits among them
  quint64 tickets_ = 0;
  QPointer<QThread> upload_check_;
  std::shared_ptr<CancelToken> upload_cancel_;
};

}  // namespace vm
