#pragma once
// The pictures inside a stored message: its image markers "[IMAGE]path[/IMAGE]", the
// list of images they name, the text around them and the strip of thumbnails that
// stands for them in a user bubble.
#include <QString>
#include <QStringList>

namespace vm {

class ThumbCache;

// The paths of the message's markers in order, each stripped, the empty ones dropped.
// An image's index (the one a `view_img` click carries) is its place in this list.
QStringList message_image_paths(const QString& content);
// The content without any marker (empty ones too), stripped.
QString message_text_part(const QString& content);

// The absolute form of a marker's path (relative to the current folder), the key of the
// thumbnail cache.
QString image_cache_key(const QString& path);
// Whether the chat page may read the file: a regular file (no pipe, device or folder)
// whose real path lies inside the working folder. Markers can be typed by the user.
bool is_readable_chat_image(const QString& abs_path);
// Height over max(width, 1) from the file's header alone; 1.0 when it cannot be read.
double image_aspect_ratio(const QString& abs_path);
// A ratio from this on draws the uncropped tall tile (long chat screenshots).
inline constexpr double TALL_IMAGE_RATIO = 1.8;
// Images after this many get no tile.
inline constexpr int MAX_IMAGE_TILES = 3;

// The bubble body of a user message with markers: up to three tiles, the third veiled
// "+N" when there are more images, then the escaped text part. Without any image, the
// whole content escaped. Thumbnails come from (and new ones go into) `thumbs`.
QString _build_image_content_html(qint64 msg_id, const QString& content, ThumbCache& thumbs);

}  // namespace vm
