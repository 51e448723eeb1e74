#pragma once
// A practice match's review as HTML: each "###" heading a block of its own, prose in
// paragraphs, numbered lines on rows of their own, every text escaped. The review dialog
// shows it, and the customer's chat the review posted to the customer.
#include <QString>

namespace vm {

// How the review posted into a customer's chat (a system message) begins.
inline const QString RP_REVIEW_POST_HEAD = QStringLiteral("【🎭 模拟对抗复盘战报】");

QString replay_summary_to_html(const QString& summary);

}  // namespace vm
