/*
 * Collects the cleaned lines of a customer's stored chat into a set, then drops the longer new
 * lines whose cleaned form is in it. Both sides go through `_chat_line_clean_form`, so a line
 * pasted again under another timestamp still matches.
 */
#include "records/chat_history_dedupe.h"

#include <QSet>
#include <QStringList>

#include "db/db.h"
#include "db/db_pool.h"
#include "core/text.h"

namespace vm {

QString _chat_line_clean_form(const QString& line) {
  // Date and time must both be there: "2024-03-09 10:30 您好" becomes "您好", while a line with a date
  // alone keeps it.
  static const QRegularExpression stamp = uregex(QStringLiteral("^\\d{2,4}[-/]\\d{1,2}[-/]\\d{1,2}") + WS +
                                                 QStringLiteral("*\\d{1,2}:\\d{2}") + WS + QStringLiteral("*"));
  QString s = py_strip(line);
  s.remove(stamp);
  return py_strip(s);
}

QString deduplicate_chat(qint64 customer_id, const QString& new_chat_text, qint64 events_from) {
  if (new_chat_text.isEmpty()) return {};
  QSet<QString> history;
  {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->cursor();
    auto take = [&history](const std::vector<DbRow>& rows) {
      for (const DbRow& row : rows) {
        const QString content = row[0].toString();
        if (content.isEmpty()) continue;
        for (const QString& piece : content.split(QLatin1Char('\n'))) {
          const QString clean = _chat_line_clean_form(piece);
          if (!clean.isEmpty()) history.insert(clean);
        }
      }
    };
    cur.execute(QStringLiteral("SELECT content FROM messages WHERE customer_id = ? ORDER BY id DESC LIMIT 10"),
                {customer_id});
    take(cur.fetchall());
    // A card's transcript is kept as a timeline event, not as a message.
    cur.execute(QStringLiteral("SELECT content FROM customer_events WHERE customer_id = ? AND event_type = '对话原文' "
                               "AND (? = 0 OR id < ?)"),
                {customer_id, events_from, events_from});
    take(cur.fetchall());
  }
  QStringList kept;
  for (const QString& piece : py_strip(new_chat_text).split(QLatin1Char('\n'))) {
    const QString line = py_strip(piece);
    if (line.isEmpty()) continue;
    const QString clean = _chat_line_clean_form(line);
    // The cleaned form is measured, so "好的" counts 2 even behind a timestamp and stays, as does a
    // line that is nothing but a timestamp. What is kept is `line`, timestamp included. The set
    // does not grow here, so a line not on record that occurs twice in the new text stays twice.
    if (cp_len(clean) < 5 || !history.contains(clean)) kept << line;
  }
  return kept.join(QLatin1Char('\n'));
}

}  // namespace vm
