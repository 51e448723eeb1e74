/*
 * Asks what to do with a new contact whose company is already on record. The constructor lists
 * some known contacts and offers four radio buttons, and _on_ok turns the checked one into a word
 * in choice. The cancel button rejects the dialog without touching choice, while the cancel radio
 * with OK accepts it with "cancel", so a caller has to handle both ways out.
 */
#include "widgets/duplicate_company_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/themes.h"
#include "widgets/dialog_theme.h"
#include "widgets/wrapped_label.h"

namespace vm {

namespace {

const QString DASH = QStringLiteral("\u2014");

// The contact name of an entry (id, name, company), or "—".
QString entry_name(const QVariant& entry) {
  // A value that is not a list converts to an empty one, so the size test catches it as well. (7,
  // "Li", "Acme") gives "Li"; an empty name or a list of another length gives the dash.
  const QVariantList fields = entry.toList();
  if (fields.size() != 3) return DASH;
  const QString name = fields[1].toString();
  return name.isEmpty() ? DASH : name;
}

// The label is created without a parent; adding it to the dialog's layout gives it one, and with
// it an owner.
QLabel* plain_label(const QString& text, const QString& style) {
  auto* l = new WrappedLabel(text);  // names come from screenshots and customer records
  l->setStyleSheet(style);
  return l;
}

}  // namespace

DuplicateCompanyDialog::DuplicateCompanyDialog(const QString& new_name, const QString& company_full,
                                               const QVariant& /*same_person*/, const QVariantList& same_company_list,
                                               QWidget* parent)
    : QDialog(parent) {
  apply_dialog_theme(this);
  const Theme& t = T();
  setWindowTitle(QStringLiteral("检测到同公司客户"));
  resize(560, 400);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 20, 24, 20);
  lay->setSpacing(10);

  lay->addWidget(plain_label(QStringLiteral("公司「") + company_full + QStringLiteral("」已建档过"),
                             QStringLiteral("font-size:15px; font-weight:bold; color:") + t["text_main"] +
                                 QStringLiteral(";")));
  if (!same_company_list.isEmpty()) {
    QStringList lines{QStringLiteral("已有联系人：")};
    // At most the first five contacts are listed, in the order given: of eight, the last three are
    // left out without a note. A shorter list is taken whole.
    for (const QVariant& entry : same_company_list.mid(0, 5))
      lines << QStringLiteral("  \u00B7 ") + entry_name(entry);
    lay->addWidget(plain_label(lines.join(QLatin1Char('\n')),
                               QStringLiteral("color:") + t["text_gray"] + QStringLiteral("; font-size:13px;")));
  }
  auto* spacer = new QLabel();
  spacer->setFixedHeight(6);
  lay->addWidget(spacer);
  lay->addWidget(plain_label(QStringLiteral("这张截图是「") + (new_name.isEmpty() ? DASH : new_name) +
                                 QStringLiteral("」，你要怎么处理？"),
                             QStringLiteral("color:") + t["text_main"] + QStringLiteral("; font-size:13px;")));

  const QString radio_style = QStringLiteral("color:") + t["text_main"] + QStringLiteral("; font-size:13px; padding:4px 0;");
  auto radio = [&](const QString& text) {
    // All four buttons need the same parent: Qt makes sibling radio buttons exclude each other, so
    // checking one clears the rest.
    auto* r = new QRadioButton(text, this);
    r->setStyleSheet(radio_style);
    lay->addWidget(r);
    return r;
  };
  radio_reuse = radio(QStringLiteral("复用公司资料，新建联系人"));
  radio_append = radio(QStringLiteral("追加到已有联系人下（不新建客户）"));
  radio_research = radio(QStringLiteral("重新搜索，新建联系人"));
  radio_cancel = radio(QStringLiteral("取消，什么都不做"));
  // One option is checked from the start, so pressing OK at once means "reuse".
  radio_reuse->setChecked(true);
  lay->addStretch();

  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("取消"));
  auto* ok = new QPushButton(QStringLiteral("确定"));
  row->addWidget(cancel);
  row->addWidget(ok);
  lay->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &DuplicateCompanyDialog::_on_ok);
}

// The words stored here are what the caller compares, so they must match on both sides. The last
// branch also covers the case of no checked button, which then does nothing rather than create a
// record.
void DuplicateCompanyDialog::_on_ok() {
  if (radio_reuse->isChecked())
    choice = QStringLiteral("reuse");
  else if (radio_append->isChecked())
    choice = QStringLiteral("append");
  else if (radio_research->isChecked())
    choice = QStringLiteral("research");
  else
    choice = QStringLiteral("cancel");
  accept();
}

}  // namespace vm
