// The material window's intel side: the rows of the daily and favourites tabs, the star
// menu of a row, and the manual distribution of the item on view.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTreeWidget>
#include <exception>

#include "ammo/ammo_window.h"
#include "ammo/intel_detail_clean.h"
#include "ammo/intel_tabs.h"
#include "ammo/manual_distribution.h"
#include "ammo/source_tree.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "db/db_pool.h"
#include "widgets/elided_label.h"
#include "widgets/msg_box.h"

namespace vm {

namespace {

// A failure of one of the intel slots ends it with one log line.
template <class F>
void logged(const char* what, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[弹药库] ") + QString::fromUtf8(what) + error_text(e));
  }
}

QLabel* plain_label(const QString& text, const QString& style) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(style);
  return l;
}

}  // namespace

void AmmoWindow::_load_daily_intel() {
  list_src->clear();
  logged("情报列表读取失败：", [this] {
    const std::vector<IntelTabRow> rows = daily_intel_rows();
    if (rows.empty()) {
      auto* it = new QTreeWidgetItem(list_src, QStringList{QStringLiteral("暂无情报，系统正在后台为您搜罗...")});
      it->setForeground(0, QColor(T()[QStringLiteral("text_light")]));
      lbl_status->setText(QStringLiteral("每日情报 0 条"));
      return;
    }
    for (const IntelTabRow& r : rows) _add_intel_list_item(r.id, r.content, r.tags, r.intel_date);
    lbl_status->setText(QStringLiteral("每日情报 ") + QString::number(rows.size()) + QStringLiteral(" 条"));
  });
}

void AmmoWindow::_load_fav_intel() {
  list_src->clear();
  logged("情报列表读取失败：", [this] {
    const std::vector<IntelTabRow> rows = fav_intel_rows();
    if (rows.empty()) {
      auto* it = new QTreeWidgetItem(list_src, QStringList{QStringLiteral("暂无收藏，去每日情报看看吧")});
      it->setForeground(0, QColor(T()[QStringLiteral("text_light")]));
      lbl_status->setText(QStringLiteral("我的收藏 0 条"));
      return;
    }
    for (const IntelTabRow& r : rows) _add_intel_list_item(r.id, r.content, r.tags, r.intel_date);
    lbl_status->setText(QStringLiteral("我的收藏 ") + QString::number(rows.size()) + QStringLiteral(" 条"));
  });
}

void AmmoWindow::_add_intel_list_item(qint64 r_id, const QString& content, const QString& tags,
                                      const QString& intel_date) {
  const Theme& t = T();
  const IntelRowLook look = intel_row_look(content, tags, intel_date);
  auto* item = new QTreeWidgetItem();
  _set(item, Qt::UserRole, QStringLiteral("intel_") + QString::number(r_id));
  list_src->addTopLevelItem(item);

  auto* row = new QWidget();
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(10, 6, 10, 6);
  lay->setSpacing(4);
  QLabel* date = plain_label(look.date, QStringLiteral("color: ") + t[QStringLiteral("text_light")] +
                                            QStringLiteral("; font-size: 11px; background: transparent;"));
  date->setFixedWidth(36);
  lay->addWidget(date);
  lay->addWidget(plain_label(QStringLiteral("【") + look.tag + QStringLiteral("】"),
                             QStringLiteral("color: ") + t[look.colour_key] +
                                 QStringLiteral("; font-weight: bold; font-size: 13px; background: transparent;")));
  // A column narrower than the statement ends it in "…" rather than cutting a character.
  auto* statement = new ElidedLabel(look.statement);
  statement->setStyleSheet(QStringLiteral("color: ") + t[QStringLiteral("text_main")] +
                           QStringLiteral("; font-size: 13px; background: transparent;"));
  lay->addWidget(statement, 1);
  item->setSizeHint(0, QSize(0, 50));
  list_src->setItemWidget(item, 0, row);
}

