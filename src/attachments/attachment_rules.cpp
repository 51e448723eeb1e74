#include "attachments/attachment_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "documents/doc_text.h"
#include "documents/pdf_text.h"
#include "widgets/file_icon.h"

namespace vm {

QString decision_extension(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

bool is_image_extension(const QString& ext) {
  static const QStringList exts = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("bmp")};
  return exts.contains(ext);
}

bool is_document_extension(const QString& ext) {
  static const QStringList exts = {QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("txt"),
                                   QStringLiteral("xlsx"), QStringLiteral("xls")};
  return exts.contains(ext);
}

QString format_size(qint64 b) {
  if (b < 1024) return QString::number(b) + QStringLiteral(" B");
  const qint64 unit = b < 1048576 ? 1024 : 1048576;
  // Tenths of the unit, the exact quotient rounded half to even.
  qint64 tenths = b * 10 / unit;
  const qint64 rest = b * 10 % unit;
  if (rest * 2 > unit || (rest * 2 == unit && tenths % 2 == 1)) ++tenths;
  return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10) +
         (unit == 1024 ? QStringLiteral(" KB") : QStringLiteral(" MB"));
}

QString safe_upload_base_name(const QString& path) {
  QString name = path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
  static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
  for (QChar& c : name)
    if (c.category() == QChar::Other_Control || unsafe.contains(c)) c = QLatin1Char('_');
  return name;
}

QString stored_upload_name(const QString& picked_path, const QDateTime& now,
                           const std::function<bool(const QString&)>& taken) {
  const QString name = safe_upload_base_name(picked_path);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  QString stem = dot < 0 ? name : name.left(dot);
  const QString ext = dot < 0 ? QString() : QLatin1Char('.') + name.mid(dot + 1);
  const QString stamp = QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
  const auto candidate = [&](int n) {
    return stem + stamp + (n ? QLatin1Char('_') + QString::number(n) : QString()) + ext;
  };
  // A file name holds at most 255 bytes: a long stem gives way to the stamp and counter.
  const auto too_long = [&] { return candidate(9999).toUtf8().size() > 255; };
  while (!stem.isEmpty() && too_long()) stem = cp_left(stem, cp_len(stem) - 1);
  for (int n = 0;; ++n)
    if (!taken(candidate(n))) return candidate(n);
}

namespace {

// The length of the valid UTF-8 sequence at `p` (0 when it is not one).
int utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  int n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (end - p < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

}  // namespace

QString parse_txt(const QString& path) {
  try {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw std::runtime_error(f.errorString().toStdString());
    // Byte sequences that are not UTF-8 are dropped without notice.
    QByteArray valid;
    valid.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
      const int n = utf8_sequence(p, end);
      if (n) valid.append(reinterpret_cast<const char*>(p), n);
      p += n ? n : 1;
    }
    QString text = from_utf8(valid.constData(), valid.size());  // a byte-order mark stays
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[TXT解析崩溃] ") + error_text(e));
    return {};
  }
}

QString document_text(const QString& path, const QString& ext) {
  if (ext == QLatin1String("pdf")) return read_pdf_text(path);
  if (ext == QLatin1String("docx")) return read_word_text(path);
  if (ext == QLatin1String("txt")) return parse_txt(path);
  if (ext == QLatin1String("xlsx") || ext == QLatin1String("xls")) return read_excel_text(path);
  return {};
}

QString file_message_content(const QString& file_path, const QString& filename, const QString& size_str,
                             const QString& file_type, const QString& text_content, const QString& link_colour) {
  const QString abs = QDir::current().absoluteFilePath(QString(file_path).replace(QLatin1Char('\\'), QLatin1Char('/')));
  // The URL is percent-encoded, so no name can end the attribute or open a tag.
  const QString href = QString::fromUtf8(QUrl::fromLocalFile(abs).toEncoded(QUrl::FullyEncoded));
  const QString link = QStringLiteral("<a href=\"") + href + QStringLiteral("\" style=\"color:") +
                       escape_attr(link_colour) + QStringLiteral("; text-decoration:none;\">") + file_icon(filename) +
                       QLatin1Char(' ') + escape_html_no_br(filename) + QStringLiteral("</a>");
  const QString header = QStringLiteral("【上传文件 · ") + file_type + QStringLiteral("】") + link + QStringLiteral("  (") +
                         size_str + QLatin1Char(')');
  const QString body = cp_len(text_content) <= FILE_MESSAGE_MAX_CHARS
                           ? text_content
                           : cp_left(text_content, FILE_MESSAGE_MAX_CHARS) +
                                 QStringLiteral("\n\n...(文件过长，AI 仅读取前 20000 字进行核心解析)...");
  return header + QStringLiteral("\n\n") + body;
}

}  // namespace vm
