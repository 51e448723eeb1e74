#include "customers/customer_tree_controller.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <variant>
#include <unordered_map>

#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/timings.h"
#include "core/ui_safe.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "exhibitions/dictionaries.h"
#include "records/customer_rules.h"

namespace vm {

namespace {

const QString kPlaceholder = QStringLiteral("__PH__");
const QString kAddProject = QStringLiteral("ADD_PL_PROJECT");
const QString kAddPrefix = QStringLiteral("ADD_PL_");
const QString kReclass = QStringLiteral("RECLASS_MODE");
const QString kAddLineText = QStringLiteral("➕ 添加自定义产品线");
const QString kOpen = QStringLiteral("▼  ");
const QString kClosed = QStringLiteral("▶  ");
constexpr int kLoadedRole = Qt::UserRole + 2;
using TreeBuild = CustomerTreeController::TreeBuild;

// Rows made, or deleted, in one turn of the event loop.
constexpr qsizetype kRowSlice = 4000;

QFont tree_font(int points, QFont::Weight weight) { return QFont(QStringLiteral("Microsoft YaHei"), points, weight); }
QBrush theme_brush(const char* key) { return QBrush(QColor(T()[QString::fromLatin1(key)])); }

// Status colour brushes, made once per status and call site.
class StatusBrushes {
 public:
  const QBrush& of(const QString& status) {
    auto it = cache_.find(status);
    if (it == cache_.end()) it = cache_.emplace(status, QBrush(QColor(status_color(status)))).first;
    return it->second;
  }

 private:
  std::unordered_map<QString, QBrush, TextHash> cache_;
};

QTreeWidgetItem* text_item(const QString& text) { return new QTreeWidgetItem(QStringList{text}); }

// A customer's row carries its id; only headers and categories hold an expansion state
// worth keeping, and a group of thousands of rows is not to be read title by title.
bool holds_id(const QVariant& data) {
  const int t = data.typeId();
  return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::ULongLong || t == QMetaType::UInt;
}
bool is_customer_row(const QTreeWidgetItem* it) { return holds_id(it->data(0, Qt::UserRole)); }
// A top-level item whose first child is a customer's row (a project group, the
// unclassified root) holds rows only, and at most the reclassification line after them:
// none of its children is a group whose state is kept.
bool holds_rows(const QTreeWidgetItem* top) { return top->childCount() > 0 && is_customer_row(top->child(0)); }

void no_drag(QTreeWidgetItem* it) { it->setFlags(it->flags() & ~Qt::ItemIsDragEnabled); }

// Painting off for the life of the guard, back on at every way out.
class PaintingOff {
 public:
  explicit PaintingOff(QTreeWidget* t) : tree_(t) { tree_->setUpdatesEnabled(false); }
  ~PaintingOff() {
    if (tree_) tree_->setUpdatesEnabled(true);
  }
  PaintingOff(const PaintingOff&) = delete;
  PaintingOff& operator=(const PaintingOff&) = delete;

 private:
  QPointer<QTreeWidget> tree_;
};

// Page cache of the tree's reading connection, in KiB: room for the customers table of a
// large working folder (it grows only as far as pages are read).
constexpr int kTreeReadCacheKib = 131072;

// Adds the rows made so far, also when the making stops with an error.
class ChildBatch {
 public:
  // The rows go before the last `trailing` children of the parent.
  explicit ChildBatch(QTreeWidgetItem* parent, int trailing = 0) : parent_(parent), trailing_(trailing) {}
  ~ChildBatch() { flush(); }
  void add(QTreeWidgetItem* it) { items_.append(it); }
  void flush() {
    if (!items_.isEmpty()) parent_->insertChildren(parent_->childCount() - trailing_, items_);
    items_.clear();
  }

 private:
  QTreeWidgetItem* parent_;
  int trailing_;
  QList<QTreeWidgetItem*> items_;
};

bool empty_click_value(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return true;
  if (v.typeId() == QMetaType::QString) return v.toString().isEmpty();
  bool ok = false;
  const qlonglong n = v.toLongLong(&ok);
  return ok && n == 0;
}

}  // namespace

CustomerTreeController::CustomerTreeController(QTreeWidget* tree, const QString* filter_tab,
                                               CustomerId* current_customer_id, QObject* parent)
    : QObject(parent),
      left_panel(tree),
      filter_tab_(filter_tab),
      current_customer_id_(current_customer_id),
      tree_pool_(new QThreadPool()) {
  tree_pool_->setMaxThreadCount(1);
  tree_pool_->setExpiryTimeout(-1);  // its connection is closed when the pool ends
  if (tree) tree->viewport()->installEventFilter(this);
}

bool CustomerTreeController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && left_panel && watched == left_panel->viewport())
    click_keys_ = static_cast<QMouseEvent*>(event)->modifiers();
  return QObject::eventFilter(watched, event);
}

