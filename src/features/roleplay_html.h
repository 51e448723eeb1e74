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

struct RoleplayCopy;
// The capsule's waiting look.
QString rp_tactic_waiting_sheet();
// The practice lobby: a title, the review-history pill and the three opponent cards;
// `copy` holds the real customer's texts (none: the stock texts).
QString rp_lobby_html(const RoleplayCopy* copy, const QString& pro_tag = {}, const QString& price_tag = {});

}  // namespace vm
