#pragma once
// The customer tree in the window's left column: the project tree (one group per
// product line, rows built when a group is first opened) and the industry tree (one
// root per focus industry and the unclassified root, whose categories and root are filled
// when first opened too), the expansion memory, the clicks
// with their debounce and the highlight of the current customer. The window owns one,
// hands it its tree, its state and the operations the clicks lead to, and forwards its
// method names here. Everything runs in the GUI thread but the trees' reads, which run
// as a pooled job, one at a time.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QVariant>
#include <chrono>
#include <deque>
#include <memory>
#include <unordered_map>
#include <variant>
#include <QFuture>
#include <functional>
#include <future>
#include <optional>

#include "customers/tree_data.h"
#include "records/current_customer.h"

namespace vm {

// What the clicks lead to, operations of the window; empty ones do nothing.
struct CustomerTreeActions {
  std::function<void(const QVariant& cid)> _refresh_all_ui;  // with refresh_tree false
  std::function<void(const QVariant& cid)> select_customer_by_id;
  std::function<void(const QVariant& cid)> _follow_customer_context;
  std::function<void()> _add_project_product_line;
  std::function<void(const QString& industry_name)> _add_matrix_product_line;
  std::function<void()> _open_mode_reclass;
};

class CustomerTreeController : public QObject {
  Q_OBJECT
 public:
  // `filter_tab` and `current_customer_id` are the window's, read at every use.
  CustomerTreeController(QTreeWidget* left_panel, const QString* filter_tab, CustomerId* current_customer_id,
                         QObject* parent = nullptr);

  CustomerTreeActions actions;
  // The text of the search box above the tree (empty hook: no box): the filter of every
  // rebuild asked without one, so a refresh never drops the user's search.
  std::function<QString()> search_text;

  // Connects the tree's clicks and expansions here (for a tree without a window).
  void connect_tree_signals();
  bool alive() const { return !left_panel.isNull(); }
  QString current_filter_tab() const;

  ~CustomerTreeController() override;

  // ---- project tree
  // Asks for a rebuild and returns at once: the rows are read and grouped by a pooled job
  // and drawn here when they arrive (tree_rebuilt); the tree shows the last rows until
  // then. A newer request supersedes one whose rows have not arrived.
  void refresh_customer_tree(const QString& filter_text = {});
  // Draws a build: expansion memory and highlight as they stand now.
  void _apply_customer_tree(ProjectTreeBuild build);
  // The start's first read, begun before the tree exists (the window builds its frame
  // meanwhile) on a pool of its own that the controller takes over: it waits for
  // `tables_ready` (the schema run's end, true when it succeeded) and reads the project
  // tree, or the industry tree by `industry` (the settings the industry tabs will settle);
  // the industry tree is not read from tables that did not open. The first rebuild asked
  // after the controller took it, with the same request, takes its rows instead of
  // reading again; every later read waits for `tables_ready` too.
  struct MatrixReadBasis {
    QStringList focus;
    QString current_exhibition, current_industry;
  };
  using TreeBuild = std::variant<ProjectTreeBuild, IndustryTreeBuild>;
  struct FirstRead;
  static FirstRead begin_first_read(std::shared_future<bool> tables_ready, const QString& filter_tab,
                                    const std::optional<MatrixReadBasis>& industry);
  void adopt_first_read(FirstRead read);
  // The first read is not wanted after all (the industry tree stays empty when the
  // tables did not open): its rows are dropped.
  void drop_first_read();
  // True until the last rebuild asked for is drawn and every open group is filled.
  bool tree_rebuild_pending() const;
  // Waits, at most `wait`, until no read is running; true when none is.
  bool wait_for_jobs(std::chrono::milliseconds wait);
  QSet<QString> _save_tree_expand_state() const;
  void _restore_tree_expand_state(const QSet<QString>& expanded_set);
  // Draws the groups of the lines, as sorted by the build.
  void _render_customer_tree_groups(const QStringList& target_lines, GroupMap groups, const QString& current_tab,
                                    const std::optional<QSet<QString>>& expanded_lines = std::nullopt,
                                    bool search_mode = false);
  void _add_customer_children(QTreeWidgetItem* group, const QList<GroupEntry>& customers, const QString& current_tab);
  static QString _line_name_from_item(const QTreeWidgetItem* item);
  void _on_tree_item_expanded(QTreeWidgetItem* item);

  // ---- clicks and highlight
  void on_customer_clicked(QTreeWidgetItem* item, int column = 0);
  void _execute_pending_click();
  void _highlight_current_customer_in_tree();

  // ---- industry tree
  // Asks for the industry tree and returns at once, as refresh_customer_tree does: the
  // focus industries are settled here (the first two of the dictionary when none are set),
  // the rows read by the pooled job and drawn when they arrive.
  void _refresh_matrix_tree(const QString& filter_text = {});
  void _apply_matrix_tree(IndustryTreeBuild build);
  void _restore_matrix_focus();

  // The per-rebuild caches of the last project rebuild (missing before the first).
  NameFlagsMap _tree_name_flags;
  GroupMap _tree_groups_cache;
  std::optional<QString> _tree_tab_cache;