CustomerTreeController::~CustomerTreeController() {
  qDeleteAll(doomed_rows_);
  qDeleteAll(doomed_tops_);
  if (wait_for_jobs(timings().window_close_wait)) {
    delete tree_pool_;
    return;
  }
  // A read still running keeps its pool; it writes into nothing of ours.
  log_line(QStringLiteral("[退出] 客户列表读取未在时限内结束"));
}

void CustomerTreeController::connect_tree_signals() {
  connect(left_panel, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it, int col) { on_customer_clicked(it, col); });
  connect(left_panel, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* it) { _on_tree_item_expanded(it); });
}

QString CustomerTreeController::current_filter_tab() const {
  return filter_tab_ ? *filter_tab_ : TAB_ALL;
}

// The row becomes the current one. A row the user picked among others (Ctrl or Shift)
// keeps the others picked; any other row becomes the one selected row. The selection is
// stated, never left to setCurrentItem, which would read the keys held right now under
// the tree's extended selection: Ctrl (still down after the field editor's Ctrl+Enter)
// would toggle the row off, Shift select a range.
void CustomerTreeController::select_row(QTreeWidgetItem* row) {
  if (row->isSelected()) {
    left_panel->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    return;
  }
  left_panel->setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool CustomerTreeController::group_holds_current(const QTreeWidgetItem* group) const {
  const qint64 cid = current_customer_id_ && *current_customer_id_ ? **current_customer_id_ : 0;
  const QList<GroupEntry> rows = _tree_groups_cache.value(_line_name_from_item(group));
  return std::any_of(rows.cbegin(), rows.cend(), [cid](const GroupEntry& e) { return e.cid == cid; });
}

bool CustomerTreeController::is_current(const QVariant& data) const {
  if (!current_customer_id_ || !*current_customer_id_) return false;
  return holds_id(data) && data.toLongLong() == **current_customer_id_;
}

// ---------------------------------------------------------------- project tree

QString CustomerTreeController::filter_or_search(const QString& filter_text) const {
  if (!filter_text.isEmpty() || !search_text) return filter_text;
  return py_strip(search_text());
}

void CustomerTreeController::refresh_customer_tree(const QString& filter_text) {
  TreeRequest request;
  request.filter_text = filter_or_search(filter_text);
  request.tab = current_filter_tab();
  request_tree(std::move(request));
}

CustomerTreeController::FirstRead CustomerTreeController::begin_first_read(std::shared_future<bool> tables_ready,
                                                                           const QString& filter_tab,
                                                                           const std::optional<MatrixReadBasis>& industry) {
  FirstRead read;
  read.request.tab = filter_tab;
  if (industry) {
    read.request.industry = true;
    read.request.industries = matrix_industries();
    read.request.focus = industry->focus;
    read.request.current_ex = industry->current_exhibition;
    read.request.current_ind = industry->current_industry;
  }
  read.pool = std::make_unique<QThreadPool>();
  read.pool->setMaxThreadCount(1);
  read.pool->setExpiryTimeout(-1);
  read.tables_ready = tables_ready;
  read.rows = run_tree_read(read.pool.get(), read.request, std::move(tables_ready), true);
  return read;
}

void CustomerTreeController::adopt_first_read(FirstRead read) {
  if (tree_job_running_ || !read.pool) return;
  tables_ready_ = std::move(read.tables_ready);
  // The controller's own pool has run nothing yet: the first read's, with the connection
  // it opened, takes its place.
  delete tree_pool_;
  tree_pool_ = read.pool.release();
  ++tree_generation_;
  watch_tree_job(std::move(read.rows));
  first_request_ = std::move(read.request);
}

void CustomerTreeController::drop_first_read() {
  if (drawn_once_) return;
  first_request_.reset();
  drawn_once_ = true;
  ++tree_generation_;
}

void CustomerTreeController::request_tree(TreeRequest request) {
  if (first_request_) {
    const bool same = request == *first_request_;
    first_request_.reset();
    if (same) return;  // the first read, running or drawn, is this rebuild's
  }
  ++tree_generation_;
  if (tree_job_running_) {
    tree_queued_ = std::move(request);  // the running read is superseded: its rows are dropped
    return;
  }
  start_tree_job(request);
}

void CustomerTreeController::start_tree_job(const TreeRequest& request) {
  watch_tree_job(run_tree_read(tree_pool_, request, tables_ready_));
}

void CustomerTreeController::watch_tree_job(QFuture<TreeBuild> rows) {
  tree_job_running_ = true;
  const quint64 generation = tree_generation_;
  auto* watcher = new QFutureWatcher<TreeBuild>(this);
  connect(watcher, &QFutureWatcher<TreeBuild>::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    tree_job_running_ = false;
    // Until the tree is first drawn, a read's rows are drawn even when a newer request
    // waits (at start the radar's refresh comes while the first read runs): rows one read
    // old are better than an empty list.
    if (generation == tree_generation_ || !drawn_once_) {
      drawn_once_ = true;
      TreeBuild build = watcher->result();
      if (auto* project = std::get_if<ProjectTreeBuild>(&build))
        _apply_customer_tree(std::move(*project));
      else
        _apply_matrix_tree(std::get<IndustryTreeBuild>(std::move(build)));
      const bool last = generation == tree_generation_;
      if (fills_.empty()) {
        Q_EMIT tree_filled();
        if (last) Q_EMIT tree_rebuilt();
      } else {
        filled_when_filled_ = true;
        rebuilt_when_filled_ = last;
      }
    }
    if (tree_queued_) {
      const TreeRequest next = *tree_queued_;
      tree_queued_.reset();
      start_tree_job(next);
    }
  });
  watcher->setFuture(std::move(rows));
}

