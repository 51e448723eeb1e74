// The main window's re-filing of customers after a mode change: the tree row's preview,
// the apply with its questions and report, and the automatic run once per mode.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/working_context.h"
#include "reclass/mode_reclass_apply.h"
#include "reclass/mode_reclass_dialogs.h"
#include "reclass/mode_reclass_runner.h"
#include "widgets/msg_box.h"
#include "window/left_column.h"
#include "window/main_window.h"
#include "window/window_exit.h"

namespace vm {

namespace {

// Moves customers to the current mode's industries through a runner that reports by signals. The
// manual path runs from _open_mode_reclass through the analysis and a preview to the apply, whose
// outcome handler redraws the tree. The automatic path starts in _auto_migrate_on_mode_change, may
// put itself off until the clock check and the schema run are over, and ends in
// _on_auto_migrate_done. There the last_mode_migrated setting is written, which keeps the same
// mode from running again, while _auto_migrating bars a second run during the first.
QString err(const std::exception& e) { return error_text(e); }

}  // namespace

void MainWindow::_build_mode_reclass() {
  reclass = new ModeReclassRunner(this);
  connect(reclass, &ModeReclassRunner::analysis_done, this, [this](const ReclassAnalysis& analysis, const QString& error) {
    if (!error.isEmpty()) {
      // Errors are handled before the test for a program that is ending, so a failed analysis
      // still reaches log_instead_of_box at that time.
      if (!log_instead_of_box(QStringLiteral("分析失败"), error)) MsgBox::warning(this, QStringLiteral("分析失败"), error);
      return;
    }
    if (program_ending()) return;  // no preview, nothing applied
    if (analysis.total <= 0) {
      show_toast(QStringLiteral("没有需要迁移的客户（都已在本模式的行业里）"));
      return;
    }
    // Only the items that could be classified are applied later. With a total of 10 and 7 of them
    // classifiable, the log line reports 3 misses.
    const std::vector<ReclassItem> good = reclass_classifiable(analysis);
    log_line(QStringLiteral("[模式迁移] 分析完成：%1 家待迁移，可归类 %2 家，未命中 %3 家")
                 .arg(analysis.total)
                 .arg(qsizetype(good.size()))
                 .arg(analysis.total - qsizetype(good.size())));
    ReclassPreviewDialog dlg(this, analysis);
    // The preview opens even when nothing could be classified, so the misses can be seen;
    // accepting it then applies nothing.
    if (dlg.exec() != QDialog::Accepted || good.empty()) return;
    _apply_mode_reclass(good);
  });
  connect(reclass, &ModeReclassRunner::apply_done, this,
          [this](const std::vector<ReclassItem>& items, const ReclassApplyOutcome& o) {
            using Stage = ReclassApplyOutcome::Stage;
            // The program is ending: the run logged its outcome; nothing more is written or drawn.
            if (program_ending()) return;
            if (o.stage == Stage::CopyFailed) {
              const auto answer = MsgBox::question(this, QStringLiteral("备份失败"),
                                                   QStringLiteral("数据库备份失败：") + o.error + QStringLiteral("\n\n仍要继续写入吗？"),
                                                   QMessageBox::Yes | QMessageBox::No);
              // Yes sends the same items again with the second argument false, and that run's
              // outcome comes back to this handler. Any other answer ends here with nothing
              // further written.
              if (answer == QMessageBox::Yes) reclass->apply(items, false);
              return;
            }
            if (o.stage == Stage::Failed) {
              // The customers before the failing one stay written: the text says so.
              const QString done = o.written > 0
                                       ? QStringLiteral("已写入 %1 家，出错的这一家已回滚，其余未改动。").arg(o.written)
                                       : QStringLiteral("已回滚，数据库未改动。");
              MsgBox::warning(this, QStringLiteral("迁移失败"), done + QStringLiteral("\n\n") + o.error);
              // With 3 customers written before the failure the tree is still redrawn below,
              // because the data changed; with 0 there is nothing new to show.
              if (o.written <= 0) return;
            } else if (o.stage == Stage::Written) {
              show_toast(QStringLiteral("✅ 已迁移 ") + QString::number(o.written) + QStringLiteral(" 家到当前模式产品线") +
                         (o.left_alone > 0
                              ? QStringLiteral("（%1 家期间已被改动或删除，保留原样）").arg(o.left_alone)
                              : QString()));
            } else {
              return;
            }
            // The redraw comes after the write, so its failure is only logged. An exception must
            // not leave a slot, as Qt does not support throwing through signal delivery.
            try {
              _refresh_tree_by_mode(QString());
            } catch (const std::exception& e) {
              log_line(QStringLiteral("[模式迁移刷新失败] ") + err(e));
            }
          });
  if (!hooks._open_mode_reclass) hooks._open_mode_reclass = [this] { _open_mode_reclass(); };
}

void MainWindow::_open_mode_reclass() {
  if (_reclass_current_mode() != QLatin1String("industry")) {
    show_toast(QStringLiteral("当前模式无需重分类"));
    return;
  }
  // A second click during a run is dropped without a message, which keeps runs from overlapping.
  if (reclass->busy()) return;
  show_toast(QStringLiteral("🔎 正在分析客户主营，请稍候…"));
  reclass->analyse();
}

// The silent form returns the result of the silent apply. The other form returns 0 in every case,
// because its outcome arrives later through apply_done; 0 does not mean that nothing was written.
int MainWindow::_apply_mode_reclass(const std::vector<ReclassItem>& items, bool silent) {
  if (silent) return _apply_mode_reclass_silent(items);
  if (items.empty()) return 0;
  reclass->apply(items, true);
  return 0;
}

void MainWindow::_auto_migrate_on_mode_change() {
  try {
    const QString mode = _reclass_current_mode();
    // Only the last mode is remembered. Going from industry to another mode and back therefore
    // starts a run each time, once the marker of the run before is saved.
    if (CONFIG.get_string("last_mode_migrated") == mode) return;
    if (_auto_migrating) return;
    // Its events and its copy are dated by today: after the start-up clock check.
    if (defer_until_clock_checked(this, [this] { _auto_migrate_on_mode_change(); })) return;
    // The analysis reads the customers in their current shape: after the schema run.
    if (!_schema_ended && db_setup_running()) {
      // The connection fires once. Several calls made during the schema run each add one, and the
      // tests above stop the extra ones when they come back.
      connect(this, &MainWindow::db_schema_finished, this, [this] { _auto_migrate_on_mode_change(); },
              Qt::SingleShotConnection);
      return;
    }
    if (!_db_readable) return;
    // Set only after the last early return, since it is cleared in _on_auto_migrate_done alone;
    // set any earlier, it could block later runs.
    _auto_migrating = true;
    log_line(QStringLiteral("[模式迁移] 检测到模式=") + mode + QStringLiteral("（本模式尚未迁移过），开始后台自动重分类…"));
    reclass->start_auto(mode, this);
  } catch (const std::exception&) {
    // No run until the next start.
  }
}

void MainWindow::_on_auto_migrate_done(const QVariantMap& payload) {
  _auto_migrating = false;
  const QString mode = payload.value(QStringLiteral("mode")).toString();
  try {
    // The marker is written before the error is looked at, so a failed run also counts as done for
    // this mode. If the payload names no mode, the mode setting is used.
    CONFIG.set("last_mode_migrated", ojson((mode.isEmpty() ? view_mode_setting({}) : mode).toStdString()));
    // The throw sends a false result down the same logging path as an exception from the setting
    // itself.
    if (!save_config()) throw std::runtime_error("设置文件未能保存");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[模式迁移] 写标记失败：") + err(e));
  }
  const QString error = payload.value(QStringLiteral("error")).toString();
  if (!error.isEmpty()) {
    log_line(QStringLiteral("[模式迁移] 自动迁移失败：") + error);
    return;
  }
  if (payload.value(QStringLiteral("total")).toInt() <= 0) {
    log_line(QStringLiteral("[模式迁移] 本模式没有需要迁移的客户"));
    return;
  }
  // By now the marker and the log lines are written, so an ending program skips only the drawing.
  if (program_ending()) return;  // the window goes: no redraw, no summary
  try {
    _refresh_tree_by_mode(QString());
  } catch (const std::exception&) {
  }
  try {
    ReclassSummaryBox summary = make_reclass_summary_box(this, payload);
    // Deletes the box on every way out, including the early return and an exception from exec().
    std::unique_ptr<QMessageBox> owner(summary.box);
    summary.box->exec();
    if (summary.box->clickedButton() != summary.go_unclassified) return;
    try {
      // The search text and the tab are reset before the redraw, so the controls agree with the
      // unfiltered tree that is asked for.
      left_container->search_box->clear();
      state.current_filter_tab = QStringLiteral("all");
      for (const auto& [key, btn] : left_container->filter_tabs()) btn->setChecked(key == state.current_filter_tab);
      _refresh_tree_by_mode(QString());
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[模式迁移] 跳转未分类失败：") + err(e));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[模式迁移] 汇总弹窗失败：") + err(e));
  }
}

}  // namespace vm
