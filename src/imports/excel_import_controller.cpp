/*
 * Drives an Excel import and its undo from the GUI thread while the database work runs elsewhere.
 * A pill click opens the hub, whose choice leads either to a file pick and a worker thread or to
 * the records dialog, from which an undo goes to a one-thread pool. Both report back through
 * queued calls, so the members are touched in the GUI thread only. The worker pointer doubles as
 * the "import running" flag: it is set before the thread starts and cleared first thing when the
 * run ends. Once the closing flag is set, the end of an import is logged at most and shows
 * nothing.
 */
#include "imports/excel_import_controller.h"

#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "chat/page_script.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "imports/excel_import_worker.h"
#include "widgets/dialog_theme.h"
#include "widgets/file_dialogs.h"
#include "widgets/msg_box.h"
#include "widgets/wrapped_label.h"

namespace vm {

namespace {

// Item data role holding a record's row. Qt's own roles end below Qt::UserRole (256), so 1000 does
// not collide with them.
constexpr int kRecordRole = 1000;

QString c(const char* key) { return T()[QLatin1String(key)]; }
QString err(const std::exception& e) { return error_text(e); }

// The records dialog: while an undo runs it cannot be closed.
class ImportRecordsDialog : public QDialog {
 public:
  using QDialog::QDialog;
  bool busy = false;
  // QDialog sends both Escape and the title bar's close through reject(), so this one override
  // holds them all back. accept() is not affected; the end of an undo closes the dialog with it.
  void reject() override {
    if (!busy) QDialog::reject();
  }
};

QPushButton* create_card(const QString& icon, const QString& title_text, const QString& desc_text,
                         const QString& hover_color) {
  auto* card = new QPushButton;
  card->setCursor(Qt::PointingHandCursor);
  card->setFixedHeight(78);
  card->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 10px; "
                                     "text-align: left; padding-left: 16px; }"
                                     "QPushButton:hover { border: 1px solid %3; background: %4; }")
                          .arg(c("bg_left"), c("border"), hover_color, c("hover")));
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(16, 10, 16, 10);
  v->setSpacing(4);
  auto* title = new QLabel(icon + QStringLiteral("  ") + title_text);
  title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: %1; background: transparent; border: none;")
                           .arg(c("text_main")));
  auto* desc = new QLabel(desc_text);
  desc->setWordWrap(true);
  desc->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; background: transparent; border: none;").arg(c("text_light")));
  for (QLabel* l : {title, desc}) {
    // The labels lie on top of the button and would otherwise take the hover and the clicks meant
    // for it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(l);
  }
  return card;
}

}  // namespace

ExcelImportController::ExcelImportController(ExcelImportOps& ops, QObject* parent) : QObject(parent), ops_(ops) {
  // One thread, so undo jobs queue up and never run side by side.
  pool_.setMaxThreadCount(1);
  pick_workbook = [](QWidget* parent) {
    return open_file_name(parent, QStringLiteral("选择老客户 Excel 名单"), QString(),
                          QStringLiteral("Excel 文件 (*.xlsx *.xls)"));
  };
  now_seconds = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
}

ExcelImportController::~ExcelImportController() {
  // Deleting a null pointer does nothing, so no check is needed when no import runs. Both waits
  // come before the members go, because the pooled job captures this.
  delete excel_worker.data();  // stops after the chunk under way and waits
  pool_.waitForDone();
}

bool ExcelImportController::stop_and_wait(std::chrono::milliseconds bound) {
  closing_ = true;
  // One deadline covers both waits: with a bound of 5000 ms and an import that takes 3000 ms to
  // stop, the pool gets the remaining 2000 ms.
  const QDeadlineTimer deadline(bound.count());
  bool ok = true;
  if (excel_worker) {
    excel_worker->request_stop();
    ok = excel_worker->wait(deadline);
  }
  // The pool is asked before ok is looked at, so a timed-out import does not skip it; it then gets
  // 0 ms, which merely tells whether an undo is still running.
  return pool_.waitForDone(int(std::max<qint64>(0, deadline.remainingTime()))) && ok;
}

