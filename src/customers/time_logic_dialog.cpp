/*
 * Shows ready-made rich text in a fixed-size dialog with two buttons below it. Both buttons accept
 * the dialog, so its result code does not tell them apart; a caller learns from write_now(), once
 * the dialog has closed, whether a message was asked for.
 */
#include "customers/time_logic_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/themes.h"

namespace vm {

TimeLogicDialog::TimeLogicDialog(QWidget* parent, const QString& page_html) : QDialog(parent) {
  const Theme& t = T();
  setWindowTitle(QStringLiteral("战术推演分析"));
  setFixedSize(480, 360);
  setStyleSheet(QStringLiteral("QDialog { background-color: ") + t["bg_main"] + QStringLiteral("; border-radius: 8px; }"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 24);
  lay->setSpacing(16);

  // Built without a parent, like the browser and the buttons: adding them to a layout installed on
  // the dialog makes the dialog their owner, which deletes them with itself.
  auto* heading = new QLabel(QStringLiteral("⏳ 跟进时机推演逻辑"));
  heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: ") + t["primary_dark"] + QStringLiteral(";"));
  lay->addWidget(heading);

  browser = new QTextBrowser();
  // The page carries no links or images of its own; nothing is fetched for it.
  browser->setOpenLinks(false);
  browser->setHtml(page_html);
  browser->setStyleSheet(QStringLiteral("QTextBrowser { background-color: ") + t["bg_left"] + QStringLiteral("; border: 1px solid ") +
                         t["border"] + QStringLiteral("; border-radius: 6px; padding: 12px; }"));
  lay->addWidget(browser);

  auto* row = new QHBoxLayout();
  btn_write = new QPushButton(QStringLiteral("按这个时机写一句"));
  btn_write->setFixedHeight(36);
  btn_write->setCursor(Qt::PointingHandCursor);
  btn_write->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary_light"] + QStringLiteral("; color: ") + t["primary_dark"] +
                           QStringLiteral("; border: 1px solid ") + t["primary"] +
                           QStringLiteral("; border-radius: 8px; font-weight: bold; } QPushButton:hover { background: ") + t["primary"] +
                           QStringLiteral("; color: white; }"));
  // The flag is set before accept(), since accept() emits the dialog's signals and a slot
  // connected to them may read write_now() at once.
  connect(btn_write, &QPushButton::clicked, this, [this] {
    write_now_ = true;
    accept();
  });
  // The stretch of 1 gives this button the row's spare width; the other one, with stretch 0, keeps
  // the width of its size hint.
  row->addWidget(btn_write, 1);
  btn_ok = new QPushButton(QStringLiteral("知道了"));
  btn_ok->setFixedHeight(36);
  btn_ok->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary"] +
                        QStringLiteral("; color: white; border: none; border-radius: 6px; font-weight: bold; } QPushButton:hover { background: ") +
                        t["primary_dark"] + QStringLiteral("; }"));
  // Leaves write_now_ false, as does closing the dialog by Escape.
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(btn_ok);
  lay->addLayout(row);
}

}  // namespace vm
