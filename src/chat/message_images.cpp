/*
 * Turns the image markers of a stored message into paths, and the paths into a strip of thumbnail
 * tiles with the remaining text below. One marker pattern serves both the path list and the text
 * part, so what counts as an image is cut from the text as well. Each path is made absolute and
 * checked against the working folder before its header is read; the thumbnail cache is told the
 * result of that check.
 */
#include "chat/message_images.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "chat/thumb_cache.h"
#include "core/html_escape.h"
#include "core/text.h"

namespace vm {
namespace {

const QRegularExpression& marker_re() {
  // The lazy group keeps neighbouring markers apart: "[IMAGE]a[/IMAGE][IMAGE]b[/IMAGE]" gives a
  // and b, not one long path. The dot also matches line breaks, so a marker split over lines still
  // counts.
  static const QRegularExpression re = uregex(QStringLiteral("\\[IMAGE\\](.*?)\\[/IMAGE\\]"),
                                              QRegularExpression::DotMatchesEverythingOption);
  return re;
}

const QString ROW_OPEN = QStringLiteral(
    "<div style=\"display:flex;gap:6px;flex-wrap:wrap;justify-content:flex-end;margin-bottom:6px;\">");
const QString SQUARE_STYLE = QStringLiteral("width:120px;height:120px;object-fit:cover;");
const QString TALL_STYLE =
    QStringLiteral("width:120px;height:auto;max-height:200px;object-fit:contain;background:#fff;");
const QString VEIL_OPEN = QStringLiteral(
    "<div style=\"position:absolute;inset:0;background:rgba(0,0,0,.45);color:#fff;font-size:14px;"
    "font-weight:bold;display:flex;align-items:center;justify-content:center;\">+");
const QString MISSING_TILE = QStringLiteral(
    "<div style=\"width:120px;height:120px;border-radius:8px;background:#eee;color:#999;font-size:12px;"
    "display:flex;align-items:center;justify-content:center;\">图片丢失</div>");

// The click logs a line such as "__VM__view_img__12|0", message id and image index. Both are
// numbers, so nothing in the script string needs escaping.
QString image_tile(qint64 msg_id, int index, const QString& b64, bool tall, int more) {
  QString out = QStringLiteral("<div style=\"position:relative;width:120px;\"><img src=\"data:image/jpeg;base64,") +
                b64 + QStringLiteral("\" loading=\"lazy\" title=\"点击查看原图\" style=\"") +
                (tall ? TALL_STYLE : SQUARE_STYLE) +
                QStringLiteral("border-radius:8px;display:block;cursor:pointer;\" onclick=\"console.log('__VM__view_img__") +
                QString::number(msg_id) + QLatin1Char('|') + QString::number(index) + QStringLiteral("')\"/>");
  if (more > 0) out += VEIL_OPEN + QString::number(more) + QStringLiteral("</div>");
  return out + QStringLiteral("</div>");
}

}  // namespace

QStringList message_image_paths(const QString& content) {
  QStringList out;
  auto it = marker_re().globalMatch(content);
  while (it.hasNext()) {
    const QString path = py_strip(it.next().captured(1));
    // Dropping empty markers shifts the indexes: with an empty marker before a.png, a.png has
    // index 0. Tiles and clicks must both count in this list.
    if (!path.isEmpty()) out << path;
  }
  return out;
}

QString message_text_part(const QString& content) {
  QString text = content;
  return py_strip(text.remove(marker_re()));
}

QString image_cache_key(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool is_readable_chat_image(const QString& abs_path) {
  if (abs_path.isEmpty()) return false;
  const QString root = QDir::current().canonicalPath();
  const QFileInfo info(abs_path);
  // The canonical path has links and ".." resolved, so a link inside the folder that points
  // outside is refused; it is empty for a file that does not exist. The added slash keeps a
  // sibling such as /work2 from passing as /work.
  const QString real = info.canonicalFilePath();
  if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + QLatin1Char('/'))) return false;
  // The real file itself must be a regular one: a FIFO or device would block the reader.
  return QFileInfo(real).isFile();
}

double image_aspect_ratio(const QString& abs_path) {
  try {
    QImageReader reader(abs_path);
    const QSize size = reader.size();
    if (!size.isValid()) return 1.0;
    // A 1000 x 1800 screenshot gives 1.8, just enough for the tall tile.
    return static_cast<double>(size.height()) / std::max(size.width(), 1);
  } catch (const std::exception&) {
    return 1.0;
  }
}

QString _build_image_content_html(qint64 msg_id, const QString& content, ThumbCache& thumbs) {
  try {
    const QStringList images = message_image_paths(content);
    if (images.isEmpty()) return escape_plain(content);
    const QString text = message_text_part(content);
    QString row = ROW_OPEN;
    const int shown = std::min<int>(MAX_IMAGE_TILES, static_cast<int>(images.size()));
    for (int i = 0; i < shown; ++i) {
      const QString abs = image_cache_key(images[i]);
      const bool readable = is_readable_chat_image(abs);
      const double ratio = readable ? image_aspect_ratio(abs) : 1.0;
      const QString b64 = thumbs.thumb(abs, readable);
      if (b64.isEmpty()) {
        row += MISSING_TILE;
        // The loop index still advances, so the tiles after a missing one keep the index their
        // click needs.
        continue;
      }
      // With five images the third tile has i = 2 and shows "+2"; with exactly three there is no
      // veil.
      const int more = (i == MAX_IMAGE_TILES - 1 && images.size() > MAX_IMAGE_TILES)
                           ? static_cast<int>(images.size()) - MAX_IMAGE_TILES
                           : 0;
      row += image_tile(msg_id, i, b64, ratio >= TALL_IMAGE_RATIO, more);
    }
    row += QStringLiteral("</div>");
    return row + (text.isEmpty() ? QString() : escape_plain(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[图片内容渲染失败] %s\n", e.what());
    // On a failure the bubble still shows the whole content, markers included, as escaped text.
    return escape_plain(content);
  }
}

}  // namespace vm
