/*
 * Draws the source tree of the material window and keeps its rows tied to the window's three row
 * lists: entries, statuses and failure reasons. Each material row carries only an index into those
 * lists; group headings carry a key instead, under which their fold state is looked up. A redraw
 * saves selection and statuses by title or id, takes a possibly cached layout of the library
 * snapshot, empties lists and tree, then rebuilds both in the same order. Single rows are
 * repainted afterwards by index, so an index holds only until the next redraw.
 */
#include "ammo/source_tree.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTreeWidget>
#include <algorithm>
#include <optional>

#include "ammo/ammo_dates.h"
#include "ammo/ammo_industry.h"
#include "ammo/ammo_labels.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "records/customer_tables.h"
#include "widgets/plain_tooltip.h"

namespace vm {

namespace {

// Preorder: a node comes before its children, as the rows read from top to bottom. Callers that
// take the first match rely on it.
void walk(QTreeWidgetItem* it, QList<QTreeWidgetItem*>& out) {
  out.push_back(it);
  for (int i = 0; i < it->childCount(); ++i) walk(it->child(i), out);
}

// The colour is read from the theme at the call, so an item keeps its old colour after a theme
// change until it is painted again.
QBrush theme_brush(const char* key) { return QBrush(QColor(T()[QLatin1String(key)])); }

// A row that keeps its index in a member and answers the role queries from it, so a freshly made
// row needs no stored item data for its index or its file name tip.
class SourceRowItem final : public QTreeWidgetItem {
 public:
  SourceRowItem(int idx, const QString& file) : idx_(idx), file_(file) {}
  QVariant data(int column, int role) const override {
    // This tests whether an index is held, not its value, so row 0 counts as a row.
    if (column == 0 && role == Qt::UserRole && idx_) return *idx_;
    if (column == 0 && role == Qt::ToolTipRole && !file_.isEmpty()) {
      // A tip set on the row wins. Setting an empty one brings the file name back, which is how a
      // row that no longer counts as failed loses its failure text.
      const QVariant set = QTreeWidgetItem::data(column, role);
      return set.toString().isEmpty() ? QVariant(plain_tooltip(file_)) : set;
    }
    return QTreeWidgetItem::data(column, role);
  }
  void setData(int column, int role, const QVariant& value) override {
    if (column != 0 || role != Qt::UserRole) return QTreeWidgetItem::setData(column, role, value);
    const std::optional<int> idx = row_index(value);
    // A value that is no row index drops the held one and goes to the base class; otherwise data()
    // would go on answering with the old index.
    if (!idx) {
      idx_.reset();
      return QTreeWidgetItem::setData(column, role, value);
    }
    // Setting the same index again sends no change signal. A new one has to send it here, because
    // the base class, which would do so, is bypassed.
    if (idx_ == idx) return;
    idx_ = idx;
    emitDataChanged();
  }

 private:
  std::optional<int> idx_;
  QString file_;
};

const QString SUFFIX_SEP = QStringLiteral(" · ");

// The text of a stored material's row under `row`'s node, with its file name after it when
// another row there reads the same; that row takes its own file name too.
QString told_apart(const AmmoWindow& win, QTreeWidgetItem* row, const QString& text, const QString& title) {
  // Only siblings are compared, so the row must already be under its parent. With titles a.pdf and
  // b.pdf both reading "✅ X", the second becomes "✅ X · b.pdf" and the first is rewritten to "✅ X
  // · a.pdf".
  QTreeWidgetItem* parent = row->parent();
  if (!parent || title.isEmpty()) return text;
  const QString named = text + SUFFIX_SEP;
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* other = parent->child(i);
    if (other == row) continue;
    const QString other_text = other->text(0);
    // A sibling that was already told apart no longer equals the plain text, so its prefix is
    // tested. A third row reading "✅ X" gets its file name through this branch.
    if (other_text.startsWith(named)) return named + title;
    if (other_text != text) continue;
    if (const QString other_title = row_source_title(win, other); !other_title.isEmpty() && other_title != title)
      other->setText(0, named + other_title);
    return named + title;
  }
  return text;
}

// The layout of the last snapshot drawn: a redraw of the same snapshot under the same
// settings on the same day takes it again. The snapshot itself is not kept alive.
std::shared_ptr<const SourceTreeLayout> layout_for(const AmmoLibrary& lib, const SourceTreeSettings& settings,
                                                    const QDate& today) {
  // One slot for the whole process: a call with another snapshot, other settings or another day
  // replaces it.
  struct Last {
    std::weak_ptr<const ojson> lib;
    quint64 version;  // of `lib` when it was laid out, 0 when it was no longer current
    SourceTreeSettings settings;
    QDate today;
    std::shared_ptr<const SourceTreeLayout> layout;
  };
  static Last last;
  // The snapshot is compared by identity, not by content. The weak pointer gives null once the old
  // snapshot is freed, so a new one at the same address is not mistaken for it.
  if (last.layout && last.lib.lock() == lib && last.settings == settings && last.today == today) return last.layout;
  // After a change that named the exhibitions it touched, what was read of the others is
  // read from the same records.
  KnownFacts known;
  QStringList touched;
  if (last.layout && ammo_change_between(last.version, lib, &touched)) {
    // A null answer makes the layout read that exhibition afresh. Facts and names are captured by
    // value, so the lookup doesn't depend on `last`, which the next statement replaces.
    known = [facts = last.layout->facts, touched](const QString& ex) -> ShowFactsPtr {
      return touched.contains(ex) ? nullptr : facts.value(ex);
    };
  }
  last = Last{lib, ammo_library_version(lib), settings, today,
              std::make_shared<const SourceTreeLayout>(layout_source_tree(*lib, settings, today, {}, known))};
  return last.layout;
}

}  // namespace

