#pragma once
// The intel assistant's page bodies, headless: HTML from stored rows and the theme T.
// Questions, reasoning lines and titles are escaped; every answer passes md_to_html and
// its whitelist before the title blocks and the buttons are added.
#include <QString>
#include <vector>

#include "intel_assistant/intel_threads.h"

namespace vm {

// The answer's section titles, in the order they are styled.
const QStringList& intel_section_titles();
// Every section title of `html` as one coloured title block: headings, bold titles and
// bare titles in turn; a title inside a block made before is not made a block again.
QString apply_intel_title_blocks(const QString& html);

// The conversation page of a stored thread (its newest 30 messages): question bubbles,
// reasoning folds, answers with title blocks, and the copy and save buttons under the
// newest message when it is an answer.
QString intel_conversation_html(const std::vector<IntelMessage>& rows);
// The replay of a whole thread opened from the list: no buttons, no live elements.
QString intel_replay_html(const std::vector<IntelMessage>& rows);
// The question's bubble, and the waiting page: the bubble and the live thinking block.
QString intel_question_bubble(const QString& text);
QString intel_waiting_body(const QString& text);
// The page of a question whose search or answer failed: the bubble and the failure.
QString intel_failed_body(const QString& question, const QString& error);
// The answer alone, when the page could not be built.
QString intel_answer_only_body(const QString& answer);
// One radar item full width (`detail_html` is the item's own escaped page).
QString intel_library_body(const QString& detail_html);
// The fixed reply stored without a model call: Markdown around the caller's raw text, for
// the thread's store, whose pages pass it through md_to_html and its whitelist. It is
// no HTML: its own type keeps it from a page's HTML as it is.
struct IntelReplyMarkdown {
  QString markdown;
};
IntelReplyMarkdown intel_prewritten_reply_markdown(const QString& text);

// The list's day groups.
struct IntelListGroup {
  QString name;  // "置顶", "今天", "昨天", "更早"
  std::vector<IntelHistoryRow> rows;
};
// An empty title reads "未命名对话". `today` and `yesterday` are "yyyy-MM-dd".
std::vector<IntelListGroup> group_intel_history(std::vector<IntelHistoryRow> rows, const QString& today,
                                                const QString& yesterday);

}  // namespace vm
