#pragma once
// The emoji that stands for a file by its extension.
#include <QString>

namespace vm {

// By the text after the last "." of the lower-cased name: pdf 📕, doc/docx 📘,
// xls/xlsx 📗, txt 📄, png/jpg/jpeg/bmp 🖼, anything else or none 📎. Touches no file.
QString file_icon(const QString& filename);

}  // namespace vm