// ---------------------------------------------------------------- pills

QString ExcelImportController::pills_script(const QString& mode, const QString& text) {
  const QString shown = text.isEmpty() ? QStringLiteral("⏳ 正在导入...") : text;
  // The first run on a page saves each pill's markup and style in data attributes, and later runs
  // find them there and leave them alone. Every mode restores the pills from these before it hides
  // or lights one, so modes may follow each other in any order and be repeated. A pill the page
  // does not have is passed over.
  return QStringLiteral(
             "(function(mode, text){"
             "var lp=document.querySelector('.placeholder .vm-pill-long');"
             "var ep=document.querySelector('.placeholder .vm-pill-excel');"
             "[lp,ep].forEach(function(p){if(p&&!p.hasAttribute('data-orig')){"
             "p.setAttribute('data-orig',p.innerHTML);p.setAttribute('data-orig-style',p.getAttribute('style')||'');}});"
             "function reset(p){if(!p)return;p.innerHTML=p.getAttribute('data-orig');"
             "p.setAttribute('style',p.getAttribute('data-orig-style'));p.style.display='';}"
             "function hide(p){if(p)p.style.display='none';}"
             "function lit(p,t){if(!p)return;p.textContent=t;p.style.borderColor='#4D6BFE';"
             "p.style.color='#4D6BFE';p.style.background='#EAEEFF';}"
             "if(mode==='long_on'){reset(ep);hide(ep);reset(lp);lit(lp,'✅ 长图模式已开启');}"
             "else if(mode==='excel_pick'){reset(lp);hide(lp);reset(ep);}"
             "else if(mode==='excel_busy'){reset(lp);hide(lp);reset(ep);lit(ep,text);}"
             "else{reset(lp);reset(ep);}"
             "})(") +
         js_string(mode) + QLatin1Char(',') + js_string(shown) + QStringLiteral(");");
}

void ExcelImportController::_pills_js(const QString& mode, const QString& text) {
  // Kept so that pills_at_rest() can draw the same progress again after another mode has replaced
  // it. An empty text is kept too and shows as the default busy text.
  if (mode == QLatin1String("excel_busy")) busy_text_ = text;
  ops_.run_page_js(pills_script(mode, text));
}

void ExcelImportController::pills_at_rest() {
  // "long_off" has no branch of its own in the script; it falls to the last one, which restores
  // both pills.
  if (import_running())
    _pills_js(QStringLiteral("excel_busy"), busy_text_);
  else
    _pills_js(QStringLiteral("long_off"));
}

void ExcelImportController::_handle_pill_long_image() {
  const bool on = !ops_.long_image_mode();
  ops_.set_long_image_mode(on);
  if (on)
    _pills_js(QStringLiteral("long_on"));
  else
    pills_at_rest();
  // The placeholder follows the new mode in both directions, unlike the hint below, which belongs
  // to switching on.
  ops_.set_composer_placeholder(on ? QStringLiteral("请直接 Ctrl+V 粘贴微信截图（支持多张）...")
                                   : QStringLiteral("粘贴单张截图极速建档，老客户请点上方胶囊导入..."));
  // Any stored value other than true lets the hint appear. It is saved as shown right away, so
  // later starts do not repeat it; on the page it removes itself after 4000 ms.
  if (on && CONFIG.get("has_shown_long_image_hint") != ojson(true)) {
    ops_.run_page_js(QStringLiteral(
        "(function(){var p=document.querySelector('.placeholder .vm-pill-long');if(!p||!p.parentElement)return;"
        "var o=document.getElementById('vm-pill-hint');if(o)o.remove();"
        "var h=document.createElement('div');h.id='vm-pill-hint';"
        "h.setAttribute('style','align-self:center; font-size:12px; color:#94A3B8; white-space:nowrap;');"
        "h.textContent='按 Ctrl+V 粘贴截图即可';p.parentElement.appendChild(h);"
        "setTimeout(function(){if(h.parentElement)h.remove();},4000);})();"));
    CONFIG.set("has_shown_long_image_hint", true);
    save_config();
  }
}

