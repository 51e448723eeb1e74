/*
 * Turns Word and spreadsheet files into plain text. Each format has a reader that lets its reasons
 * out as exceptions and a wrapper that turns them into a log line and a failure text. The readers
 * feed paragraphs or rows into a line collector, which counts code points against
 * caps.text_max_chars; its false travels back through the callback and stops the reading. Text
 * gathered before a text or row cap stands, while a DocumentCapError gives up the whole file.
 */
#include "documents/doc_text.h"

#include <QStringList>
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "documents/docx_reader.h"
#include "documents/utf8_text.h"
#include "documents/xlsx_reader.h"

namespace vm {

namespace {

QString what_of(const std::exception& e) {
  if (const auto* d = dynamic_cast<const DocumentError*>(&e)) return d->message();
  return error_text(e);
}

// Lines joined by "\n" up to a number of characters; what passes the limit is cut off.
class LineText {
 public:
  explicit LineText(std::int64_t max_chars) : max_(max_chars) {}
  // False once the limit is reached: the line was cut and nothing more is taken.
  bool add(const QString& line) {
    // The line feed counts as a character. With a limit of 10 and 8 already held, a line of 5 has
    // room for 10 - 8 - 1 = 1, so one feed and one character go in.
    const std::int64_t sep = any_ ? 1 : 0;
    const qsizetype length = cp_len(line);
    if (chars_ + sep + length > max_) {
      const std::int64_t room = max_ - chars_ - sep;
      if (room > 0) {
        if (sep) text_ += QLatin1Char('\n');
        text_ += cp_left(line, qsizetype(room));
        chars_ = max_;
        any_ = true;
      }
      return false;
    }
    if (sep) text_ += QLatin1Char('\n');
    text_ += line;
    chars_ += sep + length;
    // Set for an empty line too, so the line after it still gets its separator.
    any_ = true;
    return true;
  }
  QString take() { return std::move(text_); }