QVariant _get(const QTreeWidgetItem* it, int role) { return it->data(0, role); }

void _set(QTreeWidgetItem* it, int role, const QVariant& val) { it->setData(0, role, val); }

QList<QTreeWidgetItem*> iter_rows(const QTreeWidget* tree) {
  QList<QTreeWidgetItem*> out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), out);
  return out;
}

// Empty for a heading, for no item, and for an index outside the current list; callers take empty
// as "no material here".
QString row_source_title(const AmmoWindow& win, const QTreeWidgetItem* item) {
  if (!item) return {};
  const std::optional<int> idx = row_index(_get(item, Qt::UserRole));
  if (!idx || *idx < 0 || *idx >= win._src_paths.size()) return {};
  return win._src_paths[*idx].title;
}

StatusByTitle source_status_by_title(const AmmoWindow& win) {
  return source_status_by_title(win._src_paths, win._src_status, win._src_fail_reason);
}

// The row has no parent yet: the caller owns it until it is added to a node.
QTreeWidgetItem* make_source_row(int idx, const QString& file) { return new SourceRowItem(idx, file); }

// For a.pdf and reason X the tip reads "a.pdf", then "失败：X" on a second line; without a file name
// only the second line is left.
QString failed_row_tip(const QString& file, const QString& reason) {
  return plain_tooltip((file.isEmpty() ? QString() : file + QLatin1Char('\n')) + QStringLiteral("失败：") + reason);
}

// The empty UserRole marks a heading as no material. The key is kept apart from the text because
// the text can hold a count: "（3）" may become "（4）" while the fold state is still found.
QTreeWidgetItem* _mknode(const QString& text, const QString& key, bool gray) {
  auto* node = new QTreeWidgetItem(QStringList{text});
  _set(node, Qt::UserRole, QVariant());
  _set(node, _KEY_ROLE, key);
  node->setForeground(0, theme_brush(gray ? "text_gray" : "text_main"));
  return node;
}

QTreeWidgetItem* _add_row(AmmoWindow& win, QTreeWidgetItem* parent, const SourceEntry& entry,
                          const SourceStatus& status, const QString& label) {
  // The index is taken before the entry is appended, so it equals the entry's position. Statuses
  // and reasons are filed under the same number.
  const int idx = int(win._src_paths.size());
  win._src_paths.push_back(entry);
  win._src_status.insert(idx, status.status);
  if (!status.reason.isEmpty()) win._src_fail_reason.insert(idx, status.reason);  // none reads as empty
  QTreeWidgetItem* row = make_source_row(idx, entry.title);
  row->setText(0, status_mark(status.status) + label);
  if (status.status == QLatin1String("failed") && !status.reason.isEmpty())
    row->setToolTip(0, failed_row_tip(entry.title, status.reason));
  parent->addChild(row);
  return row;
}