void ExcelImportController::_handle_pill_excel() {
  // The two modes exclude each other: opening the hub ends the long-image mode, whatever is then
  // chosen there.
  if (ops_.long_image_mode()) ops_.set_long_image_mode(false);
  // With an import under way the pill is left as it is, since "excel_pick" would wipe its progress
  // text.
  if (!import_running()) _pills_js(QStringLiteral("excel_pick"));
  std::optional<QString> choice;
  try {
    choice = _open_excel_hub();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Excel中枢异常] ") + err(e));
    // A hub that threw counts as one that was left: an empty optional equals none of the strings
    // below, so only the pills are put back.
    choice.reset();
  }
  // Returns before pills_at_rest() because the import sets the pills itself on each of its paths,
  // including a cancelled file choice.
  if (choice == QLatin1String("import")) {
    _excel_do_import();
    return;
  }
  // Done before the records dialog opens, since that call blocks until the dialog is closed.
  pills_at_rest();
  if (choice == QLatin1String("records"))
    _open_import_batches(QStringLiteral("view"));
  else if (choice == QLatin1String("undo"))
    _open_import_batches(QStringLiteral("undo"));
}

std::optional<QString> ExcelImportController::_open_excel_hub() {
  QDialog dlg(ops_.import_window());
  dlg.setWindowTitle(QStringLiteral("Excel 导入中枢"));
  dlg.setFixedSize(480, 400);
  dlg.setStyleSheet(QStringLiteral("QDialog { background: %1; border-radius: 12px; }").arg(c("bg_main")));
  auto* v = new QVBoxLayout(&dlg);
  v->setContentsMargins(24, 22, 24, 18);
  v->setSpacing(12);
  auto* head = new QLabel(QStringLiteral("请选择要执行的操作："));
  head->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1; margin-bottom: 2px;").arg(c("text_main")));
  v->addWidget(head);
  std::optional<QString> picked;
  // Capturing the locals by reference holds because exec() below runs inside this same frame. The
  // choice is stored before accept() ends that loop.
  const auto _pick = [&dlg, &picked](const QString& value) {
    picked = value;
    dlg.accept();
  };
  struct CardRow {
    const char *icon, *title, *desc, *hover, *choice;
  };
  // The table is built once, so it holds theme keys rather than colours; the hover key is resolved
  // through c() each time the hub opens.
  static const CardRow cards[] = {
      {"📥", "导入数据", "选择老客 Excel，按官方字典匹配产品线后入库", "primary", "import"},
      {"📋", "导入记录", "查看每批导入的成功数，以及重复跳过与缺全称名单", "success_border", "records"},
      {"🧹", "撤销清洗", "按批次彻底清理误导入的客户，连聊天记录一起删除", "warn_border", "undo"},
  };
  for (const CardRow& row : cards) {
    QPushButton* card = create_card(QString::fromUtf8(row.icon), QString::fromUtf8(row.title), QString::fromUtf8(row.desc),
                                    c(row.hover));
    const QString value = QString::fromLatin1(row.choice);
    // Gives names such as hub_card_import, by which a card can be found among the dialog's
    // children.
    card->setObjectName(QStringLiteral("hub_card_") + value);
    connect(card, &QPushButton::clicked, &dlg, [_pick, value] { _pick(value); });
    v->addWidget(card);
  }
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  auto* quit = new QPushButton(QStringLiteral("退出"));
  quit->setCursor(Qt::PointingHandCursor);
  quit->setFixedSize(72, 30);
  quit->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; border-radius: 8px; "
                                     "color: %2; font-size: 12px; }"
                                     "QPushButton:hover { border-color: %3; color: %3; }")
                          .arg(c("border"), c("text_light"), c("primary")));
  connect(quit, &QPushButton::clicked, &dlg, &QDialog::reject);
  bottom->addWidget(quit);
  v->addLayout(bottom);
  // The quit button, Escape and the title bar's close all end in a rejection, which becomes "no
  // choice".
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return picked;
}

