#pragma once
// The model requests of a practice match, built from copies of the match state: the
// opening line, the AI customer's reply, a second cast member cutting in, and the coach.
#include <QString>
#include <QStringList>
#include <vector>

#include "core/config_store.h"

namespace vm {

struct RpLine {
  QString who;  // "销售" or a cast role
  QString text;
  bool operator==(const RpLine&) const = default;
};

extern const QString RP_CUSTOMER_RULES;
extern const QString RP_JUDGE_RULES;
// The placeholder of an empty customer answer.
extern const QString RP_EMPTY_REPLY;

// The last `n` lines, each "who：text", joined by line breaks.
QString rp_meeting_record(const std::vector<RpLine>& transcript, int n = 20);

ojson rp_opening_messages(const QString& sys_base, const QString& speaker);

struct CustomerPromptInput {
  QString sys_base;
  QString speaker;
  QStringList cast_on;
  bool switched = false;
  QString search_context;
  QString record;  // the meeting record
  // The cue of a played card, for this call only; empty for a plain line.
  QString tactic_cue;
};
ojson rp_customer_messages(const CustomerPromptInput& in);
ojson rp_interjection_messages(const QString& sys_base, const QString& member, const QString& speaker,
                               const QString& reply, const QString& record);
ojson rp_judge_messages(const QString& text, const QString& reply);

}  // namespace vm
