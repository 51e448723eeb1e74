#include "core/upload_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include "core/log.h"

namespace vm {

QString uploads_folder() {
  const QString abs = QDir::current().absoluteFilePath(QStringLiteral("data/uploads"));
  const QString canonical = QFileInfo(abs).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(abs) : canonical;
}

namespace {

// The canonical path of an existing regular file inside `folder`, else empty.
QString canonical_upload(const QString& path, const QString& folder) {
  if (path.isEmpty()) return {};
  const QFileInfo info(QDir::current().absoluteFilePath(path));
  if (!info.isFile()) return {};
  const QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty() || !canonical.startsWith(folder + QLatin1Char('/'))) return {};
  return canonical;
}

bool remove_inside(const QString& path, const QString& folder) {
  const QString canonical = canonical_upload(path, folder);
  return !canonical.isEmpty() && QFile::remove(canonical);
}

}  // namespace

bool is_inside_uploads(const QString& path) { return !canonical_upload(path, uploads_folder()).isEmpty(); }

bool remove_upload_file(const QString& path) { return remove_inside(path, uploads_folder()); }

int remove_upload_with_slices(const QString& path) {
  if (path.isEmpty()) return 0;
  const QString folder = uploads_folder();
  const QString abs = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  int count = remove_inside(abs, folder) ? 1 : 0;
  // The slices are looked for also when the image itself is gone already.
  const QString suffix = QFileInfo(abs).suffix();
  const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
  const QString base = ext.isEmpty() ? abs : abs.left(abs.size() - ext.size());
  for (int i = 0; i < 12; ++i) {
    if (remove_inside(base + QStringLiteral("_slice_") + QString::number(i) + ext, folder)) ++count;
  }
  return count;
}

int _discard_files(const QStringList& paths) {
  int count = 0;
  for (const QString& path : paths) count += remove_upload_with_slices(path);
  if (count > 0) log_line(QStringLiteral("[图片清理] 已删除 ") + QString::number(count) + QStringLiteral(" 张未入库的图片"));
  return count;
}

// ---------------------------------------------------------------- references in texts

namespace {

const QString kMarkerOpen = QStringLiteral("[IMAGE]");
const QString kLinkScheme = QStringLiteral("file:///");

// Where each marker stands in the text, with the path it holds.
QList<QRegularExpressionMatch> marker_matches(const QString& text) {
  QList<QRegularExpressionMatch> out;
  if (!text.contains(kMarkerOpen)) return out;
  static const QRegularExpression marker(QStringLiteral("\\[IMAGE\\](.*?)\\[/IMAGE\\]"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  for (auto it = marker.globalMatch(text); it.hasNext();) out << it.next();
  return out;
}

// Calls `take(start, end, local_path)` for each file link of the text.
template <typename Take>
void for_each_link(const QString& text, Take take) {
  for (qsizetype at = text.indexOf(kLinkScheme); at >= 0; at = text.indexOf(kLinkScheme, at + 1)) {
    const qsizetype start = at + kLinkScheme.size();
    if (start >= text.size()) break;
    const qsizetype quote = text.indexOf(QLatin1Char('"'), start);
    const qsizetype end = quote < 0 ? text.size() : quote;
    // The upload writes a percent-encoded file URL; the URL reading decodes the escapes
    // and keeps the path's own leading "/".
    const QString local = QUrl(text.mid(at, end - at)).toLocalFile();
    if (!local.isEmpty()) take(at, end, local);
  }
}

// Characters that end a path written bare in a text.
bool ends_path(QChar c) {
  static const QString enders = QStringLiteral("\"'<>()[]|*?，。；（）「」【】、");
  return c.isSpace() || enders.contains(c);
}

// Calls `take(path)` for each run of path characters that holds "uploads" and a
// separator, in one pass over the text.
template <typename Take>
void for_each_bare_path(const QString& text, Take take) {
  static const QLatin1String word("uploads");
  qsizetype done = 0;  // the end of the last run read
  for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
       at = text.indexOf(word, at + word.size(), Qt::CaseInsensitive)) {
    const qsizetype sep = at + word.size();
    if (at < done || sep >= text.size() || (text[sep] != QLatin1Char('/') && text[sep] != QLatin1Char('\\'))) continue;
    qsizetype start = at;
    while (start > done && !ends_path(text[start - 1])) --start;
    qsizetype end = sep + 1;
    while (end < text.size() && !ends_path(text[end])) ++end;
    done = end;
    if (end > sep + 1) take(text.mid(start, end - start));
  }
}

}  // namespace

QStringList image_marker_paths(const QString& text) {
  QStringList out;
  for (const QRegularExpressionMatch& m : marker_matches(text)) out << m.captured(1);
  return out;
}

QStringList file_link_paths(const QString& text) {
  QStringList out;
  for_each_link(text, [&out](qsizetype, qsizetype, const QString& local) { out << local; });
  return out;
}

QStringList upload_references(const QString& text) {
  QStringList out;
  if (text.isEmpty()) return out;
  // Markers and links are read whole (their paths may hold blanks); the bare scan reads
  // what is left around them.
  QString rest = text;
  for (const QRegularExpressionMatch& m : marker_matches(text)) {
    out << m.captured(1);
    rest.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), QLatin1Char('\n')));
  }
  for_each_link(text, [&](qsizetype start, qsizetype end, const QString& local) {
    out << local;
    rest.replace(start, end - start, QString(end - start, QLatin1Char('\n')));
  });
  if (!rest.contains(QLatin1String("uploads"), Qt::CaseInsensitive)) return out;
  static const QRegularExpression drive(QStringLiteral("[A-Za-z]:[\\\\/]"));
  for_each_bare_path(rest, [&](QString path) {
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return;  // a link cut short
    // A path that follows other text without a blank ("见C:\…", "截图：data/uploads/…")
    // starts at its drive, else at its working-folder part.
    const qsizetype at = path.indexOf(drive);
    if (at > 0) {
      path = path.mid(at);
    } else if (at < 0 && !path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('\\'))) {
      static const QRegularExpression relative(QStringLiteral("data[\\\\/]uploads[\\\\/]"),
                                               QRegularExpression::CaseInsensitiveOption);
      const qsizetype rel = path.indexOf(relative);
      if (rel > 0) path = path.mid(rel);
    }
    while (!path.isEmpty() && QStringLiteral(".,;:!").contains(path.back())) path.chop(1);
    if (!upload_name_of(path).isEmpty()) out << path;
  });
  return out;
}

QString upload_name_of(const QString& path) {
  qsizetype at = -1;
  for (const QLatin1String sep : {QLatin1String("uploads/"), QLatin1String("uploads\\")})
    at = std::max(at, path.lastIndexOf(sep, -1, Qt::CaseInsensitive));
  if (at < 0) return {};
  QString name = path.mid(at + 8);
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return name;
}

}  // namespace vm
