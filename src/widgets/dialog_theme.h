#pragma once
// The look of every dialog in the current colour theme.
#include <QString>

class QWidget;

namespace vm {

// The dialog style sheet built from T(): background, labels, links, text fields,
// lists, combo boxes and push buttons.
QString dialog_theme_sheet();

// Sets that sheet on `dialog`, replacing any sheet set on the dialog itself.
void apply_dialog_theme(QWidget* dialog);

// A fixed size that holds against the sheet: a sheet's min-width is applied when the
// widget is polished, so the size is set after that.
void set_fixed_size_styled(QWidget* w, int width, int height);

}  // namespace vm
