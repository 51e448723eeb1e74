#pragma once
// The background work of a practice match, headless: the AI customer's opening line and
// one practice turn (web search, the customer's reply, a cast member cutting in, the
// coach), each over a copy of the match state it needs, and the two rows a match stores.
// A failed call of the vendor is handed back as a failure, never as the customer's line.
// The results go back to the practice controller, which applies them to the match they
// belong to.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "roleplay/roleplay_prompts.h"

namespace vm {

// The gateway's options of a practice call; the rest keep their defaults.
DsCallOptions rp_call_options(int max_tokens, double temperature, double timeout, const QString& tier,
                              const CancelToken* cancel);

// The match row; its id (throws on a database error).
qint64 insert_roleplay_session(std::optional<qint64> customer_id, const QString& mode, const QString& now);
// One stored turn of a match (throws on a database error).
void insert_roleplay_message(qint64 session_id, const QString& role, const QString& content, const QString& now);

struct OpeningJob {
  quint64 match = 0;
  QString sys_base;
  QString speaker = QStringLiteral("老板");
  std::optional<qint64> session_id;
  QString now;  // the match's start, the stored row's time
  std::shared_ptr<CancelToken> cancel;
};
struct OpeningResult {
  quint64 match = 0;
  bool ok = false;  // false: nothing to show
  QString line;
  QString failure;  // the vendor's failure, told as one; nothing was stored
};
OpeningResult run_roleplay_opening(const OpeningJob& job);

struct TurnJob {
  quint64 match = 0;
  quint64 turn = 0;  // the controller's number of this line
  QString text;
  QString now;
  QString target_tier = QStringLiteral("simple");
  bool need_web_search = false;
  QString sys_base;
  QString speaker = QStringLiteral("老板");
  QStringList cast_on;
  std::vector<std::pair<QString, int>> patience;  // in cast order
  bool switched = false;
  std::vector<RpLine> transcript;  // the newest lines, the sales line last
  std::optional<qint64> session_id;
  QString tactic_cue;  // a played card's cue for the customer call
  std::shared_ptr<CancelToken> cancel;
};
struct TurnResult {
  quint64 match = 0;
  quint64 turn = 0;
  // The vendor's failure instead of a reply: nothing of the turn was stored or scored.
  QString failure;
  bool has_reply = false;  // the reply and an interjection go into the match state
  bool render = false;     // and onto the page
  QString speaker;
  QString reply;
  QString judge;
  QString inter_member;  // empty: nobody cut in
  QString inter_text;
};
TurnResult run_roleplay_turn(const TurnJob& job);

}  // namespace vm
