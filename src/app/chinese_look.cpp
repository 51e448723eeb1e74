/*
 * Switches Qt's own texts to Chinese and sets the application's style sheet and font.
 * apply_chinese_look drives the rest: it loads a catalogue into QtZhTranslator and, when that
 * works, installs _BtnTextCleaner as a filter on the whole application. Both are children of the
 * application object and live as long as it does. The style sheet and font are set whether or not
 * a catalogue was found.
 */
#include "app/chinese_look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTranslator>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "platform/fonts.h"

namespace vm {

// The pattern takes one letter in ASCII or full-width brackets, with or without the ampersand.
// "确定(&O)" becomes "确定", while "列(12)" stays, and a bare "(&O)" comes back whole because nothing
// would be left.
QString clean_button_caption(const QString& caption) {
  static const QRegularExpression hint(QStringLiteral("[（(]\\s*&?[A-Za-z]\\s*[）)]"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  QString cleaned = caption;
  cleaned.replace(hint, QString());
  cleaned = py_strip(cleaned);
  return cleaned.isEmpty() ? caption : cleaned;
}

// Sees the events of every object in the GUI thread, so it leaves at once unless something is
// being shown. It returns false on each path, so the dialog still gets its Show event, and it
// swallows errors because none may travel through Qt's event delivery.
bool _BtnTextCleaner::eventFilter(QObject* obj, QEvent* ev) {
  if (ev->type() != QEvent::Show) return false;
  try {
    QList<QAbstractButton*> buttons;
    if (auto* box = qobject_cast<QMessageBox*>(obj)) {
      buttons = box->buttons();
    } else if (auto* bb = qobject_cast<QDialogButtonBox*>(obj)) {
      buttons = bb->buttons();
    }
    for (QAbstractButton* b : buttons) {
      const QString text = b->text();
      const QString cleaned = clean_button_caption(text);
      if (!cleaned.isEmpty() && cleaned != text) b->setText(cleaned);
    }
  } catch (...) {
  }
  return false;
}

QString QtZhTranslator::translate(const char* context, const char* source_text, const char* disambiguation,
                                  int n) const {
  QString out = QTranslator::translate(context, source_text, disambiguation, n);
  // An empty result means that the catalogue has no entry. The second lookup drops the
  // disambiguation and searches by context and source text.
  if (out.isEmpty() && context && qstrcmp(context, "QAbstractFileIconProvider") == 0)
    out = QTranslator::translate("QFileDialog", source_text, nullptr, n);
  return out;
}

QString tooltip_style_sheet() {
  const Theme& t = T();
  return QStringLiteral("QToolTip { background:") + t["bg_left"] + QStringLiteral("; color:") + t["text_main"] +
         QStringLiteral("; border:1px solid ") + t["border"] +
         QStringLiteral("; padding:6px 10px; font-size:12px; }");
}

QString dark_scroll_bar_style_sheet() {
  const Theme& t = T();
  if (t.key != QLatin1String("dark")) return {};
  // The leading newline parts this sheet from the tooltip rule it is appended to.
  return QStringLiteral(
             "\nQScrollBar:vertical { background: transparent; width: 8px; margin: 0px; border: none; }\n"
             "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0px; border: none; }\n"
             "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }\n"
             "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; min-width: 24px; }\n"
             "QScrollBar::handle:hover { background: %2; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; background: none; border: none; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
             "QAbstractScrollArea::corner { background: transparent; }")
      .arg(t["border"], t["text_light"]);
}

bool apply_chinese_look(QApplication& app, const QString& translations_dir) {
  bool installed = false;
  try {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString dir =
        translations_dir.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : translations_dir;
    auto* tr = new QtZhTranslator(&app);
    tr->setObjectName(QStringLiteral("_qt_zh_translator"));
    bool ok = tr->load(QStringLiteral("qt_zh_CN"), dir);
    // The second try names the base catalogue by locale, which lets Qt fall back to less specific
    // names such as qtbase_zh.
    if (!ok) ok = tr->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), dir);
    if (ok) {
      QCoreApplication::installTranslator(tr);
      installed = true;
      log_line(QStringLiteral("[中文化] 弹窗标准按钮已切换为中文"));
      try {
        auto* cleaner = new _BtnTextCleaner(&app);
        cleaner->setObjectName(QStringLiteral("_btn_cleaner"));
        app.installEventFilter(cleaner);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[按钮清理失败] ") + error_text(e));
      }
    } else {
      // Without a catalogue the translator is of no use and would otherwise stay a child of the
      // application until exit.
      delete tr;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[中文化失败] ") + error_text(e));
  }
  try {
    // setStyleSheet replaces the whole application sheet, so both parts must go in with one call.
    app.setStyleSheet(tooltip_style_sheet() + dark_scroll_bar_style_sheet());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Tooltip样式失败] ") + error_text(e));
  }
  install_font_substitutes();
  QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));
  return installed;
}

}  // namespace vm
