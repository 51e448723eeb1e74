/*
 * Shows the learning switch and the number of stored edit samples, and lets the user wipe them.
 * The switch writes its setting at the click and the wipe acts after a confirmation, so the done
 * button has nothing left to save and closing the window undoes nothing. open_privacy_dialog runs
 * the dialog and afterwards refreshes the summary line of the settings dialog, if that is the
 * parent, because both the rules and the samples may have changed by then.
 */
#include "settings/privacy_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/themes.h"
#include "settings/settings_dialog.h"
#include "settings/style_rule_store.h"
#include "records/record_stats.h"
#include "widgets/dialog_theme.h"

namespace vm {
namespace {

// The text is shown literally, never as markup. The label gets its parent, and so its owner, when
// its layout belongs to the dialog.
QLabel* plain_label(const QString& text, const QString& style) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(style);
  return l;
}

// Shared by the constructor and the wipe, so the label reads the same before and after.
QString sample_count_text(qint64 n) {
  return QStringLiteral("已学习的改稿样本：") + QString::number(n) + QStringLiteral(" 条");
}

}  // namespace

// Builds the rows in the order shown. The switch's state, text and colours are set before its
// signal is connected, so opening the dialog stores nothing.
PrivacyDialog::PrivacyDialog(QWidget* parent) : QDialog(parent) {
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("隐私与学习"));
  setFixedSize(470, 300);
  const Theme& t = T();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 20, 24, 20);
  lay->setSpacing(14);
  lay->addWidget(plain_label(QStringLiteral("隐私与学习"),
                             QStringLiteral("font-size: 15px; font-weight: bold; color: ") + t["text_main"] + QLatin1Char(';')));
  QLabel* desc = plain_label(QStringLiteral("样本只存本机 ｜ 参与风格学习时上传文本片段 ｜ 可随时关闭与清除"),
                             QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + QStringLiteral("; line-height: 1.8;"));
  desc->setWordWrap(true);
  lay->addWidget(desc);

  auto* row1 = new QHBoxLayout();
  row1->addWidget(plain_label(QStringLiteral("允许学习我的话术风格"),
                              QStringLiteral("font-size: 13px; color: ") + t["text_main"] + QLatin1Char(';')));
  row1->addStretch();
  btn_switch = new QPushButton();
  btn_switch->setFixedHeight(28);
  btn_switch->setCursor(Qt::PointingHandCursor);
  btn_switch->setCheckable(true);
  // Enter must not flip the switch. The clear button gets the same treatment, which leaves the
  // done button as the one Enter can press.
  btn_switch->setAutoDefault(false);
  // A setting that was never stored counts as on; a stored false, or another value that get_truthy
  // takes as false, turns the switch off.
  btn_switch->setChecked(!CONFIG.contains("style_learning_enabled") || CONFIG.get_truthy("style_learning_enabled"));
  // Has to follow setChecked, as the text and colours are derived from the checked state.
  _refresh_switch_style();
  // clicked comes from the user's click and not from setChecked, so changing the state in code
  // does not write the setting.
  connect(btn_switch, &QPushButton::clicked, this, &PrivacyDialog::_on_toggle_learn);
  row1->addWidget(btn_switch);
  lay->addLayout(row1);

  auto* row2 = new QHBoxLayout();
  row2->addWidget(plain_label(QStringLiteral("自动脱敏"), QStringLiteral("font-size: 13px; color: ") + t["text_main"] + QLatin1Char(';')));
  row2->addStretch();
  row2->addWidget(plain_label(QStringLiteral("已开启（不可关闭）"),
                              QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + QLatin1Char(';')));
  lay->addLayout(row2);

  auto* row3 = new QHBoxLayout();
  // Counted once when the dialog is built; after that only a wipe updates it.
  lbl_count = plain_label(sample_count_text(_style_sample_count()),
                          QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + QLatin1Char(';'));
  row3->addWidget(lbl_count);
  row3->addStretch();
  btn_clear = new QPushButton(QStringLiteral("清除已学习样本"));
  btn_clear->setFixedHeight(30);
  btn_clear->setCursor(Qt::PointingHandCursor);
  btn_clear->setAutoDefault(false);
  btn_clear->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + t["danger_border"] +
                           QStringLiteral("; border: 1px solid ") + t["danger_border"] +
                           QStringLiteral("; border-radius: 15px; padding: 0 16px; font-size: 12px; min-width: 0px; } "
                                          "QPushButton:hover { background: ") +
                           t["danger_bg"] + QStringLiteral("; }"));
  connect(btn_clear, &QPushButton::clicked, this, &PrivacyDialog::_on_clear_samples);
  row3->addWidget(btn_clear);
  lay->addLayout(row3);
  lay->addStretch();

  auto* btn_row = new QHBoxLayout();
  btn_row->addStretch();
  btn_done = new QPushButton(QStringLiteral("完成"));
  btn_done->setFixedSize(96, 32);
  btn_done->setCursor(Qt::PointingHandCursor);
  btn_done->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary"] +
                          QStringLiteral("; color: white; border: none; border-radius: 16px; font-size: 13px; "
                                         "font-weight: bold; padding: 0px; min-width: 0px; } QPushButton:hover { background: ") +
                          t["primary_dark"] + QStringLiteral("; }"));
  connect(btn_done, &QPushButton::clicked, this, &QDialog::accept);
  btn_row->addWidget(btn_done);
  lay->addLayout(btn_row);
  set_fixed_size_styled(btn_done, 96, 32);
}