// The pool's one thread keeps its connection (and its page cache) from read to read:
// opening a keyed connection costs more than a read of thousands of customers, and a
// cache that holds the customers spares decrypting them again at every rebuild.
QFuture<TreeBuild> CustomerTreeController::run_tree_read(QThreadPool* pool, TreeRequest request,
                                                         std::shared_future<bool> tables_ready, bool first) {
  return QtConcurrent::run(pool, [request = std::move(request), tables_ready = std::move(tables_ready), first] {
    bool tables_ok = true;
    if (tables_ready.valid()) {
      try {
        tables_ok = tables_ready.get();
      } catch (const std::exception&) {
        tables_ok = false;
      }
    }
    // The window does not draw the industry tree without its tables: nothing to read.
    if (first && request.industry && !tables_ok) return TreeBuild(IndustryTreeBuild{});
    try {
      PooledConnectionPtr conn = get_connection();
      conn->execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kTreeReadCacheKib));
      conn->close();
    } catch (const std::exception&) {
      // The read below reports a connection that cannot be had.
    }
    if (request.industry)
      return TreeBuild(build_industry_tree(request.focus, request.industries, request.filter_text, request.tab,
                                           request.current_ex, request.current_ind));
    return TreeBuild(build_project_tree(request.filter_text, request.tab));
  });
}

bool CustomerTreeController::tree_rebuild_pending() const {
  return tree_job_running_ || tree_queued_.has_value() || !fills_.empty();
}

void CustomerTreeController::clear_tree() {
  // The rows of groups never opened are let go on another thread, as the project
  // tree's last rows are: a hundred thousand of them cost the GUI thread tens of
  // milliseconds.
  if (!unfilled_.empty()) {
    auto last = std::make_shared<std::unordered_map<const QTreeWidgetItem*, PendingFill>>(std::move(unfilled_));
    unfilled_.clear();
    QThreadPool::globalInstance()->start([last = std::move(last)]() mutable { last.reset(); });
  }
  fills_.clear();
  seek_current_ = false;
  rebuilt_when_filled_ = false;  // the drawing it waited for is gone
  filled_when_filled_ = false;
  // Clearing deletes every row at once (about a microsecond a row). A tree with a large
  // group, or an industry root with its categories, is taken out whole, in one step
  // (taking rows out one by one costs more than deleting them), and deleted later, in
  // slices.
  bool large = false;
  for (int i = 0; i < left_panel->topLevelItemCount() && !large; ++i) {
    const QTreeWidgetItem* top = left_panel->topLevelItem(i);
    large = top->childCount() > kRowSlice;
    for (int j = 0; j < top->childCount() && !large; ++j) large = top->child(j)->childCount() > 0;
  }
  if (large) doomed_tops_ += left_panel->invisibleRootItem()->takeChildren();
  // Taking a large tree out costs the turn about as much as making a slice of rows: the
  // drawing in the same turn makes fewer of them.
  first_rows_ = large ? kRowSlice / 4 : kRowSlice;
  left_panel->clear();
  if (!doomed_tops_.isEmpty()) schedule_slice();
}

