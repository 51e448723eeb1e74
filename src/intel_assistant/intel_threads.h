#pragma once
// The intel assistant's conversations in the database: one `ai_history` row per thread,
// one `ai_messages` row per question or answer. Every writer takes DB_WRITE_LOCK for one
// transaction on the calling thread's connection; readers take no lock. Headless.
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace vm {

// The thread's title made from the question that opens it: the question itself up to 20
// characters, else its first 20 followed by "...".
QString intel_thread_title(const QString& question);

struct IntelQuestionWrite {
  std::optional<qint64> history_id;  // none: storing a new thread failed
  bool is_duplicate = false;         // the thread's latest question again: nothing written
};
// Stores a question in the thread (none or 0: a new thread titled from it). The thread's
// latest question asked again is a repeat, and nothing is written, while it is answered
// (a whole answer follows it) or still being answered (`latest_running`). Asked again
// after its try failed or timed out before any answer, it stands on its own row again,
// and nothing is written either; after an answer that was stopped or cut, it is stored
// anew below that answer. Logs its own failure; never throws.
IntelQuestionWrite store_intel_question(std::optional<qint64> history_id, const QString& text,
                                        const QString& now_str, bool latest_running = false);
// An answer row written beside the question without a model call. Logs its own failure.
bool store_intel_reply(qint64 history_id, const QString& content, const QString& now_str);

struct IntelAnswerWrite {
  std::optional<qint64> history_id;  // the question's thread; none or 0: opened from `query`
  QString query;
  QString answer;
  QString reasoning;
  QString search_text;
  QString now_str;
};
struct IntelAnswerStored {
  qint64 history_id = -1;  // the thread stored into; on failure the one held before, or -1
  bool ok = false;
  bool opened = false;  // the answer opened its thread
  bool gone = false;    // its thread was deleted meanwhile: nothing written
};
// Stores the answer, moves the thread's time forward and prunes the unpinned threads to
// the 100 newest, never the one just written, with the messages left without a thread.
// The answer of a thread deleted meanwhile is dropped with a log line. Logs its own
// failure; never throws.
IntelAnswerStored store_intel_answer(const IntelAnswerWrite& in);

struct IntelMessage {
  qint64 id = 0;
  QString role;
  QString content;
  QString created_at;
  QString thinking;
};
// The newest `limit` messages of a thread, oldest first.
std::vector<IntelMessage> read_intel_page(qint64 history_id, int limit = 30);
// Every message of a thread, oldest first.
std::vector<IntelMessage> read_intel_thread(qint64 history_id);
// The stored title, "" when the row or its title is missing.
QString read_intel_title(qint64 history_id);
// The earlier turns sent with a question: of the 7 newest rows, oldest first, without a
// trailing question, the 6 newest; each content cut to 500 characters (+ "...").
QList<std::pair<QString, QString>> read_intel_turns(qint64 history_id);
// One message's content, none when there is no such row.
std::optional<QString> read_intel_message(qint64 msg_id);

struct IntelHistoryRow {
  qint64 id = 0;
  QString title;
  bool pinned = false;
  QString created_at;
};
// The list's 40 threads, pinned first, newest first. Throws DbError.
std::vector<IntelHistoryRow> read_intel_history();

// The first non-blank line of a radar item's text, "" when it cannot be read.
QString intel_headline(qint64 intel_id);
// The newest thread titled with the item's headline, else with its first 20 characters
// as a prefix; 0 for none or on any error.
qint64 find_history_for_intel(qint64 intel_id);
// The radar item whose content is `text`, else the newest that begins with its first 20
// characters; 0 for none or on any error.
qint64 find_intel_by_text(const QString& text);

// The thread menu. The read logs "[查历史记录失败] " and gives (false, "") on error;
// the writes log "[操作历史记录落库失败] " and return false on error.
std::pair<bool, QString> read_intel_pin_and_title(qint64 history_id);
bool rename_intel_thread(qint64 history_id, const QString& title);
bool set_intel_thread_pinned(qint64 history_id, bool pinned);
bool delete_intel_thread(qint64 history_id);

}  // namespace vm