 private:
  QString text_;
  std::int64_t chars_ = 0;
  std::int64_t max_;
  bool any_ = false;
};

// The same for UTF-8 lines, turned into text once at the end.
class Utf8LineText {
 public:
  // Room for the largest text at once (untouched memory costs nothing): regrowing a
  // large buffer line by line costs more than the lines.
  explicit Utf8LineText(std::int64_t max_chars) : max_(max_chars) {
    // Three bytes hold any character up to U+FFFF: the default limit of 2000000 reserves 6000000
    // bytes. The clamp keeps a negative limit from becoming a huge size and stops the reservation
    // at 12 MiB; past that the string grows by itself.
    text_.reserve(std::size_t(std::clamp<std::int64_t>(max_chars, 0, std::int64_t(1) << 22) * 3));
  }
  bool add(std::string_view line) {
    const std::int64_t sep = any_ ? 1 : 0;
    const std::int64_t length = utf8_code_points(line);
    if (chars_ + sep + length > max_) {
      std::int64_t room = max_ - chars_ - sep;
      if (room > 0) {
        std::size_t end = 0;
        // room counts lead bytes, and once it reaches 0 the loop still takes continuation bytes,
        // so no character is split: with room 1, "公司" ends at byte 3, after 公.
        while (end < line.size() && (room > 0 || (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)) {
          if ((static_cast<unsigned char>(line[end]) & 0xC0) != 0x80) --room;
          ++end;
        }
        if (sep) text_ += '\n';
        text_.append(line.substr(0, end));
        chars_ = max_;
        any_ = true;
      }
      return false;
    }
    if (sep) text_ += '\n';
    text_.append(line);
    chars_ += sep + length;
    any_ = true;
    return true;
  }
  QString take() const { return utf8_text(text_); }

 private:
  std::string text_;
  std::int64_t chars_ = 0;
  std::int64_t max_;
  bool any_ = false;
};

// A paragraph of white space only (any Unicode white space), read from its UTF-8.
bool blank_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto u = static_cast<unsigned char>(s[i]);
    char32_t c = u;
    std::size_t width = 1;
    if (u >= 0xF0) {
      return false;  // no white space lies outside the BMP
    } else if (u >= 0xE0 && i + 2 < s.size()) {
      // The ideographic space, E3 80 80, gives 0x3000 here.
      c = char32_t(u & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | char32_t(s[i + 2] & 0x3F);
      width = 3;
    } else if (u >= 0xC0 && i + 1 < s.size()) {
      c = char32_t(u & 0x1F) << 6 | char32_t(s[i + 1] & 0x3F);
      width = 2;
    }
    if (!is_py_space(c)) return false;
    i += width;
  }
  return true;
}

}  // namespace

QString with_damage_note(const QString& damage, const QString& text) {
  if (damage.isEmpty()) return text;
  const QString note = DOCUMENT_DAMAGED + damage;
  return text.isEmpty() ? note : note + QLatin1Char('\n') + text;
}

QString read_word_text(const QString& path, const DocumentCaps& caps) {
  Utf8LineText out(caps.text_max_chars);
  read_docx_paragraphs_utf8(
      path,
      [&](std::string_view paragraph) {
        // True without adding: a blank paragraph is skipped and the reading goes on.
        if (blank_utf8(paragraph)) return true;
        if (out.add(paragraph)) return true;
        log_line(QStringLiteral("[Word解析截断] 文字超过 %1 字上限，后面的内容未读").arg(caps.text_max_chars));
        return false;
      },
      caps);
  return out.take();
}

QString parse_docx(const QString& path, const DocumentCaps& caps) {
  try {
    return read_word_text(path, caps);
  } catch (const std::exception& e) {
    const QString message = what_of(e);
    log_line(QStringLiteral("[Word解析崩溃] ") + message);
    return QStringLiteral("【Word解析失败】文件可能已损坏或加密：") + message;
  }
}

QString read_excel_text(const QString& path, const DocumentCaps& caps) {
  XlsxWorkbook book(path, caps);
  LineText out(caps.text_max_chars);
  bool stop = false;
  bool told = false;  // one line of ours for the first cap met
  auto cap = [&](const QString& line) {
    if (!told) log_line(line);
    told = true;
  };
  std::int64_t rows = 0;
  const QString sep = QStringLiteral(" | ");
  QString line;
  QStringList damage;  // the sheets that broke, and where
  for (int i = 0; i < int(book.sheets().size()) && !stop; ++i) {
    // Declared outside the try so the handler can name the place: after row 7 the note says row 8,
    // and a sheet that fails before its first row says row 1.
    std::int64_t last = 0;  // the sheet's last row read
    if (!out.add(QStringLiteral("【工作表：") + book.sheets()[std::size_t(i)].title + QStringLiteral("】"))) {
      cap(QStringLiteral("[Excel解析截断] 文字超过 %1 字上限，后面的内容未读").arg(caps.text_max_chars));
      break;
    }
    try {
      book.read_rows(
          i,
          [&](const XlsxRow& row) {
            last = row.number;
            // Counted over all sheets together and before the blank test, so rows without text use
            // up the cap as well.
            if (++rows > caps.excel_max_rows) {
              cap(QStringLiteral("[Excel解析截断] 超过 %1 行上限，后面的行未读").arg(caps.excel_max_rows));
              stop = true;
              return false;
            }
            if (row.cut) cap(QStringLiteral("[Excel解析截断] 有行超过 %1 列上限，多出的列未读").arg(caps.excel_max_columns));
            line.clear();
            bool any = false;
            for (std::size_t c = 0; c < row.cells.size(); ++c) {
              if (c) line += sep;
              // Separators alone make the line non-empty, so a row counts as filled only when a
              // cell itself made it longer: cells "", "a", "" give " | a | ", while three empty
              // cells are dropped.
              const qsizetype had = line.size();
              xlsx_append_cell_text(line, row.cells[c]);
              any = any || line.size() != had;
            }
            if (!any) return true;
            if (out.add(line)) return true;
            cap(QStringLiteral("[Excel解析截断] 文字超过 %1 字上限，后面的内容未读").arg(caps.text_max_chars));
            stop = true;
            return false;
          });
    } catch (const DocumentCapError&) {
      // A DocumentCapError is also a std::exception, so it must be caught first; taken as one
      // sheet's damage, it would let the next sheets go on reading the archive.
      throw;
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[Excel单表解析失败] 跳过该表: ") + what_of(e));
      // Rows already added from this sheet stay in the text.
      damage << QStringLiteral("工作表“%1”第 %2 行起读不出：").arg(book.sheets()[std::size_t(i)].title).arg(last + 1) +
                    what_of(e);
    }
  }
  return with_damage_note(damage.join(QStringLiteral("；")), out.take());
}

QString parse_excel(const QString& path, const DocumentCaps& caps) {
  try {
    return read_excel_text(path, caps);
  } catch (const std::exception& e) {
    const QString message = what_of(e);
    log_line(QStringLiteral("[Excel整体解析崩溃] ") + message);
    return QStringLiteral("【Excel解析失败】文件可能已损坏或加密：") + message;
  }
}

}  // namespace vm
