/*
 * Runs the material window's frame, tab switching, detail view and tree search. Picking a tab
 * clears the shared tree and refills it from the library or an intel list. A click then reads the
 * value stored on the tree item: an intel id opens an intel page, while a list index leads through
 * _src_paths either to a status text or to a freshly loaded library and _display_blocks. The
 * search works on a flat copy of the tree, and row_item on a map from list index to item. Both are
 * rebuilt only when the flags set by watch_tree mark them stale, so watch_tree must run before
 * either is read.
 */
#include "ammo/ammo_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <exception>

#include "ammo/ammo_snapshot.h"
#include "ammo/source_page.h"
#include "ammo/source_tree.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "intel/intel_detail.h"
#include "widgets/external_url.h"

namespace vm {

namespace {

// Integer division rounded toward negative infinity.
int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// A slot's error ends that slot with one log line; what it drew so far stays.
template <class F>
void guarded(const char* what, F&& fn) {
  // Only errors derived from std::exception are caught here; anything else passes on to the
  // caller.
  try {
    fn();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[弹药库] ") + QString::fromUtf8(what) + error_text(e));
  }
}

QString working_exhibition() { return current_show(DEFAULT_SHOW); }

}  // namespace

// The widgets must exist before the tab loads, since _load_tab_data uses the tree, the button and
// the detail view without a null check.
AmmoWindow::AmmoWindow(QWidget* parent_ref, AmmoWindowOps ops_in) : QDialog(nullptr), _parent_ref(parent_ref), ops(std::move(ops_in)) {
  setWindowTitle(QStringLiteral("澜帆 · 弹药库"));
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  if (_parent_ref && !ops._logo_file.isEmpty()) setWindowIcon(QIcon(ops._logo_file));
  _place_beside_parent();
  _build_ui();
  _load_tab_data();
}

// Takes 85% of the main window's size, but at least 900 by 600, and centres on it. A main window
// narrower than that gives a negative offset: with a width of 801 the window is 900 wide, and
// floor_half(-99) places it 50 pixels further left, where plain division would give 49.
void AmmoWindow::_place_beside_parent() {
  if (!_parent_ref) {
    resize(1100, 700);
    return;
  }
  const int pw = _parent_ref->width();
  const int ph = _parent_ref->height();
  const int w = std::max(900, static_cast<int>(pw * 0.85));
  const int h = std::max(600, static_cast<int>(ph * 0.85));
  resize(w, h);
  const QRect pg = _parent_ref->frameGeometry();
  move(pg.x() + floor_half(pw - w), pg.y() + floor_half(ph - h));
}

void AmmoWindow::closeEvent(QCloseEvent* event) {
  try {
    // An unset property reads as false, so an ordinary close takes the hiding path below.
    if (property("_force_close").toBool()) {
      event->accept();
      return;
    }
    hide();
    event->ignore();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[悬浮窗关闭异常] ") + error_text(e));
    // If hiding failed, the close goes through, so the user is not left with a window that stays
    // open.
    event->accept();
  }
}

void AmmoWindow::_switch_ammo_tab(const QString& tab_key) {
  current_ammo_tab = tab_key;
  btn_tab_my->setChecked(tab_key == QLatin1String("my"));
  btn_tab_daily->setChecked(tab_key == QLatin1String("daily"));
  btn_tab_fav->setChecked(tab_key == QLatin1String("fav"));
  _load_tab_data();
}

// Everything the previous tab left is reset before the new one draws. A key other than the three
// leaves an empty tree and the placeholder text.
void AmmoWindow::_load_tab_data() {
  list_src->clear();
  btn_distribute->hide();
  lbl_detail->setPlainText(QStringLiteral("（暂无内容）"));
  if (current_ammo_tab == QLatin1String("my")) {
    _restore_sources_from_lib();
  } else if (current_ammo_tab == QLatin1String("daily")) {
    _load_daily_intel();
  } else if (current_ammo_tab == QLatin1String("fav")) {
    _load_fav_intel();
  }
}

void AmmoWindow::_on_refresh_clicked() {
  _restore_sources_from_lib();
  lbl_status->setText(QStringLiteral("已刷新 · 素材 ") + QString::number(_src_paths.size()) + QStringLiteral(" 个"));
}

QString AmmoWindow::_row_source_title(QTreeWidgetItem* item) const { return row_source_title(*this, item); }

void AmmoWindow::_restore_sources_from_lib(const QString& select_title) {
  guarded("素材列表刷新失败：", [&] { restore_sources_from_lib(*this, select_title); });
}

void AmmoWindow::_on_source_clicked(QTreeWidgetItem* item) {
  if (!item) return;
  guarded("素材详情显示失败：", [&] {
    // An item without a value is a heading, so a click only folds or unfolds it. A string starting
    // with "intel_" names an intel item, and whatever is left is tried as an index into
    // _src_paths.
    const QVariant v = _get(item, Qt::UserRole);
    if (!v.isValid() || v.isNull()) {
      if (item->childCount() > 0) item->setExpanded(!item->isExpanded());
      return;
    }
    if (v.typeId() == QMetaType::QString && v.toString().startsWith(QLatin1String("intel_"))) {
      const QStringList parts = v.toString().split(QLatin1Char('_'));
      bool ok = false;
      // "intel_42" splits into "intel" and "42", giving id 42. A missing or non-numeric second
      // part leaves ok false, and the click changes nothing.
      const qint64 id = parts.size() > 1 ? py_strip(parts[1]).toLongLong(&ok) : 0;
      if (!ok) return;
      const QString page = _intel_detail_html(id, [this](bool on) { links_on_ = on; });
      if (page.isEmpty()) return;
      // Set only once there is a page to show, so the recorded id, the page and the distribute
      // button change together.
      _current_viewing_intel_id = id;
      lbl_detail->setHtml(page);
      btn_distribute->show();
      return;
    }
    // The button belongs to the intel item on view, so it goes before any material is drawn, even
    // when the index turns out to be unusable.
    btn_distribute->hide();
    const std::optional<int> idx = row_index(v);
    if (!idx || *idx < 0 || *idx >= _src_paths.size()) return;
    const SourceEntry entry = _src_paths[*idx];
    if (entry.id.isEmpty()) {
      // Not stored: the row's own state.
      const QString status = _src_status.value(*idx);
      if (status == QLatin1String("pending") || status == QLatin1String("running")) {
        lbl_detail->setHtml(waiting_page_html());
      } else if (status == QLatin1String("failed")) {
        const QString reason = _src_fail_reason.value(*idx);
        lbl_detail->setPlainText(QStringLiteral("（拆解失败") + (reason.isEmpty() ? QString() : QStringLiteral("：") + reason) +
                                 QStringLiteral("，右键可重拆）"));
      } else {
        lbl_detail->setPlainText(QStringLiteral("（此素材还未拆解）"));
      }
      return;
    }
    const AmmoLibrary lib = load_ammo_library();
    // A stored entry without an exhibition is looked up under the working one.
    const QString ex_key = entry.exhibition.isEmpty() ? working_exhibition() : entry.exhibition;
    const ojson& source = lib_member(lib_member(lib_member(lib_member(*lib, "exhibitions"), ex_key), "sources"), entry.id);
    if (!source.is_object() || source.empty()) return;
    _display_blocks(*lib, source, ex_key);
  });
}

void AmmoWindow::_display_blocks(const ojson& lib, const ojson& source, const QString& ex_key) {
  const QString key = ex_key.isEmpty() ? working_exhibition() : ex_key;
  const SourcePage page = source_page(source, lib_member(lib_member(lib, "exhibitions"), key));
  lbl_detail->setHtml(page.html);
  lbl_status->setText(QStringLiteral("已入库 ") + QString::number(page.listed) + QStringLiteral(" 条"));
}

void AmmoWindow::_show_empty_guide() {
  lbl_detail->setHtml(empty_guide_html());
  lbl_status->setText(QString());
}

// Walks the tree parent first, so every entry has a higher position than its parent;
// _on_src_search relies on that order. The entries keep bare item pointers and model indexes,
// which hold only until the tree changes, so they must not be used while search_stale_ is set.
void AmmoWindow::_index_search_rows() {
  search_index_.clear();
  const auto add = [this](auto&& self, QTreeWidgetItem* it, const QModelIndex& parent_index, int row, int parent) -> void {
    const int at = int(search_index_.size());
    search_index_.push_back({it, parent_index, row, parent, it->childCount(), row_index(_get(it, Qt::UserRole)).has_value(),
                             it->isHidden(), it->isExpanded(), it->text(0).toCaseFolded()});
    // Only an item with children needs its own model index, to hand down as their parent index.
    const QModelIndex index = it->childCount() > 0 ? list_src->indexFromItem(it) : QModelIndex();
    for (int c = 0; c < it->childCount(); ++c) self(self, it->child(c), index, c, at);
  };
  for (int i = 0; i < list_src->topLevelItemCount(); ++i) add(add, list_src->topLevelItem(i), QModelIndex(), i, -1);
  search_stale_ = false;
}

// Connects once. Both stale flags start out true, so changes made before the connection are picked
// up by the first read.
void AmmoWindow::watch_tree() {
  if (tree_watched_) return;
  tree_watched_ = true;
  // Any change of the tree's items, texts or folds outside the search reads it again; the
  // rows by index are found again when rows come or go or an index is written.
  const auto moved = [this] {
    search_stale_ = true;
    row_items_stale_ = true;
  };
  const QAbstractItemModel* model = list_src->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, moved);
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, moved);
  connect(model, &QAbstractItemModel::rowsRemoved, this, moved);
  connect(model, &QAbstractItemModel::rowsMoved, this, moved);
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, moved);
  connect(model, &QAbstractItemModel::modelReset, this, moved);
  connect(model, &QAbstractItemModel::layoutChanged, this, moved);
  // An empty role list means that any role may have changed, so it counts as a possible index
  // change. A change of text alone leaves the row map valid.
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            search_stale_ = true;
            if (roles.isEmpty() || roles.contains(Qt::UserRole)) row_items_stale_ = true;
          });
  const auto folded = [this] {
    // Folds made by the search itself are already recorded in its entries, so they need no new
    // walk.
    if (!searching_) search_stale_ = true;
  };
  connect(list_src, &QTreeWidget::itemExpanded, this, folded);
  connect(list_src, &QTreeWidget::itemCollapsed, this, folded);
}

