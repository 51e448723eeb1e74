/*
 * Reads a PDF page by page and takes each page's text either from its text layer or from
 * recognition of the rendered page. Pages whose text layer is usable but carries statistics are
 * also rendered and recognised, and the visible text is appended with marks that say which numbers
 * may not be used. One Reading object lives for the whole document: it carries the review counters
 * from page to page and deletes the page images when it goes. A failed recognition is noted in
 * that page's entry and ends the reading only if it struck every page.
 */
#include "ammo/pdf_review.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cmath>
#include <memory>
#include <poppler-qt6.h>
#include <stdexcept>

#include "ammo/ammo_checks.h"
#include "ammo/ammo_log_text.h"
#include "ammo/ocr_engines.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "documents/pdf_text.h"

namespace vm {

namespace {

const QString VISIBLE_MARK = QStringLiteral("【本页可见内容（以页面为准）】");
const QString HIDDEN_MARK = QStringLiteral("【以下数字只存在于文字层、页面上看不到，禁止当作事实】");
const QString NO_DIGIT_MARK = QStringLiteral("【本页没有可见数字，页内文字层数字不得当作事实】");
const QString FAILED_MARK = QStringLiteral("【本页未通过页面复核，页内数字不得当作事实】");

// The leading blank line sets the mark apart from the page text it is appended to.
QString mark(const QString& title, const QString& content = {}) { return QStringLiteral("\n\n") + title + QLatin1Char('\n') + content; }

bool has_digit(const QString& s) {
  for (const char32_t c : s.toUcs4())
    if (QChar::isDigit(c)) return true;
  return false;
}

// The page rendered at 150 dpi, or lower where that would pass the pixel cap, saved as PNG.
void render_page(const Poppler::Page& page, const QString& path) {
  const QSizeF points = page.pageSizeF();
  double dpi = PDF_RENDER_DPI;
  // Page sizes are in points, 72 to the inch. An A4 page of 595 x 842 points comes to about 2.2
  // million pixels at 150 dpi, far below the cap.
  const double pixels = points.width() * points.height() * (dpi / 72) * (dpi / 72);
  // Pixels grow with the square of the resolution, hence the root: 7200 x 7200 points would give
  // 225 million pixels, so 150 dpi drops to about 63 and the image to about 40 million.
  if (pixels > double(PDF_RENDER_MAX_PIXELS)) dpi *= std::sqrt(double(PDF_RENDER_MAX_PIXELS) / pixels);
  const QImage image = page.renderToImage(dpi, dpi);
  if (image.isNull()) throw std::runtime_error("页面渲染失败");
  if (!image.save(path, "PNG")) throw std::runtime_error("页面图片保存失败：" + to_utf8(path));
}

// Holds the folder and the recognizer by reference, so both must outlive it; _read_pdf keeps it as
// a local.
struct Reading {
  Reading(const AmmoJobFolder& f, const PageRecognizer& r) : folder(f), recognize(r) {}
  const AmmoJobFolder& folder;
  const PageRecognizer& recognize;
  QString prefix = QStringLiteral("_tmp_pdf_%1_").arg(QCoreApplication::applicationPid());
  // forced counts successful reviews over the whole document, check_fails only failures in a row,
  // and skipped_stats the pages of statistics left unreviewed.
  int forced = 0, check_fails = 0, skipped_stats = 0;
  bool review_off = false;
  QStringList images;  // every page image made, deleted however the reading ends

  ~Reading() {
    for (const QString& img : images) QFile::remove(img);
  }
  QString image_path(int i, const char* suffix) {
    // Noted before anything is rendered, so a file left by a failed save is deleted too. Removing
    // a path that was never written does nothing.
    images << QDir(folder.path()).filePath(prefix + QString::number(i) + QLatin1String(suffix));
    return images.last();
  }

