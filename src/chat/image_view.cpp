/*
 * Answers a click on a chat picture: the message is read again from the database, one image path
 * is taken from its content, and the preview opens it. Both click handlers end in the same check,
 * so a path that is empty or not readable gives the warning box. A payload that does not parse, or
 * for the index handler a deleted message, ends silently.
 */
#include "chat/image_view.h"

#include <QRegularExpression>
#include <optional>

#include "chat/action_dispatcher.h"
#include "chat/action_ops.h"
#include "chat/answer_ops.h"
#include "chat/message_images.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// The content of the message, none without a row.
std::optional<QString> message_content(qint64 id) {
  ReadLease lease;
  std::optional<DbRow> row;
  {
    // The inner block destroys the cursor before the lease is ended; the row outlives both.
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT content FROM messages WHERE id = ?"), {id});
    row = c.fetchone();
  }
  lease.end();
  if (!row) return std::nullopt;
  // A row with NULL content gives an empty string, so the callers can tell it from a missing row.
  return (*row)[0].isNull() ? QString() : (*row)[0].toString();
}

}  // namespace

void ImageView::open_or_warn(const QString& path) {
  if (!path.isEmpty() && is_readable_chat_image(image_cache_key(path))) {
    act_.preview_image(path);
    return;
  }
  ops_.warning(QStringLiteral("提示"), QStringLiteral("图片文件已丢失或格式错误"));
}

void ImageView::_action_view_image_index(const QString& payload) {
  const qsizetype bar = payload.indexOf(QLatin1Char('|'));
  if (bar < 0) return;
  const auto id = read_int_payload(payload.left(bar));
  const auto index = read_int_payload(payload.mid(bar + 1));
  if (!id || !index) return;
  const std::optional<QString> content = message_content(*id);
  if (!content) return;
  const QStringList paths = message_image_paths(*content);
  // For "12|3" on a message with three images the index is past the end: the empty path leads to
  // the warning.
  open_or_warn(*index >= 0 && *index < paths.size() ? paths[*index] : QString());
}

// No page sends it.
void ImageView::_action_view_image(const QString& payload) {
  const auto id = read_int_payload(payload);
  if (!id) return;
  const std::optional<QString> content = message_content(*id);
  QString path;
  if (content && content->contains(QStringLiteral("[IMAGE]"))) {
    static const QRegularExpression marker = uregex(QStringLiteral("\\[IMAGE\\](.*?)\\[/IMAGE\\]"));
    if (const auto m = marker.match(*content); m.hasMatch()) path = m.captured(1);
  }
  open_or_warn(path);
}

}  // namespace vm