// ---------------------------------------------------------------- the import run

void ExcelImportController::_excel_do_import() {
  // One import at a time: the worker pointer, the row total and the left-out note exist once and
  // belong to the current run.
  if (import_running()) {
    ops_.show_toast(QStringLiteral("上一份 Excel 还在导入中，请等它完成后再导入"));
    pills_at_rest();
    return;
  }
  _pills_js(QStringLiteral("excel_pick"));
  const QString path = pick_workbook(ops_.import_window());
  // An empty path means the file dialog was cancelled. No worker exists yet, so restoring the
  // pills is all there is to undo.
  if (path.isEmpty()) {
    _pills_js(QStringLiteral("long_off"));
    return;
  }
  try {
    // The workbook is read by the worker; until it tells the row count the pill says it works.
    _pills_js(QStringLiteral("excel_busy"));
    const QString current_ex = current_show(QStringLiteral("未定展会"));
    const QString current_ind = current_industry(QStringLiteral("未分类"));
    // The quotes keep IMP literal in the format. The number is only a wish: the worker appends _2,
    // _3 and so on when it is already in use.
    const QString batch_no = get_beijing_time().toString(QStringLiteral("'IMP'yyyyMMdd_HHmmss"));
    ExcelImportWorker* worker = ExcelImportWorker::for_workbook(path, current_ex, current_ind, batch_no,
                                                                QFileInfo(path).fileName(), workbook_caps);
    excel_worker = worker;
    // Cleared for each run: a note left from an earlier import would make on_finish() report this
    // one as incomplete. The zero time lets the first progress signal through without waiting.
    import_total_ = 0;
    left_out_.clear();
    handled_ = 0;
    _last_excel_prog_time = 0.0;
    // The worker emits from its own thread; with this object as receiver the calls are queued to
    // the GUI thread and keep their order. Hence the note from incomplete is in place when
    // finished_all arrives, as the worker emits it first.
    connect(worker, &ExcelImportWorker::parsed, this, [this](int rows) {
      import_total_ = rows;
      _pills_js(QStringLiteral("excel_busy"),
                QStringLiteral("⏳ 正在导入并匹配产品线 (0/") + QString::number(rows) + QStringLiteral(")..."));
      ops_.show_toast(QStringLiteral("已读取 ") + QString::number(rows) + QStringLiteral(" 条数据，正在按官方字典匹配产品线..."));
    });
    connect(worker, &ExcelImportWorker::progress, this, &ExcelImportController::on_progress);
    connect(worker, &ExcelImportWorker::incomplete, this, [this](const QString& note, int handled) {
      left_out_ = note;
      handled_ = handled;
    });
    connect(worker, &ExcelImportWorker::finished_all, this, &ExcelImportController::on_finish);
    connect(worker, &ExcelImportWorker::failed, this,
            [this](const QString& e) { on_fail(QStringLiteral("导入异常"), e); });
    connect(worker, &ExcelImportWorker::unreadable, this, [this](const QString& e) {
      log_line(QStringLiteral("[Excel启动失败] ") + e);
      on_fail(QStringLiteral("导入失败"), QStringLiteral("解析出现异常：") + e);
    });
    // The worker goes once its thread has ended, never before.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Started only after every connection is made, so no signal of the run can be missed.
    worker->start();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Excel启动失败] ") + err(e));
    // Destroys a worker that was created before the exception. The QPointer then turns null by
    // itself, and import_running() is false again before the box opens.
    delete excel_worker.data();
    _pills_js(QStringLiteral("long_off"));
    MsgBox::warning(ops_.import_window(), QStringLiteral("导入失败"), QStringLiteral("解析出现异常：") + err(e));
  }
}

