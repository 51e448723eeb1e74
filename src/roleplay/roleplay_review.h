#pragma once
// After a practice match, headless: the customer's sticking point and the card that
// answers it (a radar item of the practised customer when there is one), and the review
// of the whole match (prompt, title, score, the stored report, the posting to a real
// customer and the trim of old reviews). Its rendering is the chat's (review_summary_html).
#include <QString>
#include <memory>
#include <optional>

#include "ai/ai_http.h"

namespace vm {

// --- pain detection
QString rp_pain_prompt(const QString& reply);
// "雷达：" and the first 12 characters of the content without brackets, then "...".
QString rp_radar_card(const QString& content);
// The newest radar item pushed to the customer in the visible window for the show (its
// cluster or its name) and the industry; empty when there is none.
QString rp_radar_tactic_content(qint64 customer_id, const QString& exhibition, const QString& industry);

struct PainJob {
  quint64 match = 0;
  QString reply;
  std::optional<qint64> customer;  // the target, else the window's customer
  QString exhibition, industry;
  std::shared_ptr<CancelToken> cancel;
};
struct PainResult {
  quint64 match = 0;
  bool ok = false;  // false: the detection failed, the capsule stays
  QString pain;
  QString card;
  QString content;  // empty: no radar item found
};
PainResult run_pain_detection(const PainJob& job);

// --- review
QString rp_review_prompt(const QString& chat_text);
// The transcript of a match's stored turns ("销售: …" / "客户/裁判: …"); throws on a
// database error.
std::vector<std::pair<QString, QString>> read_roleplay_turns(qint64 session_id);
QString rp_review_transcript(const std::vector<std::pair<QString, QString>>& turns);
struct ReviewSplit {
  QString title;
  QString body;
};
ReviewSplit rp_split_review(const QString& answer);
// The last score after "打分：", else after a "| 分:" mark; none without one.
std::optional<int> rp_review_score(const QString& transcript);
// The one write of a review: the session row, the post and lesson line for a real
// customer, and the trim to the 30 newest unstarred sessions with their turns. False,
// with nothing written, when the session is gone (deleted with its customer or from the
// history meanwhile); a session whose customer is gone keeps the review without the post.
bool store_roleplay_review(qint64 session_id, const ReviewSplit& review, std::optional<int> score, const QString& now);

struct ReviewJob {
  qint64 session_id = 0;
  QString chat_text;
  QString now;
  std::shared_ptr<CancelToken> cancel;
};
// What a review came to: stored, or why not. A model that gave no review (a failure, a
// cut answer, an empty one) or a store that failed leaves the match unreviewed: nothing
// reaches the session row, the customer's chat or history summary. A cancel leaves the
// reason empty.
struct ReviewOutcome {
  bool stored = false;
  QString failure;
  bool session_gone = false;  // the practice was deleted meanwhile (with its customer, or from the history)
};
ReviewOutcome run_roleplay_review(const ReviewJob& job);

}  // namespace vm