void AmmoWindow::_show_intel_item_menu(const QPoint& pos, qint64 r_id) {
  logged("收藏菜单失败：", [&] {
    const bool starred = intel_star_flag(r_id) != 0;
    QMenu menu(this);
    QAction* act = menu.addAction(starred ? QStringLiteral("取消收藏") : QStringLiteral("收藏到我的收藏"));
    bool chosen = false;
    connect(act, &QAction::triggered, &menu, [&chosen] { chosen = true; });
    menu.exec(list_src->viewport()->mapToGlobal(pos));
    if (chosen) _toggle_intel_star(r_id);
  });
}

void AmmoWindow::_toggle_intel_star(qint64 r_id) {
  const StarFlip flip = toggle_intel_star(r_id);
  if (flip == StarFlip::Failed) return;
  if (flip == StarFlip::Gone) {
    // The row was deleted meanwhile: the list is read again without it.
    _load_tab_data();
    return;
  }
  if (!_parent_ref) return;
  if (flip == StarFlip::Starred) {
    if (ops.show_toast) ops.show_toast(QStringLiteral("⭐ 已成功加入收藏！"));
    current_ammo_tab = QStringLiteral("fav");
    btn_tab_my->setChecked(false);
    btn_tab_daily->setChecked(false);
    btn_tab_fav->setChecked(true);
  } else if (ops.show_toast) {
    ops.show_toast(QStringLiteral("已取消收藏"));
  }
  _load_tab_data();
}

std::pair<QString, QString> AmmoWindow::_clean_intel_data(const QString& content_text, const QString& detail_content,
                                                          const QString& source_url) const {
  return vm::_clean_intel_data(content_text, detail_content, source_url);
}

QString AmmoWindow::_format_intel_html(const QString& text, const QString& source_url) {
  return vm::_format_intel_html(text, source_url, [this](bool on) { links_on_ = on; });
}

void AmmoWindow::_on_distribute_btn_clicked() {
  const qint64 id = _current_viewing_intel_id.value_or(0);
  if (id == 0) return;
  btn_distribute->setEnabled(false);
  btn_distribute->setText(QStringLiteral("分发中..."));
  QCoreApplication::processEvents();
  if (!dist_pool_) {
    dist_pool_ = new QThreadPool(this);
    if (ops.wait_jobs_at_close) {
      ops.wait_jobs_at_close(QStringLiteral("ManualDistribution"),
                             [pool = QPointer<QThreadPool>(dist_pool_)](int ms) { return !pool || pool->waitForDone(ms); });
    }
  }
  // The window is only looked at on the GUI thread; one that is gone drops both posts.
  QPointer<AmmoWindow> self = this;
  dist_pool_->start([self = std::move(self), id]() mutable {
    const ManualDistribution r = _do_manual_distribute(id);
    _db_pool_close_thread();
    auto* app = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        app,
        [self, r] {
          if (self && r.found) self->_show_ui_result(r.failed, r.match_count);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        app,
        [self = std::move(self)] {
          if (self) self->_restore_distribute_btn();
        },
        Qt::QueuedConnection);
  });
}

void AmmoWindow::_restore_distribute_btn() {
  btn_distribute->setEnabled(true);
  btn_distribute->setText(QStringLiteral("📡 分发雷达"));
}

void AmmoWindow::_show_ui_result(bool failed, int match_count) {
  // The program is closing: no box any more.
  if (property("_force_close").toBool()) return;
  if (failed) {
    MsgBox::warning(this, QStringLiteral("分发失败"), QStringLiteral("数据库写入失败，未分发给任何客户。"));
    return;
  }
  if (match_count <= 0) {
    MsgBox::info(this, QStringLiteral("分发完成"), QStringLiteral("⚠️ 未匹配到符合条件的客户（额度已满或产品线不符）。"));
    return;
  }
  MsgBox::info(this, QStringLiteral("分发成功"),
               QStringLiteral("✅ 已手动分发给 ") + QString::number(match_count) +
                   QStringLiteral(" 位对口客户！\n\n主界面的左侧雷达已点亮。"));
  if (!_parent_ref || !ops._refresh_all_ui) return;
  logged("主界面刷新失败：", [this] {
    ops._refresh_all_ui(ops.current_customer_id ? ops.current_customer_id() : std::nullopt);
  });
}

}  // namespace vm
