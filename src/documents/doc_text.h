#pragma once
// Word and spreadsheet text for attachments and materials.
#include <QString>

#include "documents/document_caps.h"

namespace vm {

// The first line of a reader's text when part of the file could not be read: a damaged
// file is told apart from one that holds no text.
inline const QString DOCUMENT_DAMAGED = QStringLiteral("【文件已损坏】");
// `text` under the line DOCUMENT_DAMAGED + `damage`; `text` alone when `damage` is empty.
QString with_damage_note(const QString& damage, const QString& text);

// The non-blank top-level paragraphs of the body, untrimmed, joined by "\n"; at most
// caps.text_max_chars characters. A file that cannot be read gives
// "【Word解析失败】文件可能已损坏或加密：" and the reason. Never throws.
QString parse_docx(const QString& path, const DocumentCaps& caps = DocumentCaps{});
// The same text; a file that cannot be read throws its reason instead.
QString read_word_text(const QString& path, const DocumentCaps& caps = DocumentCaps{});

// Every worksheet under its line "【工作表：title】", then each row that holds a non-empty
// cell as its cells' texts joined by " | ", lines joined by "\n"; at most
// caps.text_max_chars characters, caps.excel_max_rows rows and caps.excel_max_columns
// columns a row. A failing sheet costs the rest of that sheet, and the text then opens
// with the damage note (see with_damage_note) naming each such sheet, the row from which
// on it could not be read and why; a workbook that cannot be read gives
// "【Excel解析失败】文件可能已损坏或加密：" and the reason. Never throws.
QString parse_excel(const QString& path, const DocumentCaps& caps = DocumentCaps{});
// The same text; a workbook that cannot be read throws its reason instead.
QString read_excel_text(const QString& path, const DocumentCaps& caps = DocumentCaps{});

}  // namespace vm