// Both numbers count chunks of BATCH_SIZE rows, while import_total_ counts rows; the summary uses
// the latter.
void ExcelImportController::on_progress(int curr, int total) {
  const double now = now_seconds();
  // Limits page updates to about two a second: after one at 10.0 s, a signal at 10.3 s is dropped
  // and one at 10.6 s is shown. The last chunk is shown regardless of the time.
  if (now - _last_excel_prog_time > 0.5 || curr == total) {
    _pills_js(QStringLiteral("excel_busy"), QStringLiteral("⏳ 正在导入并匹配产品线 (") + QString::number(curr) +
                                                QLatin1Char('/') + QString::number(total) + QStringLiteral(")..."));
    _last_excel_prog_time = now;
  }
}

void ExcelImportController::on_finish(int count) {
  // Cleared before anything is shown, so import_running() is already false while the boxes below
  // are open. Only the pointer is dropped here, because the thread may still be finishing its run.
  excel_worker = nullptr;  // it deletes itself once its thread has ended
  if (closing_) {
    // The note spans two lines; a copy with the line break replaced keeps it to one log line.
    if (!left_out_.isEmpty())
      log_line(QStringLiteral("[Excel导入] 程序关闭，") + QString(left_out_).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    Q_EMIT import_ended();
    return;
  }
  _pills_js(QStringLiteral("long_off"));
  const int total = import_total_;
  // An unfinished run is measured against the rows it handled, a complete one against all rows
  // read. With 80 handled and 75 stored the first box reports 5; with 100 read and 97 stored the
  // second reports 3. If every row was stored, a toast is enough.
  if (!left_out_.isEmpty())
    MsgBox::warning(ops_.import_window(), QStringLiteral("导入未完成"),
                    QStringLiteral("成功入库：") + QString::number(count) + QStringLiteral(" 个\n异常或重复：") +
                        QString::number(std::max(0, handled_ - count)) +
                        QStringLiteral(" 个（已自动降级为未分类或跳过）\n\n") + left_out_);
  else if (count < total)
    MsgBox::info(ops_.import_window(), QStringLiteral("导入完成"),
                 QStringLiteral("处理完毕。\n\n成功入库：") + QString::number(count) + QStringLiteral(" 个\n异常或重复：") +
                     QString::number(total - count) + QStringLiteral(" 个（已自动降级为未分类或跳过）"));
  else
    ops_.show_toast(QStringLiteral("已导入 ") + QString::number(count) + QStringLiteral(" 个老客户"));
  // Reached after a box has been closed, and also for an unfinished import, since the rows stored
  // before it stopped are in the database.
  ops_.refresh_without_customer();
  ops_._show_new_customer_hint();
  // A failure here is swallowed so that import_ended() is still emitted.
  try {
    ops_._update_enrich_pill();
  } catch (const std::exception&) {
  }
  Q_EMIT import_ended();
}

// Ends a run that stored nothing: the worker emits failed or unreadable before its first chunk and
// then returns without finished_all. So there is no summary and no refresh, and a run never
// reaches both this and on_finish().
void ExcelImportController::on_fail(const QString& title, const QString& text) {
  excel_worker = nullptr;
  if (closing_) {
    log_line(QStringLiteral("[Excel导入] 程序关闭，") + title + QStringLiteral("：") + text);
    Q_EMIT import_ended();
    return;
  }
  _pills_js(QStringLiteral("long_off"));
  MsgBox::warning(ops_.import_window(), title, text);
  Q_EMIT import_ended();
}

// ---------------------------------------------------------------- records and undo

void ExcelImportController::_open_import_batches(const QString& mode) {
  const bool undo = mode == QLatin1String("undo");
  ImportRecordsDialog dlg(ops_.import_window());
  apply_dialog_theme(&dlg);
  dlg.setWindowTitle(QStringLiteral("导入记录"));
  dlg.resize(860, 540);
  auto* v = new QVBoxLayout(&dlg);
  auto* hint = new QLabel(undo ? QStringLiteral("撤销只会删除【没有深挖过、没有聊天记录】的客户；已经跟进过的会保留，只解除批次标记。")
                               : QStringLiteral("选一条记录查看明细。「清理空记录」只删除日志，不会动任何客户数据。"));
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(c("text_gray")));
  v->addWidget(hint);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("import_records"));
  v->addWidget(list, 1);
  auto* detail = new WrappedLabel;  // the companies the batch skipped, as written
  detail->setObjectName(QStringLiteral("import_detail"));
  v->addWidget(detail);

  const ImportBatchList read = read_import_batches(200);
  for (const ImportBatchRecord& r : read.records) {
    auto* item = new QListWidgetItem(import_batch_item_text(r), list);
    // The whole row travels with the item, so the detail text and the undo rebuild the record from
    // it instead of querying again.
    item->setData(kRecordRole, r.row());
  }
  // This line carries no data under kRecordRole, which is how the handlers below tell it from a
  // record.
  if (read.records.empty()) list->addItem(QStringLiteral("还没有导入记录"));

  const auto _show_detail = [list, detail] {
    QListWidgetItem* item = list->currentItem();
    if (!item) return;
    const QVariant data = item->data(kRecordRole);
    if (!data.isValid() || data.toList().isEmpty()) return;
    detail->setText(import_batch_detail_text(ImportBatchRecord::from_row(data.toList())));
  };
  connect(list, &QListWidget::currentItemChanged, &dlg, [_show_detail](QListWidgetItem*, QListWidgetItem*) { _show_detail(); });

  auto* row = new QHBoxLayout;
  row->addStretch();
  const QString link = QStringLiteral("QPushButton { background: transparent; border: none; color: %1; padding: 6px 10px; "
                                      "font-size: 12px; } QPushButton:hover { color: %2; }");
  auto* clean = new QPushButton(QStringLiteral("清理空记录（只删日志）"));
  clean->setStyleSheet(link.arg(c("text_gray"), c("primary")));
  row->addWidget(clean);
  // Stays null in view mode; the loop over the buttons and the undo wiring both check for that.
  QPushButton* revoke = nullptr;
  if (undo) {
    revoke = new QPushButton(QStringLiteral("撤销选中批次（会删客户）"));
    revoke->setStyleSheet(link.arg(c("danger_border"), c("danger_border")));
    row->addWidget(revoke);
  }
  auto* close = new QPushButton(QStringLiteral("关闭"));
  close->setFixedHeight(34);
  close->setMinimumWidth(90);
  close->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                      "border-radius: 8px; padding: 0 18px; } QPushButton:hover { background: %2; }")
                           .arg(c("primary"), c("primary_dark")));
  row->addWidget(close);
  for (QPushButton* b : {clean, revoke, close})
    if (b) b->setCursor(Qt::PointingHandCursor);
  v->addLayout(row);
  connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);

  const auto _do_clean = [&dlg] {
    const ImportCleanResult r = clean_empty_import_batches();
    MsgBox::info(&dlg, QStringLiteral("完成"), import_clean_message(r));
    // The list was read once at opening and would still show the removed records, so the dialog
    // closes instead of being refilled.
    dlg.accept();
  };
  connect(clean, &QPushButton::clicked, &dlg, _do_clean);

  if (revoke) {
    const auto _do_undo = [this, &dlg, list, clean, revoke, close] {
      QListWidgetItem* item = list->currentItem();
      // No current item gives an invalid QVariant, so "nothing selected" and the placeholder line
      // end in the same message.
      const QVariant data = item ? item->data(kRecordRole) : QVariant();
      if (!data.isValid() || data.toList().isEmpty()) {
        MsgBox::info(&dlg, QStringLiteral("提示"), QStringLiteral("请先在列表中选中要撤销的导入批次。"));
        return;
      }
      const QString batch_no = ImportBatchRecord::from_row(data.toList()).batch_no;
      // A number still claimed by a running import is refused: its worker may be adding customers
      // under it, and its record is not final yet.
      if (batch_no.trimmed().isEmpty() || _excel_batch_no_running(batch_no)) {
        // Built only to get the message's wording; exactly one of the two flags is set, and a
        // blank number takes precedence.
        ImportRevokeResult refused;
        refused.refused = batch_no.trimmed().isEmpty();
        refused.running = !refused.refused;
        MsgBox::warning(&dlg, QStringLiteral("无法撤销"), import_revoke_message(refused));
        return;
      }
      if (!MsgBox::confirm_danger(&dlg, QStringLiteral("确认撤销"), QStringLiteral("确定撤销批次「") + batch_no + QStringLiteral("」吗？"),
                                  QStringLiteral("只会删除【没有深挖过、没有聊天记录】的客户；\n已经跟进过的客户会被保留，只解除批次标记。"),
                                  QStringLiteral("确定撤销")))
        return;
      // Set before the job starts. Together with the disabled buttons it keeps the dialog open and
      // prevents a second undo or a clean-up until the result is in.
      dlg.busy = true;
      for (QPushButton* b : {clean, revoke, close}) b->setEnabled(false);
      QPointer<QDialog> guard(&dlg);
      // Returns at once. The result is delivered by the event loop of dlg.exec(), normally while
      // this dialog is still on screen; the guard covers a dialog that is gone by then.
      _revoke_import_batch(batch_no, [guard, &dlg](const ImportRevokeResult& r) {
        if (!guard) return;
        MsgBox::info(&dlg, QStringLiteral("完成"), import_revoke_message(r));
        dlg.busy = false;
        dlg.accept();
      });
    };
    connect(revoke, &QPushButton::clicked, &dlg, _do_undo);
  }
  // The list would make its first record current when it took the focus on opening;
  // a record is chosen by the user only.
  close->setFocus();
  // Emitted before exec(), which does not return until the dialog is closed.
  Q_EMIT records_dialog_opened(&dlg);
  dlg.exec();
}

