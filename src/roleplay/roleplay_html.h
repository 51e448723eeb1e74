#pragma once
// The practice page's fragments in the current theme: the match header, the salesperson's
// line, the customer's opening and replies with the coach line. Every outside text is
// escaped; line breaks show as line breaks.
#include <QString>

namespace vm {

QString rp_title_bubble(const QString& title);
QString rp_brief_bubble(const QString& role_desc, const QString& title, const QString& industry);
QString rp_user_bubble(const QString& text);
QString rp_opening_bubble(const QString& speaker, const QString& line);
// `coach` is the verdict already cleaned of its markers; empty: no coach line.
QString rp_reply_bubble(const QString& speaker, const QString& answer, const QString& coach);

// A notice of the match, not anybody's line: a call that failed and what the user can do.
QString rp_failure_bubble(const QString& text);

// The capsule's waiting (also cooling down) and lit looks.
QString rp_tactic_waiting_sheet();
QString rp_tactic_lit_sheet();
// The salesperson's played card: the first 150 characters of its content.
QString rp_card_bubble(const QString& content);

}  // namespace vm