// Returns null when no row carries the index. Where several do, the first in walk order wins.
QTreeWidgetItem* AmmoWindow::row_item(int idx) {
  watch_tree();
  if (row_items_stale_) {
    row_items_.clear();
    for (QTreeWidgetItem* it : iter_rows(list_src)) {
      const std::optional<int> i = row_index(_get(it, Qt::UserRole));
      if (i && !row_items_.contains(*i)) row_items_.insert(*i, it);
    }
    row_items_stale_ = false;
  }
  return row_items_.value(idx);
}

// Hides the rows whose text lacks the word, then settles the headings from what is left. A blank
// word shows every row again, but headings opened by an earlier search stay open.
void AmmoWindow::_on_src_search(const QString& text) {
  watch_tree();
  if (search_stale_) _index_search_rows();
  const QString word = py_strip(text).toLower().toCaseFolded();
  searching_ = true;
  for (SearchEntry& e : search_index_) {
    if (!e.row) continue;
    const bool hide = !word.isEmpty() && !e.folded.contains(word);
    // The view is touched only where the state differs, and the entry is updated with it so the
    // next search compares against what is on screen.
    if (e.hidden != hide) list_src->setRowHidden(e.row_in_parent, e.parent_index, hide);
    e.hidden = hide;
  }
  // Nodes after their children: a node shows while one of its children does.
  std::vector<int> shown(search_index_.size(), 0);
  // Going backwards reaches children before their parent. With a heading at 0 and rows at 1 and 2,
  // a word found only in row 2 makes shown[0] equal 1, so the heading stays; with no match it is 0
  // and the heading is hidden. The test comes before the decrement, so the unsigned counter ends
  // at 0 without wrapping into the body.
  for (auto i = search_index_.size(); i-- > 0;) {
    SearchEntry& e = search_index_[i];
    if (!e.row) {
      if (e.children > 0) {
        const bool all_hidden = shown[i] == 0;
        if (e.hidden != all_hidden) list_src->setRowHidden(e.row_in_parent, e.parent_index, all_hidden);
        e.hidden = all_hidden;
      }
      if (!word.isEmpty() && !e.expanded) {
        e.item->setExpanded(true);
        e.expanded = true;
      }
    }
    // A nested heading counts for its own parent only after its hidden state has been settled
    // above.
    if (e.parent >= 0 && !e.hidden) ++shown[std::size_t(e.parent)];
  }
  searching_ = false;
}

// Remembers the fold under the item's key, not its position, so it outlives a redraw. Items
// without a key are not remembered.
void AmmoWindow::_on_tree_toggled(QTreeWidgetItem* item) {
  if (!item) return;
  const QString key = _get(item, _KEY_ROLE).toString();
  if (!key.isEmpty()) _src_tree_state.insert(key, item->isExpanded());
}

}  // namespace vm
