#pragma once
// Qt's standard texts in Chinese, button captions without mnemonic hints, the tooltip
// style of the current theme and the application font.
#include <QObject>
#include <QString>
#include <QTranslator>

class QApplication;
class QEvent;

namespace vm {

// A caption with every "(&O)"-like hint removed and trimmed; the caption unchanged when
// that would leave nothing.
QString clean_button_caption(const QString& caption);

// Cleans the buttons of every message box and dialog button box when it is shown.
class _BtnTextCleaner : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* obj, QEvent* ev) override;
};

// Qt's Chinese catalogue. Qt 6 moved some texts of its file dialog to a new context that
// the shipped catalogue still files under the old one ("Folder" of the file list): such a
// text is looked up there as well.
class QtZhTranslator : public QTranslator {
  Q_OBJECT
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* source_text, const char* disambiguation = nullptr,
                    int n = -1) const override;
};

// "QToolTip { background:<bg_left>; color:<text_main>; border:1px solid <border>; ... }"
QString tooltip_style_sheet();
// Thin scroll bars in the dark theme's colours, for every scroll bar that no sheet of its
// own names: Qt would draw them in its light look, a bright stripe in a dark window.
// Empty in the light themes, which Qt's own scroll bars suit.
QString dark_scroll_bar_style_sheet();

// The whole step, each part guarding its own failure but the font; Qt's texts that follow
// the default locale (file types, dates of date fields) are written in Chinese too, and the
// application's sheet holds the tooltip style and the dark theme's scroll bars. `translations_dir`
// empty: Qt's own translations folder. Returns whether a catalogue was installed.
bool apply_chinese_look(QApplication& app, const QString& translations_dir = {});

}  // namespace vm
