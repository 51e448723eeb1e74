// The material window's row menu and what it offers: decomposing a material again,
// filing it under the working exhibition, and deleting one or several materials. A menu
// or a question runs its own event loop: while it is up the upload queue's reports wait
// for the answer, so a cut that ends behind it stores nothing the answer takes away, and
// a deletion removes what its question named. Other work may still redraw the tree: each
// action goes on with the entries it read before, found again by title. Every library
// change is one change given to the library: it shows at once and is stored off the GUI
// thread; a save that fails puts the library back as the store holds it, and the window
// follows with a warning. The user's own files are never touched.
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <functional>

#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "ammo/source_removal.h"
#include "ammo/source_tree.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "widgets/msg_box.h"

namespace vm {

namespace {

// The id of an intel row ("intel_42" gives 42); none for other items.
std::optional<qint64> intel_row_id(const QTreeWidgetItem* item) {
  if (!item) return std::nullopt;
  const QVariant v = _get(item, Qt::UserRole);
  if (v.typeId() != QMetaType::QString || !v.toString().startsWith(QLatin1String("intel_"))) return std::nullopt;
  bool ok = false;
  const qint64 id = v.toString().section(QLatin1Char('_'), 1, 1).toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Where a material read at `idx` is now: there while that entry still carries its title,
// else the first entry of its title; -1 once no entry has it.
int place_now(const QList<SourceEntry>& paths, const SourceEntry& taken, int idx) {
  if (idx >= 0 && idx < paths.size() && paths[idx].title == taken.title) return idx;
  for (int i = 0; i < paths.size(); ++i)
    if (paths[i].title == taken.title) return i;
  return -1;
}

// The open and the selected materials by title, taken before a deletion renumbers the
// entries behind the rows; the rows themselves then let go of the selection.
struct TreeFocus {
  QString open;
  QSet<QString> selected;
};
TreeFocus take_focus(AmmoWindow& win) {
  TreeFocus f{win._row_source_title(win.list_src->currentItem()), {}};
  for (QTreeWidgetItem* it : win.list_src->selectedItems())
    if (const QString t = win._row_source_title(it); !t.isEmpty()) f.selected.insert(t);
  win.list_src->clearSelection();
  return f;
}
// The redraw with the focus taken before: an open material that is gone leaves the guide.
void redraw_with(AmmoWindow& win, const TreeFocus& f) {
  win._restore_sources_from_lib(f.open);
  for (QTreeWidgetItem* it : iter_rows(win.list_src))
    if (f.selected.contains(win._row_source_title(it))) it->setSelected(true);
}

}  // namespace

void AmmoWindow::notice(const QString& text) {
  if (_parent_ref && ops.show_toast) ops.show_toast(text);
}

void AmmoWindow::_on_src_context_menu(const QPoint& pos) {
  QTreeWidgetItem* at = list_src->itemAt(pos);
  if (!at) return;
  if (const auto id = intel_row_id(at)) {
    _show_intel_item_menu(pos, *id);
    return;
  }
  QList<QTreeWidgetItem*> rows = list_src->selectedItems();
  if (rows.isEmpty() || !rows.contains(at)) rows = {at};
  QList<int> idxs;
  for (const QTreeWidgetItem* row : std::as_const(rows)) {
    const std::optional<int> idx = row_index(_get(row, Qt::UserRole));
    if (idx && *idx >= 0 && *idx < _src_paths.size()) idxs << *idx;
  }
  if (idxs.isEmpty()) return;
  // What each entry acts on, read now: the menu's loop may redraw the tree. The queue's
  // reports wait until the chosen action has had its answer.
  const Asking asking(*this);
  QList<SourceEntry> taken;
  for (const int i : std::as_const(idxs)) taken << _src_paths[i];

  QMenu menu(this);
  std::function<void()> chosen;
  const auto offer = [&menu, &chosen](const QString& text, std::function<void()> act) {
    connect(menu.addAction(text), &QAction::triggered, &menu, [&chosen, act = std::move(act)] { chosen = act; });
  };
  const auto one = [this, &taken, &idxs](void (AmmoWindow::*method)(int)) {
    return [this, method, entry = taken.first(), idx = idxs.first()] {
      const int now = place_now(_src_paths, entry, idx);
      if (now >= 0) (this->*method)(now);
    };
  };
  if (idxs.size() == 1) {
    const int idx = idxs.first();
    const SourceEntry& entry = taken.first();
    const QString status = _src_status.value(idx);
    if (status == QLatin1String("failed") || status == QLatin1String("done")) {
      offer(QStringLiteral("🔄  重新拆解"), one(&AmmoWindow::_on_retry_source));
      const QString current = current_show();
      if (!entry.id.isEmpty() && !entry.exhibition.isEmpty() && !current.isEmpty() && entry.exhibition != current)
        offer(QStringLiteral("📌  归到当前展会"), one(&AmmoWindow::_move_source_to_current));
      menu.addSeparator();
    }
    offer(QStringLiteral("🗑  删除素材"), one(&AmmoWindow::_delete_source));
  } else {
    offer(QStringLiteral("🗑  删除选中的 ") + QString::number(idxs.size()) + QStringLiteral(" 个素材"), [this, taken, idxs] {
      QList<int> now;
      for (int i = 0; i < taken.size(); ++i)
        if (const int p = place_now(_src_paths, taken[i], idxs[i]); p >= 0) now << p;
      _delete_source_batch(now);
    });
  }
  menu.exec(list_src->mapToGlobal(pos));
  if (!chosen) return;
  try {
    chosen();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[弹药库] 素材操作失败：") + error_text(e));
  }
}

void AmmoWindow::_move_source_to_current(int idx) {
  if (idx < 0 || idx >= _src_paths.size()) return;
  const SourceEntry entry = _src_paths[idx];
  const QString target = current_show();
  if (entry.id.isEmpty() || target.isEmpty()) {
    notice(QStringLiteral("这条素材还没有拆解，或当前没有展会"));
    return;
  }
  if (entry.exhibition == target) {
    notice(QStringLiteral("已经在本展会下了"));
    return;
  }
  MovedSource moved;
  // Where the change files it; read again as it runs.
  const auto moved_to = std::make_shared<QString>(target);
  // The move shows at once; when its save fails the library goes back to what the store
  // holds, and so does the tree. The names are read again as the change runs: a rename
  // that ended meanwhile has given the material and the show their new names. The notice
  // waits for the store: it names the show the material is stored under, after a rename
  // whose end was being written meanwhile under the name that rename gives.
  AmmoChangeOptions when;
  when.shows = {entry.exhibition, target};
  when.context = this;
  when.answered = [this, moved_to](bool stored) {
    if (stored) {
      notice(QStringLiteral("已归到：") + show_after_renames(*moved_to));
      return;
    }
    _restore_sources_from_lib();
    _refresh_customer_ammo_list();
    MsgBox::warning(this, QStringLiteral("归类失败"), QStringLiteral("数据库写入失败，素材未移动。"));
  };
  const AmmoSave result = queue_ammo_library_change(
      [&](ojson& lib) {
        *moved_to = current_show();
        moved = move_source(lib, entry.id, show_after_renames(entry.exhibition), *moved_to);
        return moved.found;
      },
      std::move(when));
  if (result == AmmoSave::Unchanged) {
    notice(QStringLiteral("找不到这条素材，可能已被删除"));
    return;
  }
  if (result != AmmoSave::Queued) {
    MsgBox::warning(this, QStringLiteral("归类失败"), QStringLiteral("数据库写入失败，素材未移动。"));
    return;
  }
  _src_paths[idx].exhibition = *moved_to;
  _src_paths[idx].industry = moved.industry;
  _refresh_customer_ammo_list();
  _restore_sources_from_lib();
}

void AmmoWindow::_on_retry_source(int idx) {
  if (idx < 0 || idx >= _src_paths.size()) return;
  const SourceEntry entry = _src_paths[idx];
  // The job names this material alone: another of its title (another show's) stays as it
  // is. A failed upload goes again with what it is to take the place of, also where a
  // redraw has drawn the stored material it replaces in its row.
  Job job{entry.title, entry.path, entry.id, {}};
  if (entry.id.isEmpty()) {
    job.replaces = _upload_replaces.value(entry.path);
  } else if (_src_status.value(idx) == QLatin1String("failed")) {
    if (const auto upload = upload_in_place_of(entry.id)) job = {entry.title, upload->first, {}, upload->second};
  }
  if (job.path.isEmpty() || !QFileInfo::exists(job.path)) {
    MsgBox::warning(this, QStringLiteral("提示"), QStringLiteral("原文件已不在，无法重拆"));
    return;
  }
  const QList<int> rows = material_rows(idx);
  for (const int row : rows) {
    const QString status = _src_status.value(row);
    if (status == QLatin1String("pending") || status == QLatin1String("running")) {
      notice(QStringLiteral("该素材正在排队或拆解中，请勿重复点击！"));
      return;
    }
  }
  // The stored cut stays until the new one is stored in its place: a new cut that fails
  // leaves the material as it was.
  notice(QStringLiteral("🔄 已加入重拆队列，正在准备重新解析..."));
  queue_job(std::move(job));
  if (_batch_done >= _batch_total) start_batch();
  ++_batch_total;
  for (const int row : rows) {
    _src_status.insert(row, QStringLiteral("pending"));
    _update_src_item_display(row);
  }
  _force_render_right(entry.title);
  _refresh_progress_bar();
  _process_next_worker();
}

RemovedMaterials AmmoWindow::_clean_lib_sources_and_blocks(ojson& lib, const QList<SourceEntry>& valid) {
  return remove_sources(lib, valid);
}

void AmmoWindow::_delete_db_usage_records(DbConnection& conn, const QStringList& all_deleted_bids) {
  try {
    delete_ammo_usage(conn, all_deleted_bids);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[清 usage 失败] ") + error_text(e));
  }
}

void AmmoWindow::_notify_parent_to_refresh_ui() {
  const std::optional<qint64> cid = _refresh_customer_ammo_list();
  if (!cid || !ops._refresh_next_bar) return;
  try {
    ops._refresh_next_bar(*cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[通知主窗刷新失败] ") + error_text(e));
  }
}

std::optional<qint64> AmmoWindow::_refresh_customer_ammo_list() {
  try {
    if (!_parent_ref) return std::nullopt;
    const std::optional<qint64> cid = ops.current_customer_id ? ops.current_customer_id() : std::nullopt;
    if (!cid || *cid == 0) return std::nullopt;
    QString product_line;
    {
      ReadLease lease;
      const auto row = lease->execute(QStringLiteral("SELECT product_line FROM customers WHERE id = ?"), {*cid}).fetchone();
      if (row && !(*row)[0].isNull()) product_line = (*row)[0].toString();
    }
    if (ops._refresh_ammo_list) ops._refresh_ammo_list(product_line, *cid);
    return cid;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[通知主窗刷新失败] ") + error_text(e));
    return std::nullopt;
  }
}

void AmmoWindow::_delete_physical_files(const QList<SourceEntry>& valid) {
  // A material's file is the user's own, wherever it lies: it stays where it is.
  QSet<QString> named;
  for (const SourceEntry& e : valid) {
    if (e.path.isEmpty() || named.contains(e.path) || !QFileInfo::exists(e.path)) continue;
    named.insert(e.path);
    log_line(QStringLiteral("[物理清理] 原文件保留在原处，未删除：") + e.path);
  }
}

void AmmoWindow::drop_entries(const QList<SourceEntry>& entries) {
  // Every entry of the materials leaves with its jobs; the others keep their status and
  // reason.
  QList<int> gone;
  QList<SourceEntry> kept;
  SourceStatusMap status, reason;
  for (int i = 0; i < _src_paths.size(); ++i) {
    if (std::any_of(entries.begin(), entries.end(), [&](const SourceEntry& e) { return same_material(e, _src_paths[i]); })) {
      gone << i;
      continue;
    }
    const int at = int(kept.size());
    kept << _src_paths[i];
    if (const auto s = _src_status.constFind(i); s != _src_status.constEnd()) status.insert(at, *s);
    if (const auto r = _src_fail_reason.constFind(i); r != _src_fail_reason.constEnd()) reason.insert(at, *r);
  }
  take_back_jobs(gone);
  _src_paths = kept;
  _src_status = status;
  _src_fail_reason = reason;
}

void AmmoWindow::delete_materials(const QList<SourceEntry>& entries, const std::function<QString(qsizetype gone)>& done_text) {
  // The usage rows of the removed blocks go in the transaction that stores the deletion.
  // The deletion shows at once; the files are seen to once it is stored. When its save
  // fails the library goes back to what the store holds, the rows and the lists follow,
  // and the warning says so.
  auto removed = std::make_shared<RemovedMaterials>();
  auto gone = std::make_shared<QList<SourceEntry>>();
  auto said = std::make_shared<QString>();
  AmmoChangeOptions when;
  when.also = [removed](DbConnection& conn) { _delete_db_usage_records(conn, removed->block_ids); };
  for (const SourceEntry& e : entries) when.shows << entry_exhibition(e) << show_after_renames(entry_exhibition(e));
  when.shows.removeDuplicates();
  when.context = this;
  when.answered = [this, gone, said, before = lbl_status->text()](bool stored) {
    if (stored) {
      _delete_physical_files(*gone);
      return;
    }
    const bool said_done = lbl_status->text() == *said;
    _restore_sources_from_lib();
    _notify_parent_to_refresh_ui();
    if (said_done) lbl_status->setText(before);
    MsgBox::warning(this, QStringLiteral("删除失败"), QStringLiteral("数据库写入失败，为保护您的原文件，已取消删除操作。"));
  };
  const AmmoSave result = queue_ammo_library_change(
      [&](ojson& lib) {
        *removed = _clean_lib_sources_and_blocks(lib, entries);
        return removed->sources > 0;
      },
      std::move(when));
  if (result != AmmoSave::Queued && result != AmmoSave::Unchanged) {
    MsgBox::warning(this, QStringLiteral("删除失败"), QStringLiteral("数据库写入失败，为保护您的原文件，已取消删除操作。"));
    return;
  }
  // A stored material that is not where its show is now (moved or deleted behind the
  // question) stays in the list, and the window says it was not deleted.
  QStringList missed;
  for (const SourceEntry& e : entries) {
    if (!removed->missing.contains(e.id)) {
      *gone << e;
    } else if (!missed.contains(e.title)) {
      missed << e.title;
    }
  }
  _notify_parent_to_refresh_ui();
  if (result == AmmoSave::Unchanged) _delete_physical_files(*gone);
  const TreeFocus focus = take_focus(*this);
  drop_entries(*gone);
  redraw_with(*this, focus);
  if (!gone->isEmpty()) {
    *said = done_text(gone->size());
    lbl_status->setText(*said);
  }
  if (!missed.isEmpty())
    MsgBox::warning(this, QStringLiteral("未删除"),
                    missed.size() == 1 ? QStringLiteral("找不到「") + missed.first() + QStringLiteral("」，它可能已被移走或删除，未删除。")
                                       : QStringLiteral("有 ") + QString::number(missed.size()) +
                                             QStringLiteral(" 个素材找不到（可能已被移走或删除），未删除。"));
}

void AmmoWindow::_delete_source_batch(const QList<int>& idxs) {
  const QList<int> valid = deletion_list(idxs, _src_paths.size());
  if (valid.isEmpty()) return;
  const qsizetype n = valid.size();
  QList<SourceEntry> entries;
  for (const int i : valid) entries << _src_paths[i];
  const Asking asking(*this);
  if (MsgBox::question(this, QStringLiteral("批量删除素材"),
                       QStringLiteral("确定删除选中的 ") + QString::number(n) + QStringLiteral(" 个素材吗？\n它们拆出的弹药也会一起删掉。"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  delete_materials(entries, [](qsizetype gone) { return QStringLiteral("已删除 ") + QString::number(gone) + QStringLiteral(" 个素材"); });
}

void AmmoWindow::_delete_source(int idx) {
  if (idx < 0 || idx >= _src_paths.size()) return;
  const SourceEntry entry = _src_paths[idx];
  const Asking asking(*this);
  if (MsgBox::question(this, QStringLiteral("删除素材"),
                       QStringLiteral("确定删除「") + entry.title + QStringLiteral("」？\n它拆出的弹药也会一起删掉。"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  delete_materials({entry}, [&entry](qsizetype) { return QStringLiteral("已删除：") + entry.title; });
}

}  // namespace vm
