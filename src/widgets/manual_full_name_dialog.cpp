/*
 * Asks for a company's full name and lets the dialog close as accepted only after the name passes
 * every check in `_on_ok`. The Ok button leads to that slot rather than straight to `accept()`,
 * and the checks run from local text rules to the optional look-up. The caller reads the result
 * through `get_value`, the same stripped text that was checked.
 */
#include "widgets/manual_full_name_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "widgets/dialog_theme.h"
#include "widgets/msg_box.h"

namespace vm {

// The list is built at the first call and shared afterwards. An entry counts only at the end of a
// name, so "东莞刀具厂" matches through "厂".
const QStringList& ManualFullNameDialog::valid_suffixes() {
  static const QStringList list{QStringLiteral("有限公司"), QStringLiteral("股份"),   QStringLiteral("厂"),
                                QStringLiteral("店"),       QStringLiteral("中心"), QStringLiteral("部"),
                                QStringLiteral("集团"),     QStringLiteral("合作社"), QStringLiteral("合伙")};
  return list;
}

ManualFullNameDialog::ManualFullNameDialog(const QString& initial, QWidget* parent, FullNameLookup lookup)
    : QDialog(parent), _lookup(std::move(lookup)) {
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("输入公司全称"));
  resize(520, 180);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 24);
  lay->setSpacing(10);
  auto* lbl = new QLabel(QStringLiteral("请输入该公司的完整工商全称（含「有限公司」等后缀）："));
  lbl->setWordWrap(true);
  lbl->setStyleSheet(QStringLiteral("color:") + T()["text_gray"] + QStringLiteral("; font-size:13px;"));
  lay->addWidget(lbl);
  input = new QLineEdit(initial);
  input->setPlaceholderText(QStringLiteral("例如：东莞市××数控刀具有限公司"));
  lay->addWidget(input);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  lay->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &ManualFullNameDialog::_on_ok);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Stripping here makes a field of blanks count as empty in `_on_ok`.
QString ManualFullNameDialog::get_value() const { return py_strip(input->text()); }

void ManualFullNameDialog::_on_ok() {
  const QString name = get_value();
  if (name.isEmpty()) {
    MsgBox::warning(this, QStringLiteral("提示"), QStringLiteral("全称不能为空"));
    return;
  }
  bool suffix_ok = false;
  for (const QString& s : valid_suffixes()) suffix_ok = suffix_ok || name.endsWith(s);
  // Both conditions must hold: "刀具厂" ends with a listed suffix but has 3 characters, so it is
  // refused.
  if (cp_len(name) < 4 || !suffix_ok) {
    MsgBox::warning(this, QStringLiteral("校验未通过"),
                    QStringLiteral("您输入的名称不包含合法工商后缀（如：有限公司、厂、集团等）。\n\n"
                                   "澜帆必须依赖完整全称才能启动雷达和建档，请补全后再提交！"));
    return;
  }
  if (_lookup) {
    // `stored` stays empty when the look-up throws. The failure is then only logged and the name
    // is accepted as if no customer had it.
    std::optional<QString> stored;
    try {
      stored = _lookup(name);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[查重异常] ") + error_text(e));
    }
    if (stored) {
      MsgBox::warning(this, QStringLiteral("查重拦截"),
                      QStringLiteral("系统中已存在该客户：\n姓名：") + *stored + QStringLiteral("\n全称：") + name +
                          QStringLiteral("\n\n请勿重复建档！"));
      // The refused name is not offered again.
      input->clear();
      input->setFocus();
      return;
    }
  }
  accept();
}

}  // namespace vm
