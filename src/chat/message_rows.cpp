/*
 * Draws the rows of a conversation as HTML, choosing the form by role and, for uploaded files, by
 * how the content begins. Rows go through the row cache, which is handed the drawing as a
 * callback. For a whole list, the thumbnails that rows not yet held will need are made in one
 * batch first, then the rows are drawn in order.
 */
#include "chat/message_rows.h"

#include "chat/message_images.h"
#include "chat/msg_html_cache.h"
#include "chat/reply_render.h"
#include "chat/review_summary_html.h"
#include "chat/thumb_cache.h"
#include "core/html_escape.h"
#include "core/markdown.h"
#include "core/themes.h"

namespace vm {
namespace {

// Only the presence of both tags is tested, not their order or a path between them; content
// without a usable image is still drawn as plain escaped text by the image builder.
bool has_markers(const QString& content) {
  return !content.isEmpty() && content.contains(QLatin1String("[IMAGE]")) &&
         content.contains(QLatin1String("[/IMAGE]"));
}

// The page reports a click by logging, for example, "__VM__copy__12". The id and label go in
// unescaped, so they must be plain numbers and fixed texts.
QString action_button(const char* action, const QString& id, const QString& label) {
  return QStringLiteral("<button class='msg-action-btn' onclick=\"console.log('__VM__") + QLatin1String(action) +
         QStringLiteral("__") + id + QStringLiteral("')\">") + label + QStringLiteral("</button>");
}

QString draw(const ChatMessage& m, ThumbCache& thumbs) {
  if (m.role == QLatin1String("system")) return _render_system_msg(m.content);
  if (m.role == QLatin1String("user")) return _render_user_msg(m.id, m.content, m.created_at, thumbs);
  // Tested after the user role, so a user's line that begins with the same words stays a user
  // bubble.
  if (m.content.startsWith(QStringLiteral("【上传文件 · "))) return _render_file_msg(m.id, m.content, m.created_at);
  return _render_ai_msg(
      AiMessage{m.id, m.content, m.thinking, m.search_text, m.search_source, m.created_at, m.thinking_time});
}

}  // namespace

QString _render_system_msg(const QString& content) {
  const Theme& t = T();
  QString body = escape_plain(content);
  // A practice review: its head lines as they are, its report as the review box draws it.
  const qsizetype cut = content.indexOf(QLatin1String("\n\n"));
  // Without a blank line after the head there is no report to split off, and the body stays the
  // whole content escaped.
  if (content.startsWith(RP_REVIEW_POST_HEAD) && cut > 0)
    body = escape_plain(content.left(cut)) + replay_summary_to_html(content.mid(cut + 2));
  // All four values are filled in by one arg call, in a single pass: a "%1" inside the message
  // text is left as it is. Chained calls would replace it.
  return QStringLiteral("<div class='row ai'><div style='display:inline-block;background:%1;color:%2;padding:12px;"
                        "border-radius:8px;font-size:13px;border-left:3px solid %3;max-width:80%;"
                        "margin-top:10px;'>📝 %4</div></div>")
      .arg(t[QStringLiteral("bg_left")], t[QStringLiteral("text_gray")], t[QStringLiteral("primary")], body);
}

QString _render_file_msg(qint64 msg_id, const QString& content, const QString& created) {
  // The first blank line ends the header; later ones stay in the text. Without one, everything is
  // header and the text part is empty.
  const qsizetype cut = content.indexOf(QLatin1String("\n\n"));
  const QString header = cut < 0 ? content : content.left(cut);
  const QString text = cut < 0 ? QString() : content.mid(cut + 2);
  return QStringLiteral("<div class='row ai' id='msg-") + QString::number(msg_id) +
         QStringLiteral("'><div class=\"bubble ai\"><div style=\"font-weight:600; margin-bottom:10px;\">") +
         sanitize_html(header) + QStringLiteral("</div><div>") + escape_plain(text) +
         QStringLiteral("</div></div><div class=\"meta\">") + escape_plain(created) + QStringLiteral(" · AI</div></div>");
}

QString _render_user_msg(qint64 msg_id, const QString& content, const QString& created, ThumbCache& thumbs) {
  const QString id = QString::number(msg_id);
  const QString body = has_markers(content) ? _build_image_content_html(msg_id, content, thumbs) : escape_plain(content);
  return QStringLiteral("<div class='row user'><div class='bubble user'>") + body +
         QStringLiteral("</div><div class='msg-actions user-actions'>") +
         action_button("copy", id, QStringLiteral("📋 复制")) + action_button("edit_user", id, QStringLiteral("✏️ 编辑")) +
         action_button("delete_user", id, QStringLiteral("🗑 删除")) + QStringLiteral("</div><div class='meta'>") +
         escape_plain(created) + QStringLiteral("</div></div>");
}

QString _render_message(const ChatMessage& msg, MsgHtmlCache& rows, ThumbCache& thumbs) {
  // The callback holds references to the message and the thumbnail cache, so it is good only
  // during this call.
  return rows.render(msg, [&] { return draw(msg, thumbs); });
}

QStringList render_message_rows(const QList<ChatMessage>& messages, MsgHtmlCache& rows, ThumbCache& thumbs) {
  QStringList wanted;
  for (const ChatMessage& m : messages) {
    // Rows the cache already holds need no thumbnails, so their files are not even looked at.
    if (m.role != QLatin1String("user") || !has_markers(m.content) || rows.holds(m)) continue;
    const QStringList images = message_image_paths(m.content);
    // The same limit as the strip's tiles: a message with five images asks for its first three.
    for (qsizetype i = 0; i < images.size() && i < MAX_IMAGE_TILES; ++i) {
      const QString abs = image_cache_key(images[i]);
      if (is_readable_chat_image(abs)) wanted << abs;
    }
  }
  // The destructor hands the premade thumbnails back to be dropped once the rows are drawn, also
  // when drawing throws. It must therefore be declared before the loop and live until the function
  // returns. With nothing wanted, no batch is started.
  struct DropLeftovers {
    ThumbCache& thumbs;
    QStringList made;
    ~DropLeftovers() { thumbs.drop_premade(made); }
  } leftovers{thumbs, wanted.isEmpty() ? QStringList() : thumbs.premake(wanted)};
  QStringList out;
  out.reserve(messages.size());
  for (const ChatMessage& m : messages) out << _render_message(m, rows, thumbs);
  return out;
}

}  // namespace vm
