/*
 * Turns an upload plan into a count line and an HTML table and asks the user to confirm it. The
 * constructor runs both static builders once, so the dialog shows the plan as it was then and
 * keeps no reference to it. Confirming goes through _accept, which sets ok before closing;
 * cancelling leaves ok false. Colours are taken from the current theme while the widgets are
 * built.
 */
#include "ammo/upload_preview_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/html_escape.h"
#include "core/themes.h"

namespace vm {

// The three counts are separate tests, not a partition: a row with another action counts in the
// total alone. Five rows with two cuts, one cover and one skipped row give 5, 2, 1 and 1. The
// action texts are compared whole, so they must stay identical to those the plan carries.
QString UploadPreviewDialog::count_line(const UploadPlan& plan) {
  int cut = 0, cover = 0, skip = 0;
  for (const UploadPlanRow& r : plan) {
    if (r.action == QStringLiteral("拆弹药")) ++cut;
    if (r.action == QStringLiteral("覆盖旧素材")) ++cover;
    if (r.skipped()) ++skip;
  }
  return QStringLiteral("将上传 %1 个文件：拆弹药 %2 / 覆盖旧素材 %3 / 跳过 %4").arg(plan.size()).arg(cut).arg(cover).arg(skip);
}

// Plan texts pass through escape_plain before they enter the markup, because a file name may hold
// characters such as < or &.
QString UploadPreviewDialog::table_html(const UploadPlan& plan) {
  const Theme& t = T();
  const QString border = t["border"];
  const QString cell = QStringLiteral("<td style='padding:6px 10px;border-bottom:1px solid ") + border + QStringLiteral(";'>");
  QString rows;
  for (const UploadPlanRow& r : plan) {
    // The last cell is written out instead of using `cell`, because its colour depends on whether
    // the row is skipped.
    rows += QStringLiteral("<tr>") + cell + escape_plain(r.name) + QStringLiteral("</td>") + cell + escape_plain(r.kind) +
            QStringLiteral("</td>") + cell + escape_plain(r.size) + QStringLiteral("</td>") +
            QStringLiteral("<td style='padding:6px 10px;border-bottom:1px solid ") + border + QStringLiteral(";color:") +
            (r.skipped() ? t["warn_border"] : t["text_gray"]) + QStringLiteral(";'>") + escape_plain(r.action) +
            QStringLiteral("</td></tr>");
  }
  // Qt's rich text takes a table's width and a header's alignment from attributes only.
  QString head;
  // The headings must keep the order of the four cells built above.
  for (const char* name : {"文件", "识别为", "大小", "处理"})
    head += QStringLiteral("<th align='left' style='padding:4px 10px;'>") + QString::fromUtf8(name) + QStringLiteral("</th>");
  return QStringLiteral("<table width='100%' style='border-collapse:collapse;font-size:13px;'><tr style='color:") +
         t["text_gray"] + QStringLiteral(";'>") + head + QStringLiteral("</tr>") + rows + QStringLiteral("</table>");
}

UploadPreviewDialog::UploadPreviewDialog(QWidget* parent, const UploadPlan& plan) : QDialog(parent) {
  const Theme& t = T();
  setWindowTitle(QStringLiteral("上传预览"));
  resize(780, 460);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(18, 16, 18, 14);
  lay->setSpacing(10);

  auto* title = new QLabel(count_line(plan));
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("font-size:14px; font-weight:600; color:") + t["text_main"] + QStringLiteral(";"));
  lay->addWidget(title);

  table = new QTextBrowser();
  // With both switches off, a click on a link neither starts a browser nor replaces the table with
  // another page.
  table->setOpenExternalLinks(false);
  table->setOpenLinks(false);
  table->setStyleSheet(QStringLiteral("QTextBrowser { border:1px solid ") + t["border"] + QStringLiteral("; border-radius:6px; background:") +
                       t["bg_main"] + QStringLiteral("; color:") + t["text_main"] + QStringLiteral("; font-size:13px; }"));
  table->setHtml(table_html(plan));
  lay->addWidget(table, 1);

  auto* note = new QLabel(QStringLiteral("识别为预判结果，上传后会按素材实际内容拆解；重复/不存在的文件不会入库。"));
  note->setTextFormat(Qt::PlainText);
  note->setStyleSheet(QStringLiteral("font-size:12px; color:") + t["text_light"] + QStringLiteral(";"));
  lay->addWidget(note);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* confirm = new QPushButton(QStringLiteral("确认上传"));
  confirm->setStyleSheet(QStringLiteral("background:") + t["primary"] + QStringLiteral("; color:white; border-radius:6px; padding:6px 18px;"));
  connect(confirm, &QPushButton::clicked, this, &UploadPreviewDialog::_accept);
  buttons->addWidget(confirm);
  lay->addLayout(buttons);
}

void UploadPreviewDialog::_accept() {
  // Set before accept(), so whatever reacts to the accepted signal already finds ok true.
  ok = true;
  accept();
}

}  // namespace vm
