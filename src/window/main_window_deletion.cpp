// The main window's deletions of customers: the question, then the pooled job, then the
// window without a customer.
#include <exception>

#include <QPushButton>

#include "chat/page_drafts.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "deletion/customer_deleter.h"
#include "deletion/customer_deletion.h"
#include "widgets/msg_box.h"
#include "widgets/toast_widget.h"
#include "window/main_window.h"
#include "window/window_exit.h"

namespace vm {

namespace {

const QString kWarning = QStringLiteral("聊天记录、事件、情报会一并删除，不可恢复。");

// The themed question with "取消" as the default answer.
bool confirm_deletion(QWidget* parent, const QString& text) {
  MsgBox box(parent, QStringLiteral("确认删除"), text, true);
  box.btn_ok->setAutoDefault(false);
  box.btn_cancel->setDefault(true);
  box.btn_cancel->setFocus();
  return box.exec() == QDialog::Accepted;
}

}  // namespace

void MainWindow::_build_deletion() {
  deleter = new CustomerDeleter(this);
  connect(deleter, &CustomerDeleter::deletion_done, this,
          [this](const QList<qint64>& ids, int deleted, bool bulk, const QString& failure) {
            for (const qint64 id : ids) state._confirm_states.erase(id);
            const QString title = deleted > 0 ? QStringLiteral("删除未完成") : QStringLiteral("删除失败");
            // The program is ending: the window goes as it is, and what stayed is told in
            // the log, beside the deletion's own lines of what went.
            if (program_ending()) {
              if (!failure.isEmpty()) log_instead_of_box(title, failure);
              return;
            }
            try {
              set_customer(state, QVariant());
              _refresh_all_ui(NO_CUSTOMER, RefreshAllOptions{});
              // Their drafts go with them (the page left just now keeps none either).
              if (failure.isEmpty()) forget_drafts_of(state, ids);
            } catch (const std::exception& e) {
              log_line(QStringLiteral("[删除客户] 刷新失败 ") + error_text(e));
            }
            if (!failure.isEmpty()) {
              MsgBox::warning(this, title, failure);
            } else if (bulk) {
              show_toast(QStringLiteral("已删除 ") + QString::number(deleted) + QStringLiteral(" 个客户"));
            }
          });
  // What a deletion cut short by the end of the program left, once the tables are there.
  connect(this, &MainWindow::db_schema_finished, deleter, [this](bool ok) {
    if (ok) deleter->remove_leftovers();
  }, Qt::SingleShotConnection);
  if (!hooks._delete_customer) hooks._delete_customer = [this](qint64 cid) { _delete_customer(cid); };
  if (!hooks._delete_customers_bulk)
    hooks._delete_customers_bulk = [this](const QList<qint64>& cids) { _delete_customers_bulk(cids); };
}

void MainWindow::_delete_customer(qint64 cid) {
  if (cid <= 0) return;
  if (!confirm_deletion(this, QStringLiteral("确定彻底删除客户「") + deletion_label(cid) + QStringLiteral("」吗？\n\n") + kWarning))
    return;
  deleter->start({cid}, false);
}

void MainWindow::_delete_customers_bulk(const QList<qint64>& cids) {
  QVariantList given;
  for (const qint64 id : cids) given << id;
  const QList<qint64> ids = normalize_customer_ids(given);
  if (ids.isEmpty()) return;
  if (!confirm_deletion(this, QStringLiteral("确定彻底删除选中的 ") + QString::number(ids.size()) +
                                  QStringLiteral(" 个客户吗？\n\n") + kWarning))
    return;
  deleter->start(ids, true);
}

}  // namespace vm