void ExcelImportController::_revoke_import_batch(const QString& batch_no,
                                                 std::function<void(const ImportRevokeResult&)> done) {
  // Set here and cleared in the queued call below, both in the GUI thread, so the flag needs no
  // lock. It stays true until the result has arrived, not just until the database work ends.
  undo_running_ = true;
  // Copied so that the pool thread does not read a member the GUI thread could change.
  const WriteSlices slices = undo_slices;
  // The destructor waits for the pool, so the controller outlives the job.
  pool_.start([this, batch_no, slices, done = std::move(done)] {
    // An exception becomes a failed result instead of leaving the job, so the caller hears of a
    // failure the same way as of a success.
    ImportRevokeResult r;
    try {
      r = revoke_import_batch(batch_no, slices);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[撤销导入失败] ") + err(e));
      r.failed = true;
      r.error = user_failure_text(e);
    }
    // The pool thread may outlive the job, so its database connection is closed explicitly, before
    // the end is reported.
    _db_pool_close_thread();
    // Queued to the controller's thread, since the refresh and the callback touch widgets. Qt
    // drops the call if the controller is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, r, done] {
          undo_running_ = false;
          _last_revoke_kept = r.kept;
          // A failed refresh is only logged: the undo itself is over, and the callback below must
          // still run to release the waiting dialog.
          try {
            ops_.refresh_without_customer();
          } catch (const std::exception& e) {
            log_line(QStringLiteral("[撤销导入] 刷新失败 ") + err(e));
          }
          if (done) done(r);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace vm
