/*
 * Shows three profile fields in a modal dialog, taking their text from the panel's labels and not
 * from the database. Each row's pencil runs the caller's edit function and then rereads the same
 * panel label, so a new value appears only if that edit has refreshed the panel by the time it
 * returns. The label map is borrowed, not copied, and has to stay alive while the dialog is open.
 * Exceptions are caught and logged both per click and around the whole dialog.
 */
#include "customers/more_info_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "widgets/auto_fit_label.h"
#include "widgets/dialog_theme.h"
#include "widgets/wrapped_label.h"

namespace vm {

namespace {
const QString kDash = QStringLiteral("—");
}

QString MoreInfoDialog::read_value(const QHash<QString, AutoFitLabel*>* profile_labels, const QString& key) {
  try {
    // A null map, a key with no entry and an entry holding a null pointer all end as a null label,
    // which then reads the same as a label with empty text.
    const AutoFitLabel* label = profile_labels ? profile_labels->value(key, nullptr) : nullptr;
    const QString value = label ? label->full_text() : QString();
    return value.isEmpty() ? kDash : value;
  } catch (const std::exception&) {
    return kDash;
  }
}

MoreInfoDialog::MoreInfoDialog(QWidget* parent, const QHash<QString, AutoFitLabel*>* profile_labels, EditField edit)
    : QDialog(parent), profile_labels_(profile_labels), edit_(std::move(edit)) {
  const Theme& t = T();
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("更多信息"));
  set_fixed_size_styled(this, 430, 260);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(22, 18, 22, 18);
  lay->setSpacing(12);
  auto* head = new QLabel(QStringLiteral("客户补充信息"));
  head->setStyleSheet(QStringLiteral("font-size:14px; font-weight:bold; color:%1;").arg(t["text_main"]));
  lay->addWidget(head);

  // The first item of each pair is used both to look up the panel label and as the argument to the
  // edit function, so it must match the keys of both. The second is only display text.
  const QList<std::pair<QString, QString>> rows = {{QStringLiteral("focus"), QStringLiteral("关注点")},
                                                   {QStringLiteral("registration"), QStringLiteral("注册地")},
                                                   {QStringLiteral("note"), QStringLiteral("备注")}};
  for (const auto& [key, label] : rows) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* name = new QLabel(label);
    name->setFixedWidth(64);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    name->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(t["text_gray"]));
    // Customers' and reports' words: shown as they are, never as markup.
    auto* value = new WrappedLabel(read_value(profile_labels_, key));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setStyleSheet(QStringLiteral("color:%1; font-size:12px; line-height:1.7;").arg(t["text_main"]));
    auto* pencil = new QPushButton(QStringLiteral("✎"));
    pencil->setFixedSize(18, 18);
    pencil->setCursor(Qt::PointingHandCursor);
    pencil->setToolTip(QStringLiteral("修改") + label);
    pencil->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; padding:0; font-size:13px; "
                                         "color:%1; }QPushButton:hover { color:%2; }")
                              .arg(t["text_gray"], t["primary"]));
    // The handler captures the value label by raw pointer. The layout makes label and pencil
    // children of this dialog, and the connection has the dialog as its context, so the handler
    // cannot run after they are gone.
    connect(pencil, &QPushButton::clicked, this, _mk_edit(key, value));
    row->addWidget(name);
    row->addWidget(value, 1);
    row->addWidget(pencil);
    lay->addLayout(row);
    value_labels.insert(key, value);
    pencils.insert(key, pencil);
  }
  lay->addStretch();
  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  btn_done = new QPushButton(QStringLiteral("完成"));
  btn_done->setFixedSize(84, 30);
  btn_done->setCursor(Qt::PointingHandCursor);
  btn_done->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:white; font-weight:bold; font-size:12px; "
                                         "border:none; border-radius:15px; }QPushButton:hover { background:%2; }")
                              .arg(t["primary"], t["primary_dark"]));
  connect(btn_done, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(btn_done);
  lay->addLayout(bottom);
}

std::function<void()> MoreInfoDialog::_mk_edit(const QString& key, QLabel* value_label) {
  return [this, key, value_label] {
    // An exception must not travel out of a slot into Qt's event loop. It is logged here, and the
    // row is still reread afterwards, so after a failed edit it shows whatever the panel holds.
    try {
      // An empty edit function is allowed; the click then only rereads the label.
      if (edit_) edit_(key);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[更多信息弹窗失败] ") + error_text(e));
    }
    // Only this row is read again: the panel now holds the stored, cleaned value.
    value_label->setText(read_value(profile_labels_, key));
  };
}

void _toggle_more_info(QWidget* parent, const QHash<QString, AutoFitLabel*>* profile_labels,
                       const MoreInfoDialog::EditField& edit) {
  try {
    // The dialog lives on the stack and exec() blocks until it closes, so the borrowed label map
    // is needed only for the length of this call.
    MoreInfoDialog dlg(parent, profile_labels, edit);
    dlg.exec();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[更多信息弹窗失败] ") + error_text(e));
  }
}

}  // namespace vm
