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
// A product line outside `product_lines` and not "通用" becomes "未分类"; a dimension
// outside the six becomes "市场".
IntelLabels validate_intel_tags(const IntelLabels& tags, const QStringList& product_lines);

// The block's stored text: "<br>" and "<br/>" as line breaks, "</div>" removed.
QString intel_block_content(const QString& answer);
// The block (with `industry` when one is given), `now` is "yyyy-MM-dd HH:mm:ss".
ojson intel_block(const QString& block_id, const QString& answer, const IntelLabels& labels, const QString& exhibition,
                  const std::optional<QString>& industry, const QString& now);
// Puts the block under `exhibitions` → `exhibition` → `blocks`, making the missing maps.
void file_intel_block(ojson& library, const QString& exhibition, const ojson& block);
// "blk-" and the first 8 hex digits of a random UUID.
QString new_intel_block_id();

}  // namespace vm
