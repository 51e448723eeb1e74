/*
 * Turns the current theme's colours into one Qt style sheet and sets it on a dialog, from which
 * child widgets inherit it. The colours are copied in when the sheet is built, so an open dialog
 * keeps its old ones until apply_dialog_theme runs again. Fixed sizes have to be set after the
 * sheet, through set_fixed_size_styled.
 */
#include "widgets/dialog_theme.h"

#include <QWidget>

#include "core/themes.h"

namespace vm {

QString dialog_theme_sheet() {
  const Theme& t = T();
  const QString bg = t["bg_main"], text = t["text_main"], primary = t["primary"], border = t["border"],
                light = t["primary_light"], dark = t["primary_dark"];
  QString s = QStringLiteral("\n");
  // Writes one rule: "QDialog" with a single declaration gives "QDialog { background-color: …; }"
  // and a line break. Declarations are passed without a semicolon, since the join and the ending
  // add them.
  auto rule = [&s](const QString& selector, const QStringList& decls) {
    s += selector + QStringLiteral(" { ") + decls.join(QStringLiteral("; ")) + QStringLiteral("; }\n");
  };
  rule("QDialog", {"background-color: " + bg});
  rule("QLabel", {"color: " + text, "font-size: 13px", "background: transparent"});
  rule("QLabel a, QTextBrowser a",
       {"color: " + primary + " !important", "text-decoration: none !important", "font-weight: bold"});
  rule("QPlainTextEdit, QLineEdit", {"background-color: " + bg, "color: " + text, "border: 1px solid " + border,
                                     "border-radius: 6px", "padding: 4px 8px", "font-size: 13px"});
  rule("QPlainTextEdit:focus, QLineEdit:focus", {"border: 1px solid " + primary});
  rule("QListWidget", {"background-color: " + bg, "color: " + text, "border: 1px solid " + border,
                       "border-radius: 6px", "font-size: 13px"});
  rule("QListWidget::item", {"padding: 6px 8px"});
  rule("QListWidget::item:selected", {"background-color: " + light, "color: " + dark});
  rule("QComboBox", {"background-color: " + bg, "color: " + text, "border: 1px solid " + border,
                     "border-radius: 6px", "padding: 4px 8px", "font-size: 13px"});
  rule("QComboBox:hover", {"border: 1px solid " + primary});
  // The drop-down list is a view of its own, so the colours of the QComboBox rule are repeated for
  // it.
  rule("QComboBox QAbstractItemView",
       {"background-color: " + bg, "color: " + text, "selection-background-color: " + light,
        "selection-color: " + dark, "border: 1px solid " + border, "outline: none"});
  rule("QPushButton", {"background-color: " + primary, "color: white", "border: none", "border-radius: 6px",
                       "padding: 6px 18px", "font-size: 13px", "min-width: 60px"});
  rule("QPushButton:hover", {"background-color: " + dark});
  // This selector is more specific than plain QPushButton and wins inside a button box, where the
  // side padding is 20px instead of 18px.
  rule("QDialogButtonBox QPushButton", {"background-color: " + primary, "color: white", "border: none",
                                        "border-radius: 6px", "padding: 6px 20px", "font-size: 13px",
                                        "min-width: 60px"});
  rule("QDialogButtonBox QPushButton:hover", {"background-color: " + dark});
  return s;
}

void set_fixed_size_styled(QWidget* w, int width, int height) {
  // Polishing uses the sheet the widget has at this moment, so call this once the widget sits in
  // its themed dialog. w must not be null.
  w->ensurePolished();
  w->setFixedSize(width, height);
}

void apply_dialog_theme(QWidget* dialog) {
  // A null dialog is ignored.
  if (dialog) dialog->setStyleSheet(dialog_theme_sheet());
}

}  // namespace vm
