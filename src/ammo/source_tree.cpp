#include "ammo/source_tree.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTreeWidget>

#include "ammo/ammo_dates.h"
#include "ammo/ammo_industry.h"
#include "ammo/ammo_labels.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "records/customer_tables.h"
#include "widgets/plain_tooltip.h"

namespace vm {

namespace {

void walk(QTreeWidgetItem* it, QList<QTreeWidgetItem*>& out) {
  out.push_back(it);
  for (int i = 0; i < it->childCount(); ++i) walk(it->child(i), out);
}

QBrush theme_brush(const char* key) { return QBrush(QColor(T()[QLatin1String(key)])); }


// The layout of the last snapshot drawn: a redraw of the same snapshot under the same
// settings on the same day takes it again. The snapshot itself is not kept alive.
std::shared_ptr<const SourceTreeLayout> layout_for(const AmmoLibrary& lib, const SourceTreeSettings& settings,
                                                    const QDate& today) {
  struct Last {
    std::weak_ptr<const ojson> lib;
    SourceTreeSettings settings;
    QDate today;
    std::shared_ptr<const SourceTreeLayout> layout;
  };
  static Last last;
  if (last.layout && last.lib.lock() == lib && last.settings == settings && last.today == today) return last.layout;
  last = Last{lib, settings, today, std::make_shared<const SourceTreeLayout>(layout_source_tree(*lib, settings, today))};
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

QString row_source_title(const AmmoWindow& win, const QTreeWidgetItem* item) {
  if (!item) return {};
  const std::optional<int> idx = row_index(_get(item, Qt::UserRole));
  if (!idx || *idx < 0 || *idx >= win._src_paths.size()) return {};
  return win._src_paths[*idx].title;
}

StatusByTitle source_status_by_title(const AmmoWindow& win) {
  return source_status_by_title(win._src_paths, win._src_status, win._src_fail_reason);
}

QTreeWidgetItem* _mknode(const QString& text, const QString& key, bool gray) {
  auto* node = new QTreeWidgetItem(QStringList{text});
  _set(node, Qt::UserRole, QVariant());
  _set(node, _KEY_ROLE, key);
  node->setForeground(0, theme_brush(gray ? "text_gray" : "text_main"));
  return node;
}

QTreeWidgetItem* _add_row(AmmoWindow& win, QTreeWidgetItem* parent, const SourceEntry& entry,
                          const SourceStatus& status, const QString& label) {
  const int idx = int(win._src_paths.size());
  win._src_paths.push_back(entry);
  win._src_status.insert(idx, status.status);
  if (!status.reason.isEmpty()) win._src_fail_reason.insert(idx, status.reason);  // none reads as empty
  auto* row = new QTreeWidgetItem(QStringList{status_mark(status.status) + label});
  _set(row, Qt::UserRole, idx);
  if (status.status == QLatin1String("failed") && !status.reason.isEmpty())
    row->setToolTip(0, QStringLiteral("失败：") + status.reason);
  parent->addChild(row);
  return row;
}

void restore_sources_from_lib(AmmoWindow& win, const QString& select_title) {
  QTreeWidget* tree = win.list_src;
  // What outlives the redraw is taken by title first.
  const QList<SourceEntry> old_entries = win._src_paths;
  const QString current = select_title.isEmpty() ? row_source_title(win, tree->currentItem()) : select_title;
  QSet<QString> selected;
  for (const QTreeWidgetItem* it : tree->selectedItems()) {
    const QString t = row_source_title(win, it);
    if (!t.isEmpty()) selected.insert(t);
  }
  const StatusByTitle by_title = source_status_by_title(win);

  win._src_paths = {};
  win._src_status = {};
  win._src_fail_reason = {};
  tree->clear();

  const std::shared_ptr<const SourceTreeLayout> layout =
      layout_for(load_ammo_library(), SourceTreeSettings::from_config(), get_beijing_time().date());
  const SourceTreeLayout& plan = *layout;
  const auto status_of = [&by_title](const QString& title) {
    const auto st = by_title.constFind(title);
    return st == by_title.constEnd() ? SourceStatus{QStringLiteral("done"), {}} : *st;
  };
  if (plan.hidden > 0) {
    log_line(QStringLiteral("[弹药库] 我的素材：按模式隐藏 ") + QString::number(plan.hidden) +
             QStringLiteral(" 份另一家的素材（当前 ") + plan.mode + QStringLiteral("）"));
  }
  const auto fold = [&win](QTreeWidgetItem* node) {
    node->setExpanded(win._src_tree_state.value(_get(node, _KEY_ROLE).toString(), true));
  };

  const QList<InflightRow> inflight = inflight_rows(old_entries, plan.listed, by_title);
  qsizetype rows = plan.pending.size() + inflight.size();
  for (const PlanIndustry& ind : plan.industries)
    for (const PlanExhibition& ex : ind.exhibitions) rows += ex.rows.size();
  win._src_paths.reserve(rows);
  win._src_status.reserve(rows);

  // Each subtree is built before it enters the tree; the fold state is applied once it is in.
  if (!plan.pending.isEmpty()) {
    QTreeWidgetItem* node =
        _mknode(PENDING + QStringLiteral("（") + QString::number(plan.pending.size()) + QStringLiteral("）"),
                QStringLiteral("pending"));
    for (const PlanRow& r : plan.pending) _add_row(win, node, r.entry, status_of(r.entry.title), r.label);
    tree->addTopLevelItem(node);
    fold(node);
  }
  for (const PlanIndustry& ind : plan.industries) {
    QTreeWidgetItem* node = _mknode(ind.text, QStringLiteral("ind:") + ind.name);
    QList<QTreeWidgetItem*> ex_nodes;
    for (const PlanExhibition& ex : ind.exhibitions) {
      QTreeWidgetItem* ex_node = _mknode(ex.text, QStringLiteral("ex:") + ex.key, ex.gray);
      for (const PlanRow& r : ex.rows) _add_row(win, ex_node, r.entry, status_of(r.entry.title), r.label);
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
    tree->insertTopLevelItem(0, node);
    for (const InflightRow& r : inflight) {
      const int idx = int(win._src_paths.size());
      win._src_paths.push_back(r.entry);
      win._src_status.insert(idx, r.status.status);
      if (!r.status.reason.isEmpty()) win._src_fail_reason.insert(idx, r.status.reason);
      auto* row = new QTreeWidgetItem();
      _set(row, Qt::UserRole, idx);
      node->addChild(row);
      win._update_src_item_display(idx);
    }
    node->setExpanded(true);
  }

  if (win.search_src && !py_strip(win.search_src->text()).isEmpty()) win._on_src_search(win.search_src->text());

  QHash<QString, QTreeWidgetItem*> by_row_title;
  if (!current.isEmpty() || !selected.isEmpty()) {
    for (QTreeWidgetItem* it : iter_rows(tree)) {
      const QString t = row_source_title(win, it);
      if (!t.isEmpty() && !by_row_title.contains(t)) by_row_title.insert(t, it);
    }
  }
  if (QTreeWidgetItem* it = current.isEmpty() ? nullptr : by_row_title.value(current)) {
    tree->setCurrentItem(it);
    win._on_source_clicked(it);
  }
  for (const QString& t : std::as_const(selected))
    if (QTreeWidgetItem* it = by_row_title.value(t)) it->setSelected(true);

  if (win._src_paths.isEmpty()) {
    win._show_empty_guide();
    return;
  }
  // In-flight titles are by definition none of the drawn ones.
  QSet<QString> inflight_titles;
  for (const InflightRow& r : inflight) inflight_titles.insert(r.entry.title);
  const qsizetype titles = plan.drawn_titles + inflight_titles.size();
  win.lbl_status->setText(QStringLiteral("素材 ") + QString::number(titles) + QStringLiteral(" 个（") +
                          (plan.hidden > 0 ? QStringLiteral("本模式") : QStringLiteral("全部")) + QStringLiteral("）"));
}

void AmmoWindow::_update_src_item_display(int idx) {
  if (idx < 0 || idx >= _src_paths.size()) return;
  const SourceEntry& entry = _src_paths[idx];
  const QString status = _src_status.value(idx, QStringLiteral("pending"));
  const QString reason = _src_fail_reason.value(idx);
  QString text;
  const char* colour = "danger_border";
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
          entry.exhibition.isEmpty() ? CONFIG.get_string("current_exhibition", QStringLiteral("工业/机床展")) : entry.exhibition;
      const ojson& ex = lib_member(lib_member(*lib, "exhibitions"), ex_key);
      const ojson& src = lib_member(lib_member(ex, "sources"), entry.id);
      const ojson& ex_blocks = lib_member(ex, "blocks");
      ojson blocks = ojson::array();
      const ojson& ids = lib_member(src, "blocks");
      if (ids.is_array()) {
        for (const ojson& bid : ids) {
          const ojson* b = bid.is_string() ? &lib_member(ex_blocks, bid.get_ref<const std::string&>()) : nullptr;
          blocks.push_back(b && b->is_object() ? *b : ojson::object());
        }
      }
      industry = entry.industry.isEmpty() ? ammo_text(lib_member(src, "industry")) : entry.industry;
      if (industry.isEmpty()) industry = _dominant_industry(blocks);
      QStringList sample;
      for (std::size_t i = 0; i < blocks.size() && i < 3; ++i) sample << ammo_text(lib_member(blocks[i], "content"));
      blob = sample.join(QLatin1Char(' '));
    }
    text = QStringLiteral("✅ ") + (entry.exhibition == UNASSIGNED_EX ? QStringLiteral("❓ ") : QString()) +
           _ammo_item_label(entry.title, industry, entry.exhibition, blob);
    colour = "success_border";
  } else {
    text = QStringLiteral("❌ 失败 · ") + entry.title;
  }
  // The first row of the index in tree order.
  QTreeWidgetItem* it = row_item(idx);
  if (!it) return;
  it->setText(0, text);
  it->setForeground(0, theme_brush(colour));
  it->setToolTip(0, status == QLatin1String("failed") && !reason.isEmpty() ? plain_tooltip(QStringLiteral("失败：") + reason) : QString());
}

}  // namespace vm