void CustomerTreeController::delete_doomed_slice() {
  if (doomed_rows_.isEmpty() && !doomed_tops_.isEmpty()) {
    // Out of the tree, a root gives up its rows without the model's bookkeeping.
    QTreeWidgetItem* top = doomed_tops_.takeLast();
    for (int j = 0; j < top->childCount(); ++j)
      if (top->child(j)->childCount() > 0) doomed_rows_ += top->child(j)->takeChildren();
    doomed_rows_ += top->takeChildren();
    delete top;
  }
  // While rows are still being made, the turn that makes them deletes fewer.
  const qsizetype n = std::min(doomed_rows_.size(), fills_.empty() ? kRowSlice : kRowSlice / 4);
  for (qsizetype i = doomed_rows_.size() - n; i < doomed_rows_.size(); ++i) delete doomed_rows_[i];
  doomed_rows_.resize(doomed_rows_.size() - n);
}

void CustomerTreeController::schedule_slice() {
  if (!slice_timer_) {
    slice_timer_ = new QTimer(this);
    slice_timer_->setSingleShot(true);
    slice_timer_->setInterval(0);
    connect(slice_timer_, &QTimer::timeout, this, &CustomerTreeController::_fill_next_slice);
  }
  slice_timer_->start();
}

void CustomerTreeController::fill_rows(PendingFill fill, qsizetype& budget) {
  std::erase_if(fills_, [&fill](const PendingFill& f) { return f.group == fill.group; });
  fill.next = 0;
  const qsizetype first = std::min(fill.rows.size(), budget);
  add_rows(fill, first);
  budget -= first;
  if (first == fill.rows.size()) return;
  fill.next = first;
  fills_.push_back(std::move(fill));
  schedule_slice();
}

void CustomerTreeController::_fill_next_slice() {
  delete_doomed_slice();
  while (!fills_.empty() && left_panel) {
    PendingFill& f = fills_.front();
    if (left_panel->indexOfTopLevelItem(f.top) < 0 || (f.group != f.top && f.top->indexOfChild(f.group) < 0)) {
      fills_.pop_front();  // its group is gone
      continue;
    }
    const qsizetype to = std::min(f.rows.size(), f.next + kRowSlice);
    const int first_new = f.group->childCount() - f.trailing;
    try {
      add_rows(f, to);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[懒加载展开失败] ") + error_text(e));
      fills_.pop_front();
      break;
    }
    if (seek_current_ && f.selectable) {
      for (int j = first_new; j < f.group->childCount() - f.trailing; ++j) {
        QTreeWidgetItem* ch = f.group->child(j);
        if (!is_current(ch->data(0, Qt::UserRole))) continue;
        seek_current_ = false;
        for (QTreeWidgetItem* up = f.group; up; up = up->parent()) {
          up->setExpanded(true);
          up->setText(0, opened_arrow(up->text(0)));
        }
        select_row(ch);
        break;
      }
    }
    f.next = to;
    if (to == f.rows.size()) fills_.pop_front();
    break;
  }
  if (!fills_.empty() || !doomed_rows_.isEmpty() || !doomed_tops_.isEmpty()) schedule_slice();
  if (fills_.empty()) {
    seek_current_ = false;
    if (filled_when_filled_) {
      filled_when_filled_ = false;
      Q_EMIT tree_filled();
    }
    if (rebuilt_when_filled_) {
      rebuilt_when_filled_ = false;
      Q_EMIT tree_rebuilt();
    }
  }
}

bool CustomerTreeController::wait_for_jobs(std::chrono::milliseconds wait) {
  return tree_pool_->waitForDone(static_cast<int>(wait.count()));
}

void CustomerTreeController::redraw(const char* what, const std::optional<QString>& error,
                                    const std::function<void(const QSet<QString>& expanded)>& draw) {
  if (!left_panel) return;
  const QSet<QString> expanded = _save_tree_expand_state();
  PaintingOff off(left_panel);
  try {
    clear_tree();
    if (error) throw std::runtime_error(error->toStdString());
    draw(expanded);
  } catch (const std::exception& e) {
    log_error_detail(QString::fromLatin1(what) + QStringLiteral(": ") + error_text(e));
    log_line(QStringLiteral("[左树渲染灾难性拦截] ") + error_text(e));
    if (left_panel) left_panel->addTopLevelItem(text_item(QStringLiteral("⚠️ 数据异常，请刷新")));
  }
}

void CustomerTreeController::_apply_customer_tree(ProjectTreeBuild build) {
  redraw("refresh_customer_tree", build.error, [this, &build](const QSet<QString>& expanded) {
    if (build.no_match) {
      QTreeWidgetItem* hint = text_item(QStringLiteral("🔍 未找到匹配的客户"));
      hint->setForeground(0, theme_brush("text_light"));
      hint->setFlags(Qt::NoItemFlags);
      left_panel->addTopLevelItem(hint);
      return;
    }
    // The last rows are let go on another thread: freeing a hundred thousand of them
    // costs the GUI thread tens of milliseconds, and the next read need not wait for it.
    auto last = std::make_shared<std::pair<GroupMap, NameFlagsMap>>(std::move(_tree_groups_cache),
                                                                    std::move(_tree_name_flags));
    QThreadPool::globalInstance()->start([last = std::move(last)]() mutable { last.reset(); });
    _tree_name_flags = std::move(build.flags);
    _render_customer_tree_groups(build.lines, std::move(build.groups), build.tab, expanded, !build.filter_text.isEmpty());
    _restore_tree_expand_state(expanded);
    _highlight_current_customer_in_tree();
  });
}