  // The page text with the review's marks.
  QString review(const Poppler::Page& page, int i, QString text) {
    // The text layer is kept whole and only added to. A std::exception from rendering or
    // recognition stays in here and becomes a mark, so a failed review never costs the page its
    // text.
    const int n = i + 1;
    try {
      const QString img = image_path(i, "_chk.png");
      render_page(page, img);
      const QString visible = _clean_pdf_text(recognize(img));
      // Fewer than 20 visible code points are too little to compare with and count as a failed
      // review.
      if (!visible.isEmpty() && cp_len(py_strip(visible)) >= 20) {
        ++forced;
        // A success clears the run of failures: fail, success, fail leaves the count at 1, while
        // two failures in a row switch the review off for good.
        check_fails = 0;
        log_line(QStringLiteral("[弹药库PDF] 第 %1 页带数据口径，附上页面可见内容（文字层可能有不可见旧数据）").arg(n));
        const QStringList hidden = _numbers_missing_from_visible(text, visible);
        text += mark(VISIBLE_MARK, py_strip(visible));
        if (!hidden.isEmpty()) {
          log_line(QStringLiteral("[弹药库PDF] 第 %1 页有页面上看不到的数字：").arg(n) + py_list_repr(hidden.mid(0, 6)));
          // The entry names at most 12 hidden numbers, the log line at most 6.
          text += mark(HIDDEN_MARK, hidden.mid(0, 12).join(QStringLiteral("、")));
        }
        if (!has_digit(visible)) text += mark(NO_DIGIT_MARK);
      } else {
        ++check_fails;
        text += mark(FAILED_MARK);
      }
    } catch (const std::exception& e) {
      ++check_fails;
      log_line(QStringLiteral("[弹药库PDF] 第 %1 页页面复核失败，降级：").arg(n) + error_text(e));
      text += mark(FAILED_MARK);
    }
    if (check_fails >= 2 && !review_off) {
      review_off = true;
      log_line(QStringLiteral("[弹药库PDF] 连续复核失败，本次剩余页不再复核，只拆非数字内容"));
    }
    return text;
  }
};

}  // namespace

QString _read_pdf(const QString& path, const AmmoJobFolder& folder, const PageRecognizer& recognize, const CancelToken* cancel) {
  const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
  if (!doc) throw std::runtime_error("打不开 PDF：文件不是 PDF 或已损坏");
  // A locked document does load, so it needs its own test and message.
  if (doc->isLocked()) throw std::runtime_error("打不开 PDF：文件已加密，需要密码");
  const int count = doc->numPages();
  if (count <= 0) throw std::runtime_error("打不开 PDF：" + to_utf8(PDF_NO_PAGES));
  const int pages = std::min(count, PDF_READ_MAX_PAGES);
  if (count > PDF_READ_MAX_PAGES)
    log_line(QStringLiteral("[弹药库PDF] 文件共有 %1 页，已自动截取前 %2 页进行解析，防止内存溢出。").arg(count).arg(PDF_READ_MAX_PAGES));
  Reading r(folder, recognize);
  QStringList entries;
  int ocr_pages = 0, ocr_failed = 0;
  QString first_failure;
  for (int i = 0; i < pages; ++i) {
    if (is_cancelled_here(cancel)) throw std::runtime_error("读取已停止");
    const QString header = QStringLiteral("===== 第 %1 页 =====\n").arg(i + 1);
    const std::unique_ptr<Poppler::Page> page = doc->page(i);
    if (!page) throw std::runtime_error("第 " + std::to_string(i + 1) + " 页打不开");
    // An empty rectangle asks for the text of the whole page.
    const QString text = _clean_pdf_text(page->text(QRectF()));
    if (_pdf_text_ok(text)) {
      QString entry = text;
      if (_pdf_page_has_stats(text)) {
        // Failed reviews do not use up the limit. With ten pages of statistics that all pass, six
        // are reviewed and four are counted here, their text entered without a mark; the note at
        // the end speaks for them.
        if (r.review_off || r.forced >= PDF_REVIEW_MAX)
          ++r.skipped_stats;
        else
          entry = r.review(*page, i, text);
      }
      entries << header + entry;
      continue;
    }
    const QString img = r.image_path(i, ".png");
    // Outside the try, unlike the recognition: a page that cannot be rendered here ends the whole
    // reading.
    render_page(*page, img);
    ++ocr_pages;
    try {
      entries << header + recognize(img);
    } catch (const std::exception& e) {
      // Only the first reason is kept, for the error thrown when every page failed.
      if (ocr_failed++ == 0) first_failure = error_text(e);
      entries << header + QStringLiteral("[识别失败] ") + error_text(e);
    }
  }
  // Not one page read: the document failed, as a picture does.
  if (ocr_failed == pages) throw std::runtime_error(to_utf8(OCR_FAILED + first_failure));
  if (ocr_pages > 0)
    log_line(QStringLiteral("[弹药库PDF] %1 页中 %2 页文字层不可用（字太少/扫描页），已走 OCR；其余直接抽文字。").arg(pages).arg(ocr_pages));
  if (r.skipped_stats > 0) {
    log_line(QStringLiteral("[弹药库PDF] %1 页带数据口径但未复核（连续失败或已到上限）").arg(r.skipped_stats));
    entries << QStringLiteral("【提示】本份 PDF 有 %1 页带数据口径但未做页面复核（连续失败或已到上限）：这些页的数字可能页面上看不到，不得当作事实")
                   .arg(r.skipped_stats);
  }
  return entries.join(QStringLiteral("\n\n"));
}

}  // namespace vm
