#pragma once
// A finished AI answer made ready and stored: the quick answer cut to its message, the
// report cleaned of code and marks after its profile intake, the message row written
// with what the answer says of the customer (product line, role, registration, contact
// name, the card's screenshot), and the report's product facts. Headless.
//
// `store_answer` is the completion's one pooled job: it takes DB_WRITE_LOCK once, around
// the intake and its commit, the message row and its commit, and the facts. The window
// shows the result when the job reports.
#include <QString>
#include <QVariant>
#include <optional>

#include "db/db.h"

namespace vm {

// The message line of a quick answer.
QString _clean_quick_mode_output(const QString& answer);
// Steps after the intake: stray JSON and code cut, heading and bold marks deleted, action
// notes, writing instructions and source lines removed.
QString _finish_report_text(const QString& text);
// The "{" that opens the object holding `"main_product"` at `key_pos`, or -1.
qsizetype json_object_start(const QString& text, qsizetype key_pos);
// Every object holding "main_product" removed, from its own "{" to its matching "}".
QString remove_profile_objects(const QString& text);
// The contact named in the answer ("核心人物", "姓名", "对接人"), or empty when the first
// such label names nobody real.
QString contact_name_from_answer(const QString& answer);

struct AnswerStoreInput {
  qint64 customer_id = 0;
  QString answer;        // after the self-check (a quick answer as it came)
  QString msg_to_save;   // a quick answer's cleaned line; the report road fills it itself
  QString reasoning;
  QString search_text;
  QString search_source;
  QString now;           // "%Y-%m-%d %H:%M"
  std::optional<double> duration;
  bool is_quick_mode = false;
  QString draft_img_path;  // the screenshot of the card run that built this customer, or empty
  // The message the answer follows: the customer's newest when it was asked for, or the
  // upload a card run stored (0: none). When it is gone at the store, the user deleted what
  // the answer answers: nothing is stored.
  qint64 follows = 0;
  // A research's report: the 公司全称 it was researched for. Another one at the store means
  // the user corrected the company meanwhile: nothing is stored.
  std::optional<QString> full_name;
};

struct AnswerStoreResult {
  QString msg_to_save;            // what was stored and is shown
  QVariant final_pl;              // the stored product line (null when the column is), "" without a row
  std::optional<qint64> new_msg_id;
  bool intake_marked = false;     // the intake wrote the card: refresh the window
  bool report = false;            // a profile report, not a chat reply
  bool whole = true;              // false: stopped or broken off, stored with its mark only
  QString store_error;            // the store failed: why, as the user is told it
  bool dropped = false;           // what it answers was deleted or renamed meanwhile: nothing was stored
  QString renamed_from;           // dropped for a changed 公司全称: the name it was written for
};

// The message row and the profile updates through the caller's connection, in one
// transaction; none of it remains on an error ("[AI生成落库失败] …", and `store_error`
// says why). An answer that did not reach its end updates nothing of the profile.
AnswerStoreResult _save_ai_finished_to_db(const AnswerStoreInput& in, const QString& msg_to_save);
// Report facts of a stored customer; never throws.
void _record_report_facts_safe(const QVariant& customer_id, const QString& answer);
// The whole job: intake (report road), cleaning, store, facts, under one hold of the lock.
// An answer that did not reach its end (its writer's end mark) is only cleaned and stored
// with that mark: no intake, no profile update, no facts. An answer of a customer
// deleted meanwhile, one whose `follows` message is gone, or one whose `full_name` is no
// longer the customer's, stores nothing.
AnswerStoreResult store_answer(const AnswerStoreInput& in);

// The customer's newest message id, 0 when it has none: what an answer follows when its
// writer starts. Reads; any thread.
qint64 newest_message_id(qint64 cid);

}  // namespace vm