QSet<QString> CustomerTreeController::_save_tree_expand_state() const {
  QSet<QString> out;
  if (!left_panel) return out;
  // Asked through the model's indexes: an item's own isExpanded looks for its row in
  // its parent's children, which for fresh rows is a linear search each.
  const QAbstractItemModel* model = left_panel->model();
  for (int i = 0; i < left_panel->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* top = left_panel->topLevelItem(i);
    const QModelIndex top_index = model->index(i, 0);
    if (left_panel->isExpanded(top_index)) out.insert(clean_top_title(top->text(0)));
    if (holds_rows(top)) continue;
    for (int j = 0; j < top->childCount(); ++j) {
      // Whether it is open is asked first: reading a row's data costs more.
      if (!left_panel->isExpanded(model->index(j, 0, top_index))) continue;
      const QTreeWidgetItem* ch = top->child(j);
      if (!is_customer_row(ch)) out.insert(clean_child_title(ch->text(0)));
    }
  }
  return out;
}

void CustomerTreeController::_restore_tree_expand_state(const QSet<QString>& expanded_set) {
  if (expanded_set.isEmpty() || !left_panel) return;
  // The groups opened again are filled here, before they open (the opening would fill
  // each with a slice of its own); the rows the drawing's turn has no room for come in
  // later turns.
  qsizetype budget = first_rows_;
  for (int i = 0; i < left_panel->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = left_panel->topLevelItem(i);
    if (expanded_set.contains(clean_top_title(top->text(0)))) {
      fill_unfilled(top, budget);
      top->setExpanded(true);
      top->setText(0, opened_arrow(top->text(0)));
    }
    if (holds_rows(top)) continue;
    for (int j = 0; j < top->childCount(); ++j) {
      QTreeWidgetItem* ch = top->child(j);
      if (is_customer_row(ch) || !expanded_set.contains(clean_child_title(ch->text(0)))) continue;
      fill_unfilled(ch, budget);
      ch->setExpanded(true);
      ch->setText(0, opened_arrow(ch->text(0)));
      top->setExpanded(true);
    }
  }
}

void CustomerTreeController::keep_unfilled(PendingFill fill) {
  // Closed and without children, the group still shows that it can be opened.
  fill.group->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  QTreeWidgetItem* group = fill.group;
  unfilled_.insert_or_assign(group, std::move(fill));
}

void CustomerTreeController::fill_unfilled(QTreeWidgetItem* group, qsizetype& budget) {
  auto node = unfilled_.extract(group);
  if (node.empty()) return;
  group->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  fill_rows(std::move(node.mapped()), budget);
}

bool CustomerTreeController::fill_to_current(QTreeWidgetItem* group) {
  const auto it = unfilled_.find(group);
  if (it == unfilled_.end() || !current_customer_id_ || !*current_customer_id_) return false;
  const qint64 cid = **current_customer_id_;
  const QList<GroupEntry>& rows = it->second.rows;
  const auto at = std::find_if(rows.cbegin(), rows.cend(), [cid](const GroupEntry& e) { return e.cid == cid; });
  if (at == rows.cend()) return false;
  qsizetype budget = std::max(kRowSlice, qsizetype(at - rows.cbegin()) + 1);
  fill_unfilled(group, budget);
  return true;
}

QTreeWidgetItem* CustomerTreeController::current_row_in(const QTreeWidgetItem* group) const {
  for (int k = 0; k < group->childCount(); ++k)
    if (is_current(group->child(k)->data(0, Qt::UserRole))) return group->child(k);
  return nullptr;
}

