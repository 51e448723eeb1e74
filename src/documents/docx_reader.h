#pragma once
// The body text of a DOCX document from outside, one top-level paragraph at a time.
// Tables, headers, footers, text boxes and content-control blocks are not read.
#include <QString>
#include <functional>
#include <string_view>

#include "documents/document_caps.h"

namespace vm {

// Hands the text of each top-level paragraph of the body to `paragraph`, in document
// order, blank ones included; `paragraph` returns false to stop. A paragraph's text is
// the text of its runs (also inside hyperlinks, insertions and smart tags; deleted text
// and field codes are left out), a tab for w:tab and a line feed for w:br and w:cr.
// Throws DocumentError for a file that is no DOCX document, DocumentCapError past a cap.
void read_docx_paragraphs(const QString& path, const std::function<bool(const QString&)>& paragraph,
                          const DocumentCaps& caps = DocumentCaps{});
// The same, each paragraph's text handed out as UTF-8.
void read_docx_paragraphs_utf8(const QString& path, const std::function<bool(std::string_view)>& paragraph,
                               const DocumentCaps& caps = DocumentCaps{});

}  // namespace vm
