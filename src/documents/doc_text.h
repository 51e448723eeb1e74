#pragma once
// Word and spreadsheet text for attachments and materials.
#include <QString>

#include "documents/document_caps.h"

namespace vm {

// The non-blank top-level paragraphs of the body, untrimmed, joined by "\n"; at most
// caps.text_max_chars characters. A file that cannot be read gives
// "【Word解析失败】文件可能已损坏或加密：" and the reason. Never throws.
QString parse_docx(const QString& path, const DocumentCaps& caps = DocumentCaps{});

// Every worksheet under its line "【工作表：title】", then each row that holds a non-empty
// cell as its cells' texts joined by " | ", lines joined by "\n"; at most
// caps.text_max_chars characters, caps.excel_max_rows rows and caps.excel_max_columns
// columns a row. A failing sheet costs the rest of that sheet; a workbook that cannot be
// read gives "【Excel解析失败】文件可能已损坏或加密：" and the reason. Never throws.
QString parse_excel(const QString& path, const DocumentCaps& caps = DocumentCaps{});

}  // namespace vm
