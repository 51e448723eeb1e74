/*
 * Reads a PDF's text layer through poppler, and judges or tidies page texts. The reader goes page
 * by page, keeping a code point count for the text cap and a tally of broken pages for the damage
 * note, and throws when the document as a whole cannot be used; parse_pdf turns that into a
 * failure text. Poppler's own messages reach the thrown reasons through a thread-local pointer set
 * for the length of one read.
 */
#include "documents/pdf_text.h"

#include <poppler-qt6.h>

#include <QDebug>
#include <QRegularExpression>
#include <exception>
#include <memory>
#include <mutex>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "documents/doc_text.h"

namespace vm {

namespace {

// A number with thousands separators: any decimal digit, the ASCII comma only.
const QRegularExpression& STAT_COMMA_RE() {
  // 1,234,567 is one match and 12,34 is none, since each comma needs three digits after it.
  static const QRegularExpression re = uregex(QStringLiteral("\\d{1,3}(?:,\\d{3})+"));
  return re;
}

// Control characters of a text layer; tab, line feed and carriage return stay.
const QRegularExpression& PDF_CTRL_RE() {
  static const QRegularExpression re = uregex(QStringLiteral("[\\x{00}-\\x{08}\\x{0b}\\x{0c}\\x{0e}-\\x{1f}\\x{7f}]"));
  return re;
}

const QString PDF_FAILED = QStringLiteral("【PDF解析失败】文件可能已损坏或加密：");

// Poppler reports its errors through one process-wide function, on the thread that meets
// them: a reading thread collects its own, other callers keep the library's debug output.
thread_local QString* t_poppler_error = nullptr;

void poppler_error(const QString& message, const QVariant&) {
  if (t_poppler_error) {
    *t_poppler_error = message;
  } else {
    qDebug() << message;
  }
}

// The last error poppler reported while it lives, for the failure text.
class PopplerErrors {
 public:
  PopplerErrors() {
    static std::once_flag installed;
    std::call_once(installed, [] { Poppler::setDebugErrorFunction(poppler_error, QVariant()); });
    // The thread's pointer aims into this object, so it must stay in place and be destroyed on the
    // thread that made it; the handler itself is installed once and remains.
    t_poppler_error = &last_;
  }
  ~PopplerErrors() { t_poppler_error = nullptr; }
  QString with_last(const QString& what) const {
    return last_.isEmpty() ? what : what + QStringLiteral("（") + last_ + QStringLiteral("）");
  }

 private:
  QString last_;
};

// Punctuation, spaces, kana and ideographs outside the basic block do not count as good.
bool good_char(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

QString read_pdf_text(const QString& path, const DocumentCaps& caps) {
  // Made before the load, so that what poppler reports while opening is caught too.
  PopplerErrors errors;
  const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
  if (!doc) throw DocumentError(errors.with_last(QStringLiteral("打不开，不是 PDF 或文件已损坏")));
  if (doc->isLocked()) throw DocumentError(errors.with_last(QStringLiteral("文件已加密，需要密码")));
  const int pages = doc->numPages();
  if (pages <= 0) throw DocumentError(errors.with_last(PDF_NO_PAGES));
  QString out;
  std::int64_t chars = 0;
  bool kept = false;
  bool cut = false;
  int broken = 0, first_broken = 0;  // pages that would not open
  for (int i = 0; i < pages && !cut; ++i) {
    if (i >= caps.pdf_max_pages) {
      log_line(QStringLiteral("[PDF解析截断] 页数超过 %1 页上限，后面的页未读").arg(caps.pdf_max_pages));
      break;
    }
    QString text;
    try {
      const std::unique_ptr<Poppler::Page> page = doc->page(i);
      // Thrown into the handler below, so a null page is logged and tallied like one that threw.
      if (!page) throw DocumentError(errors.with_last(QStringLiteral("第 %1 页打不开").arg(i + 1)));
      text = page->text(QRectF());
    } catch (const std::exception& e) {
      const auto* d = dynamic_cast<const DocumentError*>(&e);
      log_line(QStringLiteral("[PDF单页解析失败] 跳过该页: ") + (d ? d->message() : error_text(e)));
      if (broken++ == 0) first_broken = i + 1;
      continue;
    }
    if (text.isEmpty()) continue;
    // The joining line feed takes one place: with a limit of 10 and 8 characters kept, room is 1,
    // and a page of 5 is cut to its first character.
    const std::int64_t room = caps.text_max_chars - chars - (kept ? 1 : 0);
    const qsizetype length = cp_len(text);
    if (length > room) {
      text = cp_left(text, qsizetype(std::max<std::int64_t>(room, 0)));
      cut = true;
    }
    if (kept) out += QLatin1Char('\n');
    out += text;
    chars += (kept ? 1 : 0) + cp_len(text);
    kept = true;
    if (cut) log_line(QStringLiteral("[PDF解析截断] 文字超过 %1 字上限，后面的内容未读").arg(caps.text_max_chars));
  }
  // Pages left out by a cap are not damage: only broken ones bring the note, where pages is the
  // count the file claims.
  if (broken == 0) return out;
  return with_damage_note(
      QStringLiteral("文件写着共 %1 页，其中 %2 页打不开（从第 %3 页起）").arg(pages).arg(broken).arg(first_broken), out);
}

QString parse_pdf(const QString& path, const DocumentCaps& caps) {
  try {
    return read_pdf_text(path, caps);
  } catch (const DocumentError& e) {
    log_line(QStringLiteral("[PDF整体解析崩溃] ") + e.message());
    return PDF_FAILED + e.message();
  } catch (const std::exception& e) {
    const QString message = error_text(e);
    log_line(QStringLiteral("[PDF整体解析崩溃] ") + message);
    return PDF_FAILED + message;
  }
}

bool _pdf_text_ok(const QString& t, int min_chars, double min_ratio) {
  qsizetype length = 0;
  qsizetype good = 0;
  // Counted in code points, so a surrogate pair is one character. With the defaults, 120
  // characters need 36 good ones.
  for (const char32_t c : t.toUcs4()) {
    ++length;
    if (good_char(c)) ++good;
  }
  if (length < min_chars) return false;
  return double(good) >= double(length) * min_ratio;
}

bool _pdf_page_has_stats(const QString& t) {
  QRegularExpressionMatchIterator it = STAT_COMMA_RE().globalMatch(t);
  int found = 0;
  // Two matches settle it, so the rest of the page is not searched.
  while (it.hasNext() && found < 2) {
    it.next();
    ++found;
  }
  return found >= 2;
}

QString _clean_pdf_text(const QString& t) {
  static const QRegularExpression blanks(QStringLiteral("[ \\t\\x{a0}]+"));
  static const QRegularExpression feeds(QStringLiteral("\\n{3,}"));
  QString s = t;
  // Controls go first: one sitting between line feeds or spaces would split a run that the next
  // two replacements are to shorten.
  s.remove(PDF_CTRL_RE());
  s.replace(blanks, QStringLiteral(" "));
  s.replace(feeds, QStringLiteral("\n\n"));
  return py_strip(s);
}

}  // namespace vm
