#pragma once
// A PDF of sales material read into page entries: the text layer where it can be
// trusted, recognition of the rendered page where it cannot, and a review of pages of
// figures against what the rendered page shows, so numbers nobody can see on the page
// are marked as no facts. Page images go to the job's own folder and are deleted.
#include <QString>
#include <functional>

#include "ai/ai_http.h"
#include "ammo/ammo_job_folder.h"

namespace vm {

inline constexpr int PDF_READ_MAX_PAGES = 30;
inline constexpr int PDF_REVIEW_MAX = 6;           // successful reviews per document
inline constexpr int PDF_RENDER_DPI = 150;
inline constexpr qint64 PDF_RENDER_MAX_PIXELS = 40'000'000;  // larger pages render at a lower resolution

// The text of a rendered page image; throws when it has none.
using PageRecognizer = std::function<QString(const QString& image_path)>;

// The page entries ("===== 第 n 页 =====" and the page's text) joined by a blank line.
// Throws when the document cannot be opened, a page cannot be read or rendered, no page
// gave a text (OCR_FAILED and the first page's reason), or the job is stopped (checked
// between pages).
QString _read_pdf(const QString& path, const AmmoJobFolder& folder, const PageRecognizer& recognize,
                  const CancelToken* cancel = nullptr);

}  // namespace vm