void CustomerTreeController::_render_customer_tree_groups(const QStringList& target_lines, GroupMap groups,
                                                          const QString& current_tab,
                                                          const std::optional<QSet<QString>>& expanded_lines,
                                                          bool search_mode) {
  _tree_groups_cache = std::move(groups);
  _tree_tab_cache = current_tab;
  const QSet<QString> open = expanded_lines.value_or(QSet<QString>());
  const bool all_tab = current_tab == TAB_ALL;
  for (const QString& title : target_lines) {
    QList<GroupEntry> missing;
    QList<GroupEntry>& list = _tree_groups_cache.contains(title) ? _tree_groups_cache[title] : missing;
    if (!all_tab && list.isEmpty()) continue;
    int unread = 0;
    for (const GroupEntry& e : std::as_const(list)) unread += e.intel_cnt;
    QTreeWidgetItem* header = text_item(group_header_text(title, int(list.size()), unread));
    header->setFont(0, tree_font(10, QFont::Bold));
    header->setForeground(0, theme_brush("text_gray"));
    header->setBackground(0, theme_brush("bg_main"));
    no_drag(header);
    left_panel->addTopLevelItem(header);
    fault("header");
    if (search_mode || open.contains(title)) {
      _add_customer_children(header, list, current_tab);
      header->setExpanded(true);
    } else {
      QTreeWidgetItem* ph = text_item(QStringLiteral("点击展开…"));
      ph->setForeground(0, theme_brush("text_light"));
      ph->setData(0, Qt::UserRole, kPlaceholder);
      ph->setFlags(ph->flags() & ~Qt::ItemIsSelectable);
      header->addChild(ph);
      header->setExpanded(false);
    }
  }
  if (all_tab) {
    QTreeWidgetItem* add = text_item(kAddLineText);
    add->setFont(0, tree_font(10, QFont::Normal));
    add->setForeground(0, theme_brush("primary"));
    add->setData(0, Qt::UserRole, kAddProject);
    no_drag(add);
    left_panel->addTopLevelItem(add);
  }
}

void CustomerTreeController::_add_customer_children(QTreeWidgetItem* group, const QList<GroupEntry>& customers,
                                                    const QString& current_tab) {
  for (int i = group->childCount() - 1; i >= 0; --i) delete group->takeChild(i);
  PendingFill fill;
  fill.top = group;
  fill.group = group;
  fill.rows = customers;  // sorted as drawn by the read
  fill.tab = current_tab;
  qsizetype budget = kRowSlice;
  fill_rows(std::move(fill), budget);
  group->setData(0, kLoadedRole, 1);
}

void CustomerTreeController::add_rows(const PendingFill& fill, qsizetype to) {
  StatusBrushes brushes;
  const QFont bold = tree_font(10, QFont::Bold);
  const QString& current_tab = fill.tab;
  const auto text_of = [&](const GroupEntry& e) {
    switch (fill.kind) {
      case PendingFill::Kind::category:
        return category_row_text(CategoryEntry{e.cid, e.name, e.company, e.status, e.is_pinned, e.intel_cnt},
                                 current_tab);
      case PendingFill::Kind::unclassified:
        return orphan_row_text(IndustryRow{e.cid, e.name, e.company, {}, e.status, 0, {}, {}});
      case PendingFill::Kind::project: break;
    }
    return customer_row_text(e, _tree_name_flags, current_tab);
  };
  {
    ChildBatch batch(fill.group, fill.trailing);
    for (qsizetype i = fill.next; i < to; ++i) {
      const GroupEntry& e = fill.rows[i];
      const QString text = text_of(e);
      if (text.isEmpty()) continue;
      fault("row");
      QTreeWidgetItem* row = text_item(text);
      row->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(e.cid));
      row->setForeground(0, brushes.of(e.status));
      if (e.is_pinned) row->setFont(0, bold);
      batch.add(row);
    }
  }
}

QString CustomerTreeController::_line_name_from_item(const QTreeWidgetItem* item) { return clean_top_title(item->text(0)); }

void CustomerTreeController::_on_tree_item_expanded(QTreeWidgetItem* item) {
  if (!item) return;
  try {
    qsizetype budget = kRowSlice;
    fill_unfilled(item, budget);
    if (item->parent()) return;
    if (view_mode_setting() == INDUSTRY_MODE) {
      item->setText(0, opened_arrow(item->text(0)));
      return;
    }
    if (item->data(0, kLoadedRole).toBool()) return;
    const QString title = _line_name_from_item(item);
    _add_customer_children(item, _tree_groups_cache.value(title), _tree_tab_cache.value_or(TAB_ALL));
    item->setText(0, opened_arrow(item->text(0)));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[懒加载展开失败] ") + error_text(e));
  }
}

// ---------------------------------------------------------------- clicks and highlight