void restore_sources_from_lib(AmmoWindow& win, const QString& select_title) {
  QTreeWidget* tree = win.list_src;
  // What outlives the redraw is taken by title first.
  const QList<SourceEntry> old_entries = win._src_paths;
  // Titles are used because indices and items don't survive the redraw. This has to run while the
  // old lists still match the old tree.
  const QString current = select_title.isEmpty() ? row_source_title(win, tree->currentItem()) : select_title;
  QSet<QString> selected;
  for (const QTreeWidgetItem* it : tree->selectedItems()) {
    const QString t = row_source_title(win, it);
    if (!t.isEmpty()) selected.insert(t);
  }
  // A title without a status reads as stored, and an in-flight one as waiting either way:
  // with every status "done" there is nothing to carry.
  const bool carry = std::any_of(win._src_status.cbegin(), win._src_status.cend(),
                                 [](const QString& s) { return s != QLatin1String("done"); });
  const StatusByTitle by_title = carry ? source_status_by_title(win) : StatusByTitle{};
  // A stored material keeps its own status; one that is new to the list takes the status
  // of an upload of its title still in flight. Two materials of one title (two shows)
  // never pass their statuses to each other.
  QHash<QString, SourceStatus> by_id;
  StatusByTitle unstored_by_title;
  if (carry) {
    QList<SourceEntry> unstored;
    SourceStatusMap unstored_status, unstored_reason;
    for (int i = 0; i < old_entries.size(); ++i) {
      const SourceEntry& e = old_entries[i];
      const auto st = win._src_status.constFind(i);
      // Uploads without an id go into a list of their own, and their statuses are renumbered to
      // fit it: if entries 1 and 3 are the unstored ones, they become 0 and 1.
      if (e.id.isEmpty()) {
        const int at = int(unstored.size());
        unstored << e;
        if (st != win._src_status.constEnd()) unstored_status.insert(at, *st);
        if (const auto r = win._src_fail_reason.constFind(i); r != win._src_fail_reason.constEnd())
          unstored_reason.insert(at, *r);
        continue;
      }
      SourceStatus s{st == win._src_status.constEnd() ? QStringLiteral("done") : *st, {}};
      if (s.status == QLatin1String("failed")) s.reason = win._src_fail_reason.value(i);
      by_id.insert(e.id, s);
    }
    unstored_by_title = source_status_by_title(unstored, unstored_status, unstored_reason);
  }

  // The layout is read before the old items go, so their memory serves the new ones.
  const std::shared_ptr<const SourceTreeLayout> layout =
      layout_for(load_ammo_library(), SourceTreeSettings::from_config(), get_beijing_time().date());
  const SourceTreeLayout& plan = *layout;
  // Entries that came from this very layout are all listed in it.
  QSet<QString> drawn;
  // A shared buffer means the window's list is still the one assigned from this layout, with
  // nothing appended, so there can be no in-flight rows. An unshared list merely takes the longer
  // comparison.
  if (!old_entries.isSharedWith(plan.entries))
    for (const SourceEntry& e : plan.entries) drawn.insert(e.title);
  const QList<InflightRow> inflight = old_entries.isSharedWith(plan.entries)
                                          ? QList<InflightRow>{}
                                          : inflight_rows(old_entries, plan.listed, by_title, &drawn);

  // The lists go before the items: a handler run by clear() then finds an old index out of range
  // and gets an empty title, not another material's.
  win._src_paths = {};
  win._src_status = {};
  win._src_fail_reason = {};
  tree->clear();

  if (plan.hidden > 0) {
    log_line(QStringLiteral("[弹药库] 我的素材：按模式隐藏 ") + QString::number(plan.hidden) +
             QStringLiteral(" 份另一家的素材（当前 ") + plan.mode + QStringLiteral("）"));
  }
  // A group whose key has no saved state starts expanded.
  const auto fold = [&win](QTreeWidgetItem* node) {
    node->setExpanded(win._src_tree_state.value(_get(node, _KEY_ROLE).toString(), true));
  };

  // The rows take the layout's entries in order; their statuses are the layout's own
  // unless some are carried.
  win._src_paths = plan.entries;
  if (carry) {
    win._src_status.reserve(plan.entries.size() + inflight.size());
  } else {
    win._src_status = plan.all_done;
  }
  // Indices are handed out as rows are made, so pending rows and then the industries' exhibitions
  // must be walked in the order of `plan.entries`. Any other order would tie a row to another
  // material's entry.
  int next = 0;
  const auto add_row = [&](QTreeWidgetItem* parent, const PlanRow& r) {
    const int idx = next++;
    QTreeWidgetItem* row = make_source_row(idx, r.entry.title);
    std::optional<SourceStatus> st;
    if (carry) {
      // The id decides first, even when its status is "done"; the title is tried only for an id
      // the old list didn't have. So an upload just stored under a new id keeps showing as
      // running.
      if (const auto own = by_id.constFind(r.entry.id); own != by_id.constEnd())
        st = *own;
      else if (const auto up = unstored_by_title.constFind(r.entry.title); up != unstored_by_title.constEnd())
        st = *up;
    }
    if (!st || st->status == QLatin1String("done")) {
      row->setText(0, r.done_text);
      // When statuses are carried the map starts empty, so "done" is written as well. Otherwise
      // the layout's map already covers the row.
      if (carry) win._src_status.insert(idx, QStringLiteral("done"));
    } else {
      row->setText(0, status_mark(st->status) + r.label);
      win._src_status.insert(idx, st->status);
      if (!st->reason.isEmpty()) win._src_fail_reason.insert(idx, st->reason);  // none reads as empty
      if (st->status == QLatin1String("failed") && !st->reason.isEmpty())
        row->setToolTip(0, failed_row_tip(r.entry.title, st->reason));
    }
    parent->addChild(row);
  };

  // Each subtree is built before it enters the tree; the fold state is applied once it is in.
  if (!plan.pending.isEmpty()) {
    QTreeWidgetItem* node =
        _mknode(PENDING + QStringLiteral("（") + QString::number(plan.pending.size()) + QStringLiteral("）"),
                QStringLiteral("pending"));
    for (const PlanRow& r : plan.pending) add_row(node, r);
    tree->addTopLevelItem(node);
    fold(node);
  }
  for (const PlanIndustry& ind : plan.industries) {
    QTreeWidgetItem* node = _mknode(ind.text, QStringLiteral("ind:") + ind.name);
    QList<QTreeWidgetItem*> ex_nodes;
    for (const PlanExhibition& ex : ind.exhibitions) {
      QTreeWidgetItem* ex_node = _mknode(ex.text, QStringLiteral("ex:") + ex.key, ex.gray);
      for (const PlanRow& r : ex.rows) add_row(ex_node, r);
      node->addChild(ex_node);
      ex_nodes << ex_node;
    }
    tree->addTopLevelItem(node);
    for (QTreeWidgetItem* ex_node : std::as_const(ex_nodes)) fold(ex_node);
    fold(node);
  }
  if (!inflight.isEmpty()) {
    QTreeWidgetItem* node =
        _mknode(INFLIGHT + QStringLiteral("（") + QString::number(inflight.size()) + QStringLiteral("）"),
                QStringLiteral("inflight"));
    // Shown first but numbered last: with 5 planned entries, two in-flight rows get indices 5 and
    // 6, and the planned rows keep 0 to 4.
    tree->insertTopLevelItem(0, node);
    for (const InflightRow& r : inflight) {
      const int idx = int(win._src_paths.size());
      win._src_paths.push_back(r.entry);
      win._src_status.insert(idx, r.status.status);
      if (!r.status.reason.isEmpty()) win._src_fail_reason.insert(idx, r.status.reason);
      QTreeWidgetItem* row = make_source_row(idx, r.entry.title);
      // Entry, status and parent must all be in place before the display update, which reads the
      // lists and looks the row up in the tree.
      node->addChild(row);
      win._update_src_item_display(idx);
    }
    node->setExpanded(true);
  }

  // The rows are new, so a search still standing in the box has to be applied to them again.
  if (win.search_src && !py_strip(win.search_src->text()).isEmpty()) win._on_src_search(win.search_src->text());

  QHash<QString, QTreeWidgetItem*> by_row_title;
  if (!current.isEmpty() || !selected.isEmpty()) {
    for (QTreeWidgetItem* it : iter_rows(tree)) {
      const QString t = row_source_title(win, it);
      // Where several rows share a title, the topmost one stands for it.
      if (!t.isEmpty() && !by_row_title.contains(t)) by_row_title.insert(t, it);
    }
  }
  if (QTreeWidgetItem* it = current.isEmpty() ? nullptr : by_row_title.value(current)) {
    tree->setCurrentItem(it);
    // Making a row current is not a click, so the detail view is refreshed by calling the handler
    // directly.
    win._on_source_clicked(it);
  } else if (!current.isEmpty()) {
    win._show_empty_guide();  // the open material is gone: nothing of it stays on view
  }
  // This comes after setCurrentItem, which can replace the selection. Titles no longer in the tree
  // drop out.
  for (const QString& t : std::as_const(selected))
    if (QTreeWidgetItem* it = by_row_title.value(t)) it->setSelected(true);

  if (win._src_paths.isEmpty()) {
    win._show_empty_guide();
    return;
  }
  // In-flight titles are by definition none of the drawn ones.
  QSet<QString> inflight_titles;
  for (const InflightRow& r : inflight) inflight_titles.insert(r.entry.title);
  // Titles are counted, not rows: two in-flight uploads of the same title add one.
  const qsizetype titles = plan.drawn_titles + inflight_titles.size();
  win.lbl_status->setText(QStringLiteral("素材 ") + QString::number(titles) + QStringLiteral(" 个（") +
                          (plan.hidden > 0 ? QStringLiteral("本模式") : QStringLiteral("全部")) + QStringLiteral("）"));
}

