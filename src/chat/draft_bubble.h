#pragma once
// The draft user bubble: the screenshots of a new card (three thumbnails at most, a
// "+N" tile for the rest) and the text sent with them, added at the end of the chat page
// by a script. It lives only in the page.
#include <QString>
#include <QStringList>
#include <functional>

namespace vm {

class PageSink;

// A thumbnail's Base64 JPEG, or empty when the image can't be read.
using ThumbMaker = std::function<QString(const QString& path)>;

// The bubble's markup, or empty when no image tile can be made.
QString draft_user_bubble_html(const QStringList& img_paths, const QString& text, const ThumbMaker& thumb);
// The script that puts that markup into the page in place of an older draft bubble.
QString draft_user_bubble_script(const QString& markup);

// Builds the bubble (thumbnails by make_thumb_b64 at 160 pixels unless `thumb` is given)
// and hands it to the page. Never throws.
void _append_draft_user_bubble(PageSink& page, const QStringList& img_paths, const QString& text = {},
                               const ThumbMaker& thumb = {});

}  // namespace vm