void CustomerTreeController::on_customer_clicked(QTreeWidgetItem* item, int /*column*/) {
  if (!item) return;
  const QVariant data = item->data(0, Qt::UserRole);
  if (data.typeId() == QMetaType::QString) {
    const QString s = data.toString();
    if (s == kAddProject) {
      if (actions._add_project_product_line) actions._add_project_product_line();
      return;
    }
    if (s == kReclass) {
      if (actions._open_mode_reclass) actions._open_mode_reclass();
      return;
    }
    if (s.startsWith(kAddPrefix)) {
      QString name = s;
      name.remove(kAddPrefix);
      if (actions._add_matrix_product_line) actions._add_matrix_product_line(name);
      return;
    }
  } else if (!data.isValid() || data.isNull()) {
    item->setExpanded(!item->isExpanded());
    QString text = item->text(0);
    if (text.startsWith(kClosed) || text.startsWith(kOpen)) text.remove(0, kClosed.size());
    item->setText(0, (item->isExpanded() ? kOpen : kClosed) + text);
    return;
  }
  // A Ctrl-click on a picked row takes it out of the selection: nothing is opened for it.
  const bool unpicked = click_keys_ && (*click_keys_ & Qt::ControlModifier) && !item->isSelected();
  click_keys_.reset();
  if (!unpicked) {
    _pending_click_cid = data;
  } else if (_pending_click_cid == data) {
    _pending_click_cid = QVariant();
  }
  if (!_click_debounce_timer) {
    _click_debounce_timer = new QTimer(this);
    _click_debounce_timer->setSingleShot(true);
    connect(_click_debounce_timer, &QTimer::timeout, this, &CustomerTreeController::_execute_pending_click);
  }
  _click_debounce_timer->start(timings().tree_click_debounce);
}

void CustomerTreeController::_execute_pending_click() {
  const QVariant cid = _pending_click_cid;
  if (!empty_click_value(cid)) {
    if (current_customer_id_) set_customer(*current_customer_id_, cid);
    try {
      if (actions._follow_customer_context) actions._follow_customer_context(cid);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[客户上下文跟随] 顶层兜底：") + error_text(e));
    }
    try {
      if (!alive()) throw WidgetDestroyed("widget destroyed");
      if (actions._refresh_all_ui) actions._refresh_all_ui(cid);
      if (!alive()) throw WidgetDestroyed("widget destroyed");
      if (actions.select_customer_by_id) actions.select_customer_by_id(cid);
    } catch (const WidgetDestroyed&) {
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[UI渲染异常拦截] ") + error_text(e));
    }
  }
  Q_EMIT pending_click_done();
}

void CustomerTreeController::_highlight_current_customer_in_tree() {
  if (!current_customer_id_ || !has_customer(*current_customer_id_) || !left_panel) return;
  try {
    fault("highlight");
    QList<QTreeWidgetItem*> pending;
    for (int i = 0; i < left_panel->topLevelItemCount(); ++i) {
      QTreeWidgetItem* top = left_panel->topLevelItem(i);
      for (int j = 0; j < top->childCount(); ++j) {
        QTreeWidgetItem* ch = top->child(j);
        const QVariant d = ch->data(0, Qt::UserRole);
        if (is_current(d)) {
          top->setExpanded(true);
          top->setText(0, opened_arrow(top->text(0)));
          select_row(ch);
          return;
        }
        if (d.typeId() == QMetaType::QString && d.toString() == kPlaceholder) pending.append(top);
      }
      // The unclassified root not opened yet: its rows are made when they hold the customer.
      if (fill_to_current(top)) {
        QTreeWidgetItem* row = current_row_in(top);
        if (!row) continue;
        top->setExpanded(true);
        top->setText(0, opened_arrow(top->text(0)));
        select_row(row);
        return;
      }
    }
    for (QTreeWidgetItem* group : std::as_const(pending)) {
      // Only the first group whose rows hold the customer is filled: filling the groups
      // above it would make thousands of rows nobody opened.
      if (!group_holds_current(group)) continue;
      const QString closed_text = group->text(0);
      try {
        _on_tree_item_expanded(group);
      } catch (const std::exception&) {
      }
      group->setText(0, closed_text);
      for (int j = 0; j < group->childCount(); ++j) {
        QTreeWidgetItem* ch = group->child(j);
        if (is_current(ch->data(0, Qt::UserRole))) {
          group->setExpanded(true);
          group->setText(0, opened_arrow(closed_text));
          select_row(ch);
          return;
        }
      }
      if (std::any_of(fills_.cbegin(), fills_.cend(), [group](const PendingFill& f) { return f.group == group; })) break;
    }
    // The row may come with a later slice of a group still filling; it is selected then.
    seek_current_ = !fills_.empty();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[树高亮失败] ") + error_text(e));
  }
}

// ---------------------------------------------------------------- industry tree

void CustomerTreeController::_refresh_matrix_tree(const QString& filter_text) {
  if (!left_panel) return;
  request_tree(matrix_request(filter_text));
}

