#pragma once
// PDF text: a whole document's text layer, and the checks that tell the material reader
// which page text layers to trust.
#include <QString>

#include "documents/document_caps.h"

namespace vm {

// Why a PDF whose page tree gives no page at all cannot be read: its page count lies past
// what the file holds (the reader then gives up on the tree), or the tree is broken. A
// PDF always has a page, so such a file is damaged, never one without text.
inline const QString PDF_NO_PAGES = QStringLiteral("页数记录已损坏，一页也打不开");

// The text layers of the pages in order, joined by "\n" (pages without text leave no
// line), at most caps.pdf_max_pages pages and caps.text_max_chars characters. Pages that
// do not open are skipped, and the text then opens with the damage note (doc_text.h)
// telling how many, of how many the file claims, from which on. A file that cannot be
// read, or gives no page, gives "【PDF解析失败】文件可能已损坏或加密：" and the reason.
// Never throws.
QString parse_pdf(const QString& path, const DocumentCaps& caps = DocumentCaps{});
// The same text; a file that cannot be read, or gives no page, throws its reason instead
// (a DocumentError where the reader tells it).
QString read_pdf_text(const QString& path, const DocumentCaps& caps = DocumentCaps{});

// A page text of at least `min_chars` characters whose good characters (CJK ideographs,
// ASCII letters and digits) make at least `min_ratio` of it.
bool _pdf_text_ok(const QString& t, int min_chars = 120, double min_ratio = 0.3);
// Two or more numbers written with thousands separators: a page of figures.
bool _pdf_page_has_stats(const QString& t);
// The text without control characters, blank runs as one space, at most one empty line
// in a row, trimmed.
QString _clean_pdf_text(const QString& t);

}  // namespace vm