void AmmoWindow::_update_src_item_display(int idx) {
  if (idx < 0 || idx >= _src_paths.size()) return;
  const SourceEntry& entry = _src_paths[idx];
  // A missing status reads as pending here, whereas the redraw takes a missing one as done; a
  // row's status should therefore be filed before this call.
  const QString status = _src_status.value(idx, QStringLiteral("pending"));
  const QString reason = _src_fail_reason.value(idx);
  QString text;
  // The failure colour is the default, since the last branch shows every status other than
  // pending, running and done as failed.
  const char* colour = "danger_border";
  bool done = false;
  if (status == QLatin1String("pending")) {
    text = QStringLiteral("⏳ 待拆 · ") + entry.title;
    colour = "text_light";
  } else if (status == QLatin1String("running")) {
    text = QStringLiteral("🔄 拆解中 · ") + entry.title;
    colour = "primary";
  } else if (status == QLatin1String("done")) {
    QString industry;
    QString blob;
    if (!entry.id.isEmpty()) {
      const AmmoLibrary lib = load_ammo_library();
      const QString ex_key =
          entry.exhibition.isEmpty() ? current_show(DEFAULT_SHOW) : entry.exhibition;
      const ojson& ex = lib_member(lib_member(*lib, "exhibitions"), ex_key);
      const ojson& src = lib_member(lib_member(ex, "sources"), entry.id);
      const ojson& ex_blocks = lib_member(ex, "blocks");
      ojson blocks = ojson::array();
      const ojson& ids = lib_member(src, "blocks");
      if (ids.is_array()) {
        for (const ojson& bid : ids) {
          const ojson* b = bid.is_string() ? &lib_member(ex_blocks, bid.get_ref<const std::string&>()) : nullptr;
          // An id without a block leaves an empty object, so positions match the source's list.
          // With ids b1, a missing one, b3 and b4, the text sample below draws on the first three
          // and never reaches b4.
          blocks.push_back(b && b->is_object() ? *b : ojson::object());
        }
      }
      // The entry's own industry comes first, then the one in the source record, and only then the
      // one derived from the blocks.
      industry = entry.industry.isEmpty() ? ammo_text(lib_member(src, "industry")) : entry.industry;
      if (industry.isEmpty()) industry = _dominant_industry(blocks);
      QStringList sample;
      for (std::size_t i = 0; i < blocks.size() && i < 3; ++i) sample << ammo_text(lib_member(blocks[i], "content"));
      blob = sample.join(QLatin1Char(' '));
    }
    text = QStringLiteral("✅ ") + (entry.exhibition == UNASSIGNED_EX ? QStringLiteral("❓ ") : QString()) +
           _ammo_item_label(entry.title, industry, entry.exhibition, blob);
    colour = "success_border";
    done = true;
  } else {
    text = QStringLiteral("❌ 失败 · ") + entry.title;
  }
  // The first row of the index in tree order.
  QTreeWidgetItem* it = row_item(idx);
  if (!it) return;
  // Only a done label can leave out the file name; the other texts already contain the title and
  // need no telling apart.
  it->setText(0, done ? told_apart(*this, it, text, entry.title) : text);
  it->setForeground(0, theme_brush(colour));
  it->setToolTip(0, status == QLatin1String("failed") && !reason.isEmpty() ? failed_row_tip(entry.title, reason) : QString());
}

}  // namespace vm