  // The debounce of customer clicks.
  QVariant _pending_click_cid;
  QPointer<QTimer> _click_debounce_timer;

  // Keeps the keys held at the tree's last mouse release, which the click that follows reads.
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Tests: called at named points of the drawing ("header", "row", "highlight"); may throw.
  std::function<void(const char* point)> _fault_point;

 Q_SIGNALS:
  // A debounced opening has run.
  void pending_click_done();
  // The rows of the last rebuild asked for are drawn.
  void tree_rebuilt();
  // A drawing is complete, the rows of its open groups made: also the first drawing,
  // which is made even when a newer request already waits to replace it.
  void tree_filled();

 private:
  void fault(const char* point) const {
    if (_fault_point) _fault_point(point);
  }
  bool is_current(const QVariant& data) const;
  std::optional<Qt::KeyboardModifiers> click_keys_;  // of the release the next click comes from
  bool group_holds_current(const QTreeWidgetItem* group) const;
  void select_row(QTreeWidgetItem* row);

  struct TreeRequest {
    QString filter_text;
    QString tab;
    bool industry = false;  // then what the industry tree reads by
    QStringList focus;
    ojson industries;
    QString current_ex, current_ind;
    bool operator==(const TreeRequest&) const = default;
  };
  TreeRequest matrix_request(const QString& filter_text);
  // The filter asked for, else the search box's text.
  QString filter_or_search(const QString& filter_text) const;

 public:
  struct FirstRead {
    std::unique_ptr<QThreadPool> pool;
    QFuture<TreeBuild> rows;
    TreeRequest request;
    std::shared_future<bool> tables_ready;
  };

 private:
  static QFuture<TreeBuild> run_tree_read(QThreadPool* pool, TreeRequest request, std::shared_future<bool> tables_ready,
                                          bool first = false);
  void watch_tree_job(QFuture<TreeBuild> rows);
  void request_tree(TreeRequest request);
  // Clears the tree and draws it again, painting off, with the expansion memory read
  // before; a read that failed, or a drawing that throws, leaves the warning row.
  void redraw(const char* what, const std::optional<QString>& error,
              const std::function<void(const QSet<QString>& expanded)>& draw);
  void start_tree_job(const TreeRequest& request);

  // A group of many rows is filled, and its old rows let go, one slice per turn of the
  // event loop, so that the window answers while tens of thousands of rows are made.
  struct PendingFill {
    enum class Kind { project, category, unclassified };  // which row text the entries get
    QTreeWidgetItem* top = nullptr;    // the group's top-level item (the group, or its root)
    QTreeWidgetItem* group = nullptr;
    QList<GroupEntry> rows;
    qsizetype next = 0;
    QString tab;
    int trailing = 0;        // items kept after the rows (the reclassification line)
    bool selectable = true;  // the current customer's row is selected when it comes
    Kind kind = Kind::project;
  };
  void clear_tree();
  // Adds as many of the rows now as `budget` allows, less the rows added; the rest come
  // in later turns.
  void fill_rows(PendingFill fill, qsizetype& budget);
  void add_rows(const PendingFill& fill, qsizetype to);
  void schedule_slice();
  void _fill_next_slice();
  std::deque<PendingFill> fills_;
  // The industry tree's categories and unclassified root keep their rows here, closed,
  // until they are first opened, or the focus or the highlight looks for the current
  // customer in them: most of a large tree is never opened.
  std::unordered_map<const QTreeWidgetItem*, PendingFill> unfilled_;
  void keep_unfilled(PendingFill fill);
  // Makes the rows of a group still unfilled, as far as `budget` allows now (less the rows
  // made), the rest in later turns; nothing for any other item.
  void fill_unfilled(QTreeWidgetItem* group, qsizetype& budget);
  // Fills a group still unfilled whose rows hold the current customer, at least as far as
  // that customer's row; false when it holds no such row or is filled already.
  bool fill_to_current(QTreeWidgetItem* group);
  // The current customer's row among the group's children, if made.
  QTreeWidgetItem* current_row_in(const QTreeWidgetItem* group) const;
  void delete_doomed_slice();
  QList<QTreeWidgetItem*> doomed_tops_;  // taken out of the tree whole, with their rows
  QList<QTreeWidgetItem*> doomed_rows_;  // taken out of the tree, deleted slice by slice
  qsizetype first_rows_ = 0;             // rows the drawing after clear_tree makes in its turn
  bool seek_current_ = false;            // the current customer's row is still to be made
  bool rebuilt_when_filled_ = false;     // tree_rebuilt waits for the fills
  bool filled_when_filled_ = false;      // tree_filled waits for the fills
  bool drawn_once_ = false;  // or the first read was dropped
  QTimer* slice_timer_ = nullptr;

  QPointer<QTreeWidget> left_panel;
  const QString* filter_tab_;
  CustomerId* current_customer_id_;
  QThreadPool* tree_pool_;  // one read at a time
  bool tree_job_running_ = false;
  std::optional<TreeRequest> tree_queued_;
  std::optional<TreeRequest> first_request_;  // the first read's, until a rebuild is asked
  std::shared_future<bool> tables_ready_;
  quint64 tree_generation_ = 0;
};

}  // namespace vm
