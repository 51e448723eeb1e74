/*
 * Stores recognised chat under an existing customer, in one of two tables.
 * `append_uploads_to_customer` writes the upload and its new lines as messages, `merge_chats`
 * writes them as customer events. Both look for the customer inside the transaction, pass every
 * chat through `deduplicate_chat` so that only new lines are kept, and commit all rows together or
 * none. The first record's data comes as an argument of its own, so both loops over the list start
 * at 1.
 */
#include "cards/chat_append.h"

#include <stdexcept>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/chat_history_dedupe.h"
#include "records/customer_record.h"
#include "transcript/chat_clean.h"
#include "transcript/chat_normalize.h"
#include "transcript/chat_sides.h"

namespace vm {

namespace {

const QString FRIEND_PHRASE = QStringLiteral("我通过了你的朋友验证请求");

// The index must be in range. The exception ends in the caller's catch, so one malformed record
// undoes the whole append.
const ojson& record_of(const Recognized& recognized, size_t i) {
  const ojson& rec = recognized[i].second;
  if (!rec.is_object()) throw std::invalid_argument("recognised record is not an object");
  return rec;
}

// A missing chat is handled as an empty one, and the callers skip an empty result.
QString record_chat(const ojson& rec) {
  auto it = rec.find("chat");
  return clean_chat_history(it == rec.end() ? QString() : safe_text(*it));
}

}  // namespace

QString archive_stamp() { return get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

// Keeps the order of first appearance and drops repeats: a merged record with path A and
// `all_images` [A, B] gives [A, B], not A twice. `img_path` counts only when the records name no
// path at all.
QStringList upload_image_paths(const Recognized& recognized, const QString& img_path) {
  QStringList paths;
  auto add = [&paths](const QString& p) {
    if (!p.isEmpty() && !paths.contains(p)) paths << p;
  };
  for (const auto& [path, rec] : recognized) {
    add(path);
    if (!rec.is_object()) continue;
    auto it = rec.find("all_images");
    if (it == rec.end() || !it->is_array()) continue;
    for (const ojson& p : *it)
      if (p.is_string()) add(QString::fromStdString(p.get<std::string>()));
  }
  if (paths.isEmpty() && !img_path.isEmpty()) paths << img_path;
  return paths;
}

// Paths a and b with the text "hi" give "[IMAGE]a[/IMAGE][IMAGE]b[/IMAGE]", a line break and "hi".
QString upload_message_content(const QStringList& paths, const QString& typed_text) {
  QString content;
  for (const QString& p : paths) content += QStringLiteral("[IMAGE]") + p + QStringLiteral("[/IMAGE]");
  if (!typed_text.isEmpty()) content += QLatin1Char('\n') + typed_text;
  return content;
}

std::pair<bool, bool> append_uploads_to_customer(qint64 customer_id, const Recognized& recognized,
                                                 const QString& img_path, const QString& chat,
                                                 QString& typed_text, QString* new_lines, qint64 events_from,
                                                 qint64* upload_id) {
  // Taken once, so the rows of one upload and `last_interaction` carry the same minute.
  const QString now = archive_stamp();
  const QString normalized = normalize_chat_roles(chat);
  // `typed_text` is emptied before the commit, so a copy is needed to give it back when a later
  // step throws.
  const QString typed_before = typed_text;
  QStringList fresh_lines;
  bool stored = false;
  qint64 upload = 0;
  {
    WriteTransaction tx(WriteTransaction::lock_only);
    try {
      const PooledConnectionPtr& conn = tx.open();
      DbCursor cur = conn->cursor();
      // A customer deleted while its screenshots were read gets nothing of them.
      if (!customer_row_exists(cur, customer_id))
        throw std::runtime_error("客户 id=" + std::to_string(customer_id) + " 已删除");
      const QString content = upload_message_content(upload_image_paths(recognized, img_path), typed_text);
      cur.execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'user', ?, ?)"),
                  {customer_id, content, now});
      // Read right after its own INSERT, since the next one would change it.
      upload = cur.lastrowid();
      typed_text.clear();
      if (!normalized.isEmpty()) {
        const QString fresh = deduplicate_chat(customer_id, normalized, events_from);
        // A fresh text containing the friend-acceptance phrase is left out whole: it reaches
        // neither the messages nor `new_lines`.
        if (!fresh.isEmpty() && !fresh.contains(FRIEND_PHRASE)) {
          cur.execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) "
                                     "VALUES (?, 'assistant', ?, ?)"),
                      {customer_id, fresh, now});
          fresh_lines << fresh;
        }
      }
      for (size_t i = 1; i < recognized.size(); ++i) {
        const QString extra = record_chat(record_of(recognized, i));
        if (extra.isEmpty()) continue;
        const QString fresh = deduplicate_chat(customer_id, extra, events_from);
        if (!fresh.isEmpty()) {
          cur.execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) "
                                     "VALUES (?, 'assistant', ?, ?)"),
                      {customer_id, fresh, now});
          fresh_lines << fresh;
        }
      }
      update_customer(cur, customer_id, {{QStringLiteral("last_interaction"), now}});
      tx.commit();
      stored = true;
    } catch (const std::exception& e) {
      tx.end();
      typed_text = typed_before;  // nothing was stored: the typed text is kept for another try
      fresh_lines.clear();
      log_line(QStringLiteral("[追加老客户失败] ") + error_text(e));
    }
  }
  // After a failure `new_lines` comes out empty, while `upload_id` keeps the value it had.
  if (new_lines) *new_lines = fresh_lines.join(QLatin1Char('\n'));
  if (upload_id && stored) *upload_id = upload;
  // The second value is drawn from the whole normalized chat, not from the fresh lines, so it can
  // be true when every line was already on record or when storing failed.
  return {stored, !customer_lines_only(normalized).isEmpty()};
}

// Returns the id of the first event row written. 0 means that no row was added, either because
// nothing was new or because the write failed.
qint64 merge_chats(qint64 customer_id, const ojson& info_0, const QString& now, const Recognized& recognized) {
  WriteTransaction tx(WriteTransaction::lock_only);
  qint64 first = 0;
  try {
    const PooledConnectionPtr& conn = tx.open();
    DbCursor cur = conn->cursor();
    if (!customer_row_exists(cur, customer_id))
      throw std::runtime_error("客户 id=" + std::to_string(customer_id) + " 已删除");
    auto store = [&](const ojson& rec) {
      if (!rec.is_object()) throw std::invalid_argument("recognised record is not an object");
      const QString chat = record_chat(rec);
      if (chat.isEmpty()) return;
      const QString fresh = deduplicate_chat(customer_id, chat);
      if (fresh.isEmpty()) return;
      cur.execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) "
                                 "VALUES (?, ?, ?, ?)"),
                  {customer_id, QStringLiteral("对话原文"), fresh, now});
      // Only the first insert sets it; later rows have ids of their own that are not returned.
      if (first == 0) first = cur.lastrowid();
    };
    // `info_0` stands in for `recognized[0]`, which is not read here. An empty list is fine: the
    // loop then does nothing.
    store(info_0);
    for (size_t i = 1; i < recognized.size(); ++i) store(recognized[i].second);
    update_customer(cur, customer_id, {{QStringLiteral("last_interaction"), now}});
    tx.commit();
  } catch (const std::exception& e) {
    tx.end();
    // An insert may have set the id before the failure, and that row does not exist now.
    first = 0;
    log_line(QStringLiteral("[合并客户数据失败] ") + error_text(e));
  }
  return first;
}

}  // namespace vm
