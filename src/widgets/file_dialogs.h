#pragma once
// The program's file dialogs. Qt's own dialog (used where the platform has none) writes
// the sizes and dates of its list in the system locale, which Qt reads before the program
// can choose one; these write them in the program's locale, as the rest of the dialog is
// written. A platform's own dialog speaks the platform's language.
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace vm {

// One existing file; empty text when the dialog is cancelled.
QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
// Existing files; none when the dialog is cancelled.
QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
// A file to write, `dir` may name a proposed file; empty text when cancelled.
QString save_file_name(QWidget* parent, const QString& caption, const QString& dir);

// Gives `dialog`'s list the sizes and dates of the program's locale.
void use_program_locale(QFileDialog& dialog);

}  // namespace vm
