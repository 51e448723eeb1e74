#pragma once
// An article the salesperson pasted, cut by the AI into intel items: the extraction
// prompt, the parse of the answer's blocks and the JSON form in which the items travel
// to the preview and on to the save. Headless: the parse runs in a pooled job.
#include <QDate>
#include <QList>
#include <QString>

#include "core/config_store.h"

namespace vm {

// One item cut from a pasted article; every field is a text.
struct ManualIntelItem {
  QString content;         // the one-sentence summary
  QString detail_content;  // "📰…" sections, else the summary
  QString tags;            // category|sub-term|dimension
  QString pub_date_str;    // as the model wrote it, "未知" when missing
  QString geo_str;         // "不限" when missing
  QString src_str;         // "外部投喂" when missing
  bool operator==(const ManualIntelItem&) const = default;
};

// The characters of the article that go into the prompt.
inline constexpr int MANUAL_INTEL_TEXT_LIMIT = 10000;

// The extraction prompt's one text. `project_mode`: the home-market strategy line, else
// the going-abroad one.
QString manual_intel_prompt(const QString& text, const QString& today, const QString& current_ex,
                            const QString& current_ind, bool project_mode);

// The items of the answer's "==="-separated blocks, in the answer's order; blocks
// without a usable summary are left out. No cap on the number.
QList<ManualIntelItem> parse_manual_intel_answer(const QString& answer);

// An array of objects with the six keys in field order, non-ASCII written as it is.
QString manual_items_to_json(const QList<ManualIntelItem>& items);

// The publication date of a pasted item: the first eight digits of the text read as
// year, month and day; `today_date` when the text is empty, "未知", has fewer than eight
// digits or no valid date in them.
QDate _parse_date(const QString& pub_date_str, const QDate& today_date);

}  // namespace vm
