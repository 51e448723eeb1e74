/*
 * Keeps the assistant's conversations in ai_history and ai_messages and finds the thread or radar
 * item that belongs to a text. A question is stored first and yields the thread id, which the
 * caller hands back with the answer; if no thread could be opened, store_intel_answer opens one
 * and writes both rows. Writes run inside write_once and reads inside read_with. Message order
 * rests on the row id, not on the time text. Some readers turn database errors into an empty
 * result, while the others let them reach the caller.
 */
#include "intel_assistant/intel_threads.h"

#include <algorithm>
#include <exception>

#include "ai/ai_worker.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "intel/intel_detail.h"
#include "intel/intel_link_actions.h"

namespace vm {

namespace {

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
QString err_text(const std::exception& e) { return error_text(e); }

// The lease ends when this returns, so a body should fetch its rows and return plain values, not a
// cursor that still needs the connection.
template <class F>
auto read_with(F&& body) {
  ReadLease lease;
  return body(lease.conn());
}

// The newest row of `table` whose `column` is `value`, else whose `column` begins with its
// first 20 characters; 0 for none or on any error. Table and column are this file's own.
qint64 exact_else_prefix(const QString& table, const QString& column, const QString& value) {
  const QString head = QStringLiteral("SELECT id FROM ") + table + QStringLiteral(" WHERE ") + column;
  try {
    return read_with([&](PooledConnection& c) -> qint64 {
      // The exact match is tried first so that a full match wins over a newer row that merely
      // shares the beginning.
      auto row = c.execute(head + QStringLiteral(" = ? ORDER BY id DESC LIMIT 1"), {value}).fetchone();
      if (!row)
        row = c.execute(head + QStringLiteral(" LIKE ? ESCAPE '\\' ORDER BY id DESC LIMIT 1"), {intel_like_prefix(value)})
                  .fetchone();
      return row ? (*row)[0].toLongLong() : 0;
    });
  } catch (const std::exception&) {
    return 0;
  }
}

// Reads columns by position: id, role, content, created_at, thinking. Each SELECT passed through
// here must list them in that order.
std::vector<IntelMessage> messages_of(std::vector<DbRow> rows) {
  std::vector<IntelMessage> out;
  out.reserve(rows.size());
  for (const DbRow& r : rows)
    out.push_back(IntelMessage{r[0].toLongLong(), text_of(r[1]), text_of(r[2]), text_of(r[3]), text_of(r[4])});
  return out;
}

// An id of 0 counts as no thread, the same as an absent one.
bool empty_id(const std::optional<qint64>& id) { return !id || *id == 0; }

// Values are bound by position, with search_text before thinking. Questions and fixed replies pass
// empty strings for both.
const QString INSERT_MESSAGE = QStringLiteral(
    "INSERT INTO ai_messages (history_id, role, content, search_text, thinking, created_at) VALUES (?, ?, ?, ?, ?, ?)");

}  // namespace

// 20 characters stay whole; 21 become 20 plus "...", so a made title has at most 23.
QString intel_thread_title(const QString& question) {
  return cp_len(question) > 20 ? cp_left(question, 20) + QStringLiteral("...") : question;
}

IntelQuestionWrite store_intel_question(std::optional<qint64> history_id, const QString& text,
                                        const QString& now_str, bool latest_running) {
  IntelQuestionWrite out;
  out.history_id = empty_id(history_id) ? std::nullopt : history_id;
  // The new id waits here until the write has succeeded. On failure the caller then gets no id,
  // instead of one whose row was never kept.
  std::optional<qint64> opened;
  const bool ok = write_once(QStringLiteral("[智囊提问写库失败] "), [&](DbCursor& c) {
    if (!out.history_id) {
      opened = c.execute(QStringLiteral("INSERT INTO ai_history (title, created_at) VALUES (?, ?)"),
                         {intel_thread_title(text), now_str})
                   .lastrowid();
    } else {
      // The newest question is the only one compared, so repeating an older question is stored as
      // a new row.
      const auto last = c.execute(QStringLiteral("SELECT id, content FROM ai_messages WHERE history_id = ? AND "
                                                 "role = 'user' ORDER BY id DESC LIMIT 1"),
                                  {*out.history_id})
                            .fetchone();
      if (last && text_of((*last)[1]) == text) {
        // No question follows `last`, so this finds the newest reply to it, if there is one.
        const auto answer = c.execute(QStringLiteral("SELECT content FROM ai_messages WHERE history_id = ? AND "
                                                     "role = 'assistant' AND id > ? ORDER BY id DESC LIMIT 1"),
                                      {*out.history_id, (*last)[0]})
                                .fetchone();
        // Say question 10 is asked again. With a whole answer in row 11 it is a duplicate; with no
        // answer and nothing running, it is not, yet nothing is written and row 10 serves again;
        // with a stopped answer in row 11, the code goes on and inserts a new question below it.
        out.is_duplicate = latest_running || (answer && answer_end(text_of((*answer)[0])) == AnswerEnd::Whole);
        if (out.is_duplicate || !answer) return;  // a repeat, or the unanswered question asked again
      }
    }
    const qint64 hid = opened ? *opened : *out.history_id;
    c.execute(INSERT_MESSAGE, {hid, QStringLiteral("user"), text, QString(), QString(), now_str});
  });
  // A new thread exists only once its first question is stored with it.
  if (ok && opened) out.history_id = opened;
  return out;
}

// Writes the message row alone; the thread's time and the pruning are left to store_intel_answer.
bool store_intel_reply(qint64 history_id, const QString& content, const QString& now_str) {
  return write_once(QStringLiteral("[智囊静态回覆写库失败] "), [&](DbCursor& c) {
    c.execute(INSERT_MESSAGE, {history_id, QStringLiteral("assistant"), content, QString(), QString(), now_str});
  });
}

IntelAnswerStored store_intel_answer(const IntelAnswerWrite& in) {
  IntelAnswerStored out;
  out.history_id = empty_id(in.history_id) ? -1 : *in.history_id;
  // Kept apart from out.history_id so that a failed write still reports the id held before, or -1.
  qint64 hid = out.history_id;
  const bool ok = write_once(QStringLiteral("[AI智囊存库异常] "), [&](DbCursor& c) {
    // Without a thread the question has no row either, so both are written here and the answer
    // does not stand alone.
    if (empty_id(in.history_id)) {
      hid = c.execute(QStringLiteral("INSERT INTO ai_history (title, created_at) VALUES (?, ?)"),
                      {intel_thread_title(in.query), in.now_str})
                .lastrowid();
      c.execute(INSERT_MESSAGE, {hid, QStringLiteral("user"), in.query, QString(), QString(), in.now_str});
    } else if (c.execute(QStringLiteral("UPDATE ai_history SET created_at = ? WHERE id = ?"), {in.now_str, hid})
                   .rowcount() == 0) {
      out.gone = true;
      return;
    }
    c.execute(INSERT_MESSAGE,
              {hid, QStringLiteral("assistant"), in.answer, in.search_text, in.reasoning, in.now_str});
    // The thread just written stays, however old its id: it counts among the 100.
    c.execute(QStringLiteral("DELETE FROM ai_history WHERE COALESCE(is_pinned, 0) = 0 AND id != ? AND id NOT IN "
                             "(SELECT id FROM ai_history WHERE COALESCE(is_pinned, 0) = 0 AND id != ? "
                             "ORDER BY id DESC LIMIT 99)"),
              {hid, hid});
    // Must follow the thread deletion, since it finds leftover messages by their missing thread.
    c.execute(QStringLiteral("DELETE FROM ai_messages WHERE history_id NOT IN (SELECT id FROM ai_history)"));
  });
  // Checked before `ok`, because the early return raises no error and could otherwise pass for a
  // stored answer.
  if (out.gone) {
    log_line(QStringLiteral("[AI智囊存库] 提问所在的对话已删除，这条回答不再保存"));
  } else if (ok) {
    out.ok = true;
    out.opened = empty_id(in.history_id);
    out.history_id = hid;
  }
  return out;
}

// Descending order with a limit picks the newest rows; ascending order would pick the oldest. The
// reversal then puts the newest last, where intel_conversation_html looks for it.
std::vector<IntelMessage> read_intel_page(qint64 history_id, int limit) {
  std::vector<IntelMessage> rows = read_with([&](PooledConnection& c) {
    return messages_of(c.execute(QStringLiteral("SELECT id, role, content, created_at, thinking FROM ai_messages "
                                                "WHERE history_id = ? ORDER BY id DESC LIMIT ?"),
                                 {history_id, limit})
                           .fetchall());
  });
  std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<IntelMessage> read_intel_thread(qint64 history_id) {
  return read_with([&](PooledConnection& c) {
    return messages_of(c.execute(QStringLiteral("SELECT id, role, content, created_at, thinking FROM ai_messages "
                                                "WHERE history_id = ? ORDER BY id ASC"),
                                 {history_id})
                           .fetchall());
  });
}

QString read_intel_title(qint64 history_id) {
  return read_with([&](PooledConnection& c) {
    const auto row = c.execute(QStringLiteral("SELECT title FROM ai_history WHERE id = ?"), {history_id}).fetchone();
    return row ? text_of((*row)[0]) : QString();
  });
}

// Seven rows are read so that six remain when the newest is the question just stored. With such a
// question, 7 rows become 6; without one, `from` is 1 and the oldest row is skipped. A content of
// 600 characters is sent as 500 plus "...".
QList<std::pair<QString, QString>> read_intel_turns(qint64 history_id) {
  std::vector<DbRow> rows = read_with([&](PooledConnection& c) {
    return c.execute(QStringLiteral("SELECT role, content FROM ai_messages WHERE history_id = ? ORDER BY id DESC LIMIT 7"),
                     {history_id})
        .fetchall();
  });
  std::reverse(rows.begin(), rows.end());
  if (!rows.empty() && text_of(rows.back()[0]) == QLatin1String("user")) rows.pop_back();
  const size_t from = rows.size() > 6 ? rows.size() - 6 : 0;
  QList<std::pair<QString, QString>> out;
  for (size_t i = from; i < rows.size(); ++i) {
    const QString content = text_of(rows[i][1]);
    out.append({text_of(rows[i][0]), cp_len(content) > 500 ? cp_left(content, 500) + QStringLiteral("...") : content});
  }
  return out;
}

// No row gives nullopt, while a row with NULL content gives an empty string, so a caller can tell
// them apart.
std::optional<QString> read_intel_message(qint64 msg_id) {
  return read_with([&](PooledConnection& c) -> std::optional<QString> {
    const auto row = c.execute(QStringLiteral("SELECT content FROM ai_messages WHERE id = ?"), {msg_id}).fetchone();
    if (!row) return std::nullopt;
    return text_of((*row)[0]);
  });
}

// The limit covers pinned and unpinned together: with 5 pinned threads, at most 35 others are
// listed. group_intel_history keeps this order inside its groups.
std::vector<IntelHistoryRow> read_intel_history() {
  return read_with([](PooledConnection& c) {
    std::vector<IntelHistoryRow> out;
    // Threads stamped in the same minute keep the order they were made in, newest first.
    for (const DbRow& r : c.execute(QStringLiteral("SELECT id, title, is_pinned, created_at FROM ai_history "
                                                   "ORDER BY is_pinned DESC, created_at DESC, id DESC LIMIT 40"))
                              .fetchall())
      out.push_back(IntelHistoryRow{r[0].toLongLong(), text_of(r[1]), r[2].toLongLong() != 0, text_of(r[3])});
    return out;
  });
}

QString intel_headline(qint64 intel_id) {
  try {
    const QString content = read_with([&](PooledConnection& c) {
      const auto row = c.execute(QStringLiteral("SELECT content FROM daily_intel WHERE id = ?"), {intel_id}).fetchone();
      return row ? text_of((*row)[0]) : QString();
    });
    // The inner strip removes leading blank lines so that the first section holds text; the outer
    // one trims what is left at that line's end.
    return py_strip(py_strip(content).section(QLatin1Char('\n'), 0, 0));
  } catch (const std::exception&) {
    return {};
  }
}

qint64 find_history_for_intel(qint64 intel_id) {
  const QString headline = intel_headline(intel_id);
  // An empty headline stops here, since an empty prefix could match any title.
  if (headline.isEmpty()) return 0;
  return exact_else_prefix(QStringLiteral("ai_history"), QStringLiteral("title"), headline);
}

qint64 find_intel_by_text(const QString& text) {
  return exact_else_prefix(QStringLiteral("daily_intel"), QStringLiteral("content"), text);
}

// A missing row gives the same result as an error, but without a log line.
std::pair<bool, QString> read_intel_pin_and_title(qint64 history_id) {
  try {
    return read_with([&](PooledConnection& c) {
      const auto row =
          c.execute(QStringLiteral("SELECT is_pinned, title FROM ai_history WHERE id = ?"), {history_id}).fetchone();
      if (!row) return std::make_pair(false, QString());
      return std::make_pair((*row)[0].toLongLong() != 0, text_of((*row)[1]));
    });
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[查历史记录失败] ") + err_text(e));
    return {false, QString()};
  }
}

// Stores the title as given, without the 20-character cut. find_history_for_intel searches by
// title, so a renamed thread is found for its radar item only while the new title still matches
// the headline.
bool rename_intel_thread(qint64 history_id, const QString& title) {
  return write_once(QStringLiteral("[操作历史记录落库失败] "), [&](DbCursor& c) {
    c.execute(QStringLiteral("UPDATE ai_history SET title = ? WHERE id = ?"), {title, history_id});
  });
}

// Beyond its place in the list, a pinned thread is exempt from the pruning in store_intel_answer.
bool set_intel_thread_pinned(qint64 history_id, bool pinned) {
  return write_once(QStringLiteral("[操作历史记录落库失败] "), [&](DbCursor& c) {
    c.execute(QStringLiteral("UPDATE ai_history SET is_pinned = ? WHERE id = ?"), {pinned ? 1 : 0, history_id});
  });
}

// Both deletes share one write, so a thread and its messages go together. An answer still on its
// way then finds no thread row to update and is dropped by store_intel_answer.
bool delete_intel_thread(qint64 history_id) {
  return write_once(QStringLiteral("[操作历史记录落库失败] "), [&](DbCursor& c) {
    c.execute(QStringLiteral("DELETE FROM ai_history WHERE id = ?"), {history_id});
    c.execute(QStringLiteral("DELETE FROM ai_messages WHERE history_id = ?"), {history_id});
  });
}

}  // namespace vm
