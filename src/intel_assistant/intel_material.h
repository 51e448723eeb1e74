#pragma once
// Filing an intel assistant's answer as one block of the sales-material library,
// headless: the labels (by the AI's "产品线|维度" answer or by keyword rules), the block and
// its place under the current exhibition.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"

namespace vm {

struct IntelLabels {
  QString product_line;
  QString dimension;
  bool operator==(const IntelLabels&) const = default;
};

// The keyword rules of the quick save.
IntelLabels intel_keyword_labels(const QString& text);

// The tagging request's one message, offering `product_lines` (empty: "未分类").
ojson intel_tag_messages(const QString& answer, const QStringList& product_lines);
// None: the answer is refused (empty, or a failure mark in it). Without "|": "待判断"
// and "市场".
std::optional<IntelLabels> parse_intel_label_answer(const QString& answer);
// The product line stays as one of `product_lines` or "通用" as spelled there, also when
// the answer writes it with other punctuation, spacing or letter case, or names one of
// its sub-words in `categories` (line -> its sub-words); anything else becomes "未分类".
// A dimension outside the six becomes "市场".
IntelLabels validate_intel_tags(const IntelLabels& tags, const QStringList& product_lines,
                                const ojson& categories = ojson());

// The block's stored text: "<br>" and "<br/>" as line breaks, "</div>" removed.
QString intel_block_content(const QString& answer);
// The block (with `industry` when one is given), `now` is "yyyy-MM-dd HH:mm:ss".
ojson intel_block(const QString& block_id, const QString& answer, const IntelLabels& labels, const QString& exhibition,
                  const std::optional<QString>& industry, const QString& now);
// Puts the block under `exhibitions` → `exhibition` → `blocks`, making the missing maps,
// and lists it in the exhibition's source of saved answers, so the material window shows
// it as it shows every stored fact. That source (title INTEL_SOURCE_TITLE, id beginning
// with INTEL_SOURCE_ID) is made on first use, with `industry` and `mode` (the edition);
// it also takes in the exhibition's saved answers that no source listed yet.
inline const QString INTEL_SOURCE_ID = QStringLiteral("manual_intel");
inline const QString INTEL_SOURCE_TITLE = QStringLiteral("💾 AI智囊存档");
void file_intel_block(ojson& library, const QString& exhibition, ojson block, const QString& mode = QString());
// "blk-" and the first 8 hex digits of a random UUID.
QString new_intel_block_id();

}  // namespace vm