CustomerTreeController::TreeRequest CustomerTreeController::matrix_request(const QString& filter_text) {
  TreeRequest request;
  request.industry = true;
  const ojson stored = CONFIG.get("focus_industries", ojson::array());
  if (stored.is_array())
    for (const auto& f : stored)
      if (f.is_string()) request.focus << QString::fromStdString(f.get<std::string>());
  request.industries = matrix_industries();
  if (request.focus.isEmpty()) {
    ojson first = ojson::array();
    for (auto it = request.industries.begin(); it != request.industries.end() && first.size() < 2; ++it) {
      request.focus << QString::fromStdString(it.key());
      first.push_back(it.key());
    }
    CONFIG.set("focus_industries", first);
  }
  request.filter_text = py_strip(filter_or_search(filter_text));
  request.tab = current_filter_tab();
  request.current_ex = current_show();
  request.current_ind = current_industry();
  return request;
}

void CustomerTreeController::_apply_matrix_tree(IndustryTreeBuild build) {
  redraw("refresh_matrix_tree", build.error, [this, &build](const QSet<QString>& expanded) {
    const bool all_tab = build.tab == TAB_ALL;
    const QFont bold = tree_font(10, QFont::Bold);
    for (IndustryRootBuild& r : build.roots) {
      QTreeWidgetItem* root =
          text_item(kClosed + r.name + QStringLiteral("   (") + QString::number(r.total) + QLatin1Char(')'));
      root->setFont(0, bold);
      root->setForeground(0, theme_brush(r.name == build.current_ind ? "primary_dark" : "text_main"));
      root->setData(0, Qt::UserRole, QVariant());
      no_drag(root);
      left_panel->addTopLevelItem(root);
      root->setExpanded(false);
      for (IndustryCategoryBuild& cat : r.categories) {
        QTreeWidgetItem* header = text_item(cat.header);
        header->setFont(0, bold);
        header->setForeground(0, theme_brush("text_gray"));
        no_drag(header);
        root->addChild(header);
        header->setExpanded(false);
        if (cat.rows.isEmpty()) continue;
        PendingFill fill;
        fill.top = root;
        fill.group = header;
        fill.rows = std::move(cat.rows);
        fill.tab = build.tab;
        fill.kind = PendingFill::Kind::category;
        keep_unfilled(std::move(fill));
      }
      if (all_tab) {
        QTreeWidgetItem* add = text_item(kAddLineText);
        add->setFont(0, tree_font(10, QFont::Normal));
        add->setForeground(0, theme_brush("primary"));
        add->setData(0, Qt::UserRole, kAddPrefix + r.name);
        no_drag(add);
        root->addChild(add);
      }
    }
    if (all_tab) {
      const QString n = QString::number(build.orphan_count);
      QTreeWidgetItem* root = text_item(kClosed + UNCLASSIFIED + QStringLiteral("   (") + n + QLatin1Char(')'));
      root->setFont(0, bold);
      root->setForeground(0, theme_brush("warn_border"));
      left_panel->insertTopLevelItem(0, root);
      root->setExpanded(false);
      const QString mode = view_mode(PROJECT_MODE);
      PendingFill fill;
      if (mode == QLatin1String("industry") && build.orphan_count > 0) {
        QTreeWidgetItem* re = text_item(QStringLiteral("🔁 按岚途产品线重分类（") + n + QStringLiteral(" 家）"));
        re->setData(0, Qt::UserRole, kReclass);
        re->setForeground(0, theme_brush("primary"));
        re->setFont(0, tree_font(9, QFont::Bold));
        root->addChild(re);
        fill.trailing = 1;
      }
      if (!build.orphans.isEmpty()) {
        fill.top = root;
        fill.group = root;
        fill.rows = std::move(build.orphans);
        fill.tab = build.tab;
        fill.selectable = false;
        fill.kind = PendingFill::Kind::unclassified;
        keep_unfilled(std::move(fill));
      }
    }
    _restore_tree_expand_state(expanded);
    _restore_matrix_focus();
  });
}

void CustomerTreeController::_restore_matrix_focus() {
  if (!current_customer_id_ || !has_customer(*current_customer_id_) || !left_panel) return;
  for (int i = 0; i < left_panel->topLevelItemCount(); ++i) {
    QTreeWidgetItem* root = left_panel->topLevelItem(i);
    for (int j = 0; j < root->childCount(); ++j) {
      QTreeWidgetItem* group = root->child(j);
      fill_to_current(group);
      QTreeWidgetItem* row = current_row_in(group);
      if (!row) continue;
      root->setExpanded(true);
      root->setText(0, opened_arrow(root->text(0)));
      group->setExpanded(true);
      group->setText(0, opened_arrow(group->text(0)));
      select_row(row);
      return;
    }
  }
  // The row may come with a later slice of a category still filling; it is selected then.
  seek_current_ = !fills_.empty();
}

}  // namespace vm
