#pragma once
// Two read-only counts for start-up and the privacy dialog: how many customers lack
// each key field, and how many writing-style samples have been learnt.
#include <QString>
#include <utility>
#include <vector>

namespace vm {

// Label and count, in the order 总数, 缺全称, 缺电话, 缺产品线, 缺客户类型, 缺主营; a count
// of -1 means that one count failed. Empty when the table cannot be read. Never throws.
using FillStats = std::vector<std::pair<QString, qint64>>;
FillStats customer_fill_stats();

// The start-up line "[建档质量] 总数 3｜缺全称 1…" of a non-empty result ("" for empty).
QString format_fill_stats(const FillStats& stats);

// Rows of `style_samples`; 0 on any failure.
qint64 _style_sample_count();

}  // namespace vm