// Text, background, colour and border all follow isChecked, so the look cannot drift from the
// state. It has to be called after each change, since the style has no :checked rule of its own.
void PrivacyDialog::_refresh_switch_style() {
  const Theme& t = T();
  const bool on = btn_switch->isChecked();
  btn_switch->setText(on ? QStringLiteral("已开启") : QStringLiteral("已关闭"));
  btn_switch->setStyleSheet(QStringLiteral("QPushButton { background: ") + (on ? t["primary_light"] : QStringLiteral("transparent")) +
                            QStringLiteral("; color: ") + (on ? t["primary_dark"] : t["text_gray"]) +
                            QStringLiteral("; border: 1px solid ") + (on ? t["primary"] : t["border"]) +
                            QStringLiteral("; border-radius: 14px; padding: 0 14px; font-size: 12px; min-width: 0px; }"));
}

// Qt has flipped the button before clicked arrives, so isChecked is already the new choice. The
// outcome of the save is ignored: the switch shows the value held in CONFIG even if the file could
// not be written.
void PrivacyDialog::_on_toggle_learn() {
  CONFIG.set("style_learning_enabled", btn_switch->isChecked());
  (void)save_config(CONFIG);
  _refresh_switch_style();
}

// Any answer other than Yes, including closing the question, leaves the samples alone.
void PrivacyDialog::_on_clear_samples() {
  if (QMessageBox::question(this, QStringLiteral("清除确认"),
                            QStringLiteral("将删除全部已学习的改稿样本，且不可恢复。确定清除吗？"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // The count is then read again instead of being set to zero, so the label shows what the store
  // really holds.
  clear_style_samples();
  lbl_count->setText(sample_count_text(_style_sample_count()));
}

// Two separate steps: a failure of the dialog is logged and still lets the summary be refreshed.
void open_privacy_dialog(QWidget* parent) {
  try {
    PrivacyDialog dlg(parent);
    dlg.exec();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[隐私弹窗异常] ") + error_text(e));
  }
  // The cast gives null for a null parent and for any other kind of widget; the dialog then ran
  // normally and there is no summary to update.
  auto* settings = qobject_cast<SettingsDialog*>(parent);
  if (!settings || !settings->lbl_rule_count) return;
  try {
    settings->lbl_rule_count->setText(privacy_summary_text(count_rules_in_table(), _style_sample_count()));
  } catch (const std::exception&) {
    // The summary keeps its text.
  }
}

}  // namespace vm
