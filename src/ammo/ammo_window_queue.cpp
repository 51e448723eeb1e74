// The material window's decomposition queue: one reader at a time, each result stored or
// its failure recorded, the batch counted for the progress bar and summed up at its end.
#include <QLabel>
#include <QProgressBar>
#include <QSet>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <utility>

#include "ammo/ammo_industry.h"
#include "ammo/ammo_storer.h"
#include "ammo/ammo_window.h"
#include "ammo/ammo_worker.h"
#include "ammo/source_merge.h"
#include "ammo/source_page.h"
#include "ammo/source_removal.h"
#include "ammo/source_tree.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/ui_safe.h"
#include "records/customer_tables.h"
#include "widgets/msg_box.h"

namespace vm {

QList<int> AmmoWindow::_merge_source_paths(const QStringList& paths) { return merge_source_paths(*this, paths); }

int AmmoWindow::row_of_title(const QString& title) const {
  for (int i = 0; i < _src_paths.size(); ++i)
    if (_src_paths[i].title == title) return i;
  return -1;
}

int AmmoWindow::row_of_job(const Job& job) const {
  for (int i = 0; i < _src_paths.size(); ++i) {
    const SourceEntry& e = _src_paths[i];
    if (e.title != job.title) continue;
    if (job.id.isEmpty() ? e.id.isEmpty() && e.path == job.path : e.id == job.id) return i;
  }
  if (!job.id.isEmpty()) return -1;
  for (int i = 0; i < _src_paths.size(); ++i) {
    const SourceEntry& e = _src_paths[i];
    if (e.title != job.title || e.id.isEmpty()) continue;
    for (const StoredCut& cut : job.replaces)
      if (cut.source_id == e.id) return i;
  }
  return -1;
}

QList<int> AmmoWindow::material_rows(int idx) const {
  QList<int> rows;
  if (idx < 0 || idx >= _src_paths.size()) return rows;
  for (int i = 0; i < _src_paths.size(); ++i)
    if (same_material(_src_paths[idx], _src_paths[i])) rows << i;
  return rows;
}

QList<StoredCut> AmmoWindow::take_back_jobs(const QList<int>& rows) {
  QList<StoredCut> cuts;
  const auto add = [&cuts](const QList<StoredCut>& more) {
    for (const StoredCut& cut : more)
      if (!cuts.contains(cut)) cuts << cut;
  };
  QSet<QString> stored;
  for (const int r : rows) {
    if (r < 0 || r >= _src_paths.size()) continue;
    const SourceEntry& e = _src_paths[r];
    if (e.id.isEmpty())
      add(_upload_replaces.take(e.path));
    else
      stored.insert(e.id);
  }
  // A failed upload drawn in a stored material's place leaves with that material's rows.
  for (auto it = _upload_replaces.begin(); it != _upload_replaces.end();) {
    if (std::any_of(it->cbegin(), it->cend(), [&stored](const StoredCut& c) { return stored.contains(c.source_id); })) {
      add(*it);
      it = _upload_replaces.erase(it);
    } else {
      ++it;
    }
  }
  const auto taken = [&](const Job& job) {
    if (!rows.contains(row_of_job(job))) return false;
    add(job.replaces);
    return true;
  };
  _worker_queue.removeIf(taken);
  if (running_job_ && taken(*running_job_)) {
    running_job_.reset();
    if (running_worker_) running_worker_->request_stop();
  }
  return cuts;
}

std::optional<std::pair<QString, QList<StoredCut>>> AmmoWindow::upload_in_place_of(const QString& source_id) const {
  for (auto it = _upload_replaces.cbegin(); it != _upload_replaces.cend(); ++it)
    for (const StoredCut& cut : *it)
      if (cut.source_id == source_id) return std::make_pair(it.key(), *it);
  return std::nullopt;
}

void AmmoWindow::queue_job(Job job) {
  job.ticket = ++tickets_;
  _worker_queue.push_back(std::move(job));
}

bool AmmoWindow::take_report(const Job& job) {
  if (!running_job_ || running_job_->ticket != job.ticket) return false;
  running_job_.reset();
  return true;
}

AmmoWindow::Asking::Asking(AmmoWindow& win) : win_(&win) { ++win.questions_up_; }

void AmmoWindow::Asking::release() {
  AmmoWindow* win = std::exchange(win_, nullptr);
  if (!win || --win->questions_up_ > 0) return;
  // What waited may ask in its turn: the rest then waits for that answer.
  while (win->questions_up_ == 0 && !win->held_.isEmpty()) {
    const std::function<void()> fn = win->held_.takeFirst();
    try {
      fn();
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[弹药库] 拆解结果处理失败：") + error_text(e));
    }
  }
}

void AmmoWindow::after_questions(std::function<void()> fn) {
  if (questions_up_ > 0)
    held_ << std::move(fn);
  else
    fn();
}

void AmmoWindow::hand_to_close(QThread* thread, std::function<void()> stop) {
  if (ops.wait_at_close) ops.wait_at_close(QPointer<QThread>(thread), std::move(stop));
}

void AmmoWindow::_enqueue_source_jobs(const QList<int>& new_indices) {
  _last_done_title.clear();
  for (const int idx : new_indices) {
    if (idx < 0 || idx >= _src_paths.size()) continue;
    _src_status.insert(idx, QStringLiteral("pending"));
    _src_fail_reason.remove(idx);
    const SourceEntry& entry = _src_paths[idx];
    queue_job({entry.title, entry.path, {}, _upload_replaces.value(entry.path)});
    _update_src_item_display(idx);
  }
  if (_batch_done >= _batch_total) start_batch();
  _batch_total += int(new_indices.size());
  _refresh_progress_bar();
  lbl_detail->setHtml(waiting_page_html());
  _process_next_worker();
}

void AmmoWindow::_process_next_worker() {
  if (questions_up_ > 0) {
    // A job started now would take the place of one whose report waits for the answer.
    if (!std::exchange(next_held_, true)) {
      after_questions([this] {
        next_held_ = false;
        _process_next_worker();
      });
    }
    return;
  }
  _workers.removeIf([](const QPointer<AmmoWorker>& w) { return w.isNull(); });
  for (const QPointer<AmmoWorker>& w : std::as_const(_workers))
    if (w->isRunning()) return;  // its finished brings us back
  for (;;) {
    if (_worker_queue.isEmpty()) {
      _write_batch_summary();
      return;
    }
    const Job job = _worker_queue.takeFirst();
    const int idx = row_of_job(job);
    if (idx < 0) continue;  // the row went, or a newer upload of the title replaced it

    for (const int row : material_rows(idx)) {
      _src_status.insert(row, QStringLiteral("running"));
      _update_src_item_display(row);
    }
    _force_render_right(job.title);  // the open row's pane says what its row says
    lbl_status->setText(_batch_total > 0 ? QStringLiteral("拆解中 %1/%2 · ").arg(_batch_done + 1).arg(_batch_total) + job.title
                                         : QStringLiteral("拆解中：") + job.title);
    AmmoWorker* w = make_worker ? make_worker(idx, job.path, job.title) : new AmmoWorker(idx, job.path, job.title);
    // The reports go to the job's own material, whatever else carries its title, and only
    // while the user has left the job to it.
    connect(w, &AmmoWorker::done, this,
            [this, job](int i, const QString& title, const ojson& blocks, const ojson& buckets, const QString& ex,
                        const std::optional<Resolution>& resolution) {
              after_questions([=, this] {
                if (take_report(job)) _on_worker_done(i, title, blocks, buckets, ex, resolution, &job);
              });
            });
    connect(w, &AmmoWorker::fail, this, [this, job](int i, const QString& title, const QString& err) {
      after_questions([=, this] {
        if (take_report(job)) _on_worker_fail(i, title, err, &job);
      });
    });
    connect(w, &QThread::finished, this, &AmmoWindow::_process_next_worker);
    connect(w, &QThread::finished, w, &QObject::deleteLater);
    _workers << QPointer<AmmoWorker>(w);
    running_job_ = job;
    running_worker_ = w;
    hand_to_close(w, [p = QPointer<AmmoWorker>(w)] {
      if (p) p->request_stop();
    });
    w->start();
    return;
  }
}

void AmmoWindow::start_batch() {
  _batch_total = _batch_done = _batch_stored = _batch_failed = 0;
  _batch_failure.clear();
}

void AmmoWindow::count_job(bool stored, const QString& failure) {
  ++_batch_done;
  if (stored) {
    ++_batch_stored;
    return;
  }
  ++_batch_failed;
  if (_batch_failure.isEmpty()) _batch_failure = failure;
}

void AmmoWindow::_write_batch_summary() {
  if (_batch_total <= 0) {
    lbl_status->setText(QStringLiteral("素材 ") + QString::number(_src_paths.size()) + QStringLiteral(" 个"));
    return;
  }
  // This batch's jobs alone: materials stored or failed before it are not its outcome. A
  // batch whose every job the user took back (its rows deleted or uploaded again) has none:
  // the status line keeps what that action said.
  QString msg;
  if (_batch_stored == 0 && _batch_failed == 0) {
    msg = lbl_status->text();
  } else if (_batch_failed > 0) {
    msg = QStringLiteral("⚠️ 完成 %1 · 失败 %2").arg(_batch_stored).arg(_batch_failed);
    msg += !_batch_failure.isEmpty() ? QStringLiteral("：") + cp_left(_batch_failure, 60) + QStringLiteral("（右键可重拆）")
                                     : QStringLiteral("（右键失败项可重拆）");
  } else {
    msg = QStringLiteral("✅ 全部完成 · 成功 ") + QString::number(_batch_stored);
  }
  lbl_status->setText(msg);
  if (prog_bar) {
    prog_bar->setValue(100);
    prog_bar->setVisible(false);
  }
  start_batch();
  if (current_ammo_tab == QLatin1String("my")) {
    try {
      QString select = _row_source_title(list_src->currentItem());
      if (select.isEmpty()) select = _last_done_title;
      _restore_sources_from_lib(select);
      // The waiting page goes with the batch: no row open, nothing to show but the guide.
      if (_row_source_title(list_src->currentItem()).isEmpty()) _show_empty_guide();
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[素材分组刷新失败] ") + error_text(e));
    }
  }
  lbl_status->setText(msg);
}

void AmmoWindow::_on_worker_done(int, const QString& title, const ojson& blocks, const ojson& buckets,
                                 const QString& detected_ex, const std::optional<Resolution>& resolution,
                                 const Job* job_in) {
  // A copy: the box below runs an event loop in which the worker and its report may go.
  const std::optional<Job> job = job_in ? std::optional<Job>(*job_in) : std::nullopt;
  const auto row_now = [this, &job, &title] { return job ? row_of_job(*job) : row_of_title(title); };
  const int idx = row_now();
  if (idx < 0) return;  // the row went meanwhile: nothing is stored
  try {
    ojson stored = blocks;
    // What the result takes the place of: a stored material cut again gives way with its
    // old cut, which stayed until now; a new upload replaces what its preview counted.
    QList<StoredCut> replaces = job ? job->replaces : QList<StoredCut>{};
    if (const SourceEntry& was = _src_paths[idx]; !was.id.isEmpty()) {
      const StoredCut own{was.id, entry_exhibition(was)};
      if (!replaces.contains(own)) replaces << own;
    }
    const StoredMaterial s =
        _save_decomposed(title, job ? job->path : _src_paths[idx].path, stored, buckets, detected_ex, resolution, ops, replaces);
    if (job && job->id.isEmpty()) _upload_replaces.remove(job->path);
    // Every row of the material names the new cut.
    const QList<int> rows = material_rows(idx);
    const QString industry = _dominant_industry(stored);
    for (const int row : rows) {
      SourceEntry& entry = _src_paths[row];
      entry.id = s.source_id;
      if (job) entry.path = job->path;  // the file that was cut, also where a redraw drew another
      entry.exhibition = s.exhibition;
      entry.industry = industry;
      _src_status.insert(row, QStringLiteral("done"));
    }
    const QString count = QStringLiteral("（") + QString::number(stored.size()) + QStringLiteral(" 条）");
    lbl_status->setText(s.exhibition == UNASSIGNED_EX ? QStringLiteral("已入库（待归类）：") + title + count
                                                      : QStringLiteral("已入库：") + title + QStringLiteral(" → ") + s.exhibition + count);
    for (const int row : rows) _update_src_item_display(row);
    _last_done_title = title;
    _refresh_customer_ammo_list();
    count_job(true);
    _refresh_progress_bar();
    QTimer::singleShot(50, this, ui_safe([this, title] { _force_render_right(title); }, QStringLiteral("_force_render_right")));
    if (s.new_show && ops.show_toast) {
      try {
        ops.show_toast(QStringLiteral("已自动新建展会：") + s.exhibition);
      } catch (...) {
      }
    }
  } catch (const std::exception& e) {
    const QString err = error_text(e);
    lbl_status->setText(QStringLiteral("保存失败：") + title + QStringLiteral(" — ") + err);
    if (_batch_total <= 1) {
      try {
        MsgBox::warning(this, QStringLiteral("未入库"), err);
      } catch (...) {
      }
    }
    // The box runs its own event loop: the row is looked up again afterwards.
    const QList<int> rows = material_rows(row_now());
    for (const int row : rows) {
      _src_status.insert(row, QStringLiteral("failed"));
      _src_fail_reason.insert(row, err);
      _update_src_item_display(row);
    }
    if (!rows.isEmpty()) _force_render_right(title);
    count_job(false, err);
    _refresh_progress_bar();
  }
}

void AmmoWindow::_on_worker_fail(int, const QString& title, const QString& err, const Job* job) {
  const int idx = job ? row_of_job(*job) : row_of_title(title);
  if (idx < 0) return;
  lbl_status->setText(QStringLiteral("拆解失败：") + title + QStringLiteral(" — ") + err);
  for (const int row : material_rows(idx)) {
    _src_status.insert(row, QStringLiteral("failed"));
    if (err.isEmpty())
      _src_fail_reason.remove(row);
    else
      _src_fail_reason.insert(row, err);
    _update_src_item_display(row);
  }
  _force_render_right(title);
  count_job(false, err);
  _refresh_progress_bar();
  if (_batch_total <= 1)
    MsgBox::warning(this, QStringLiteral("拆解失败"),
                    QStringLiteral("文件【") + title + QStringLiteral("】解析失败：\n") + err +
                        QStringLiteral("\n\n原文件还在，可稍后在列表里右键该素材 → 🔄 重新拆解。"));
  else
    log_line(QStringLiteral("[批量导入单文件失败] ") + title + QStringLiteral(": ") + err);
}

void AmmoWindow::_force_render_right(const QString& title) {
  QTreeWidgetItem* it = list_src ? list_src->currentItem() : nullptr;
  if (!it || _row_source_title(it) != title) return;
  // The page writes its block count into the status line; the stored line or the batch
  // summary written meanwhile stays.
  const QString status = lbl_status->text();
  _on_source_clicked(it);
  lbl_status->setText(status);
}

void AmmoWindow::_refresh_progress_bar() {
  if (!prog_bar) return;
  if (_batch_total <= 0) {
    prog_bar->setVisible(false);
    return;
  }
  prog_bar->setVisible(true);
  bool running = false;
  for (const QPointer<AmmoWorker>& w : std::as_const(_workers)) {
    if (w && w->isRunning()) {
      running = true;
      break;
    }
  }
  if (running && _batch_done < _batch_total) {
    prog_bar->setRange(0, 0);
    return;
  }
  prog_bar->setRange(0, 100);
  prog_bar->setValue(int(double(_batch_done) * 100 / _batch_total));
}

}  // namespace vm
