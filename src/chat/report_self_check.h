#pragma once
// The local self-check of a finished customer answer: the answer is cut into module
// segments, every segment is checked (repeated sentences, evidence tags, the product
// line, length and likeness of the WeChat and phone texts, invented visits, hard time
// points, a phone script without an action) and at most two faulty segments are
// repaired, all without a model. Pure text: safe on the GUI thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/config_store.h"

namespace vm {

struct ReportSegment {
  QString title;  // the heading line from its "###" or mark, stripped
  QString text;   // from the heading to the next heading, line breaks included
};

// head + every segment's text + json_tail is the answer, character for character.
struct SelfCheckSplit {
  QString head;
  std::vector<ReportSegment> segments;
  QString json_tail;
};

// The reassembled answer; the answer itself when it is empty, has fewer than three
// module headings, or any step fails.
QString _self_check_report(const QString& answer);

// None when fewer than three module headings are found.
std::optional<SelfCheckSplit> _selfcheck_split_segments(const QString& answer);
// The body of the last segment whose title holds 微信, else empty.
QString _selfcheck_wechat_text(const std::vector<ReportSegment>& segments);

struct SegmentCheck {
  QString seg;
  QStringList problems;
  QString body;
};
// Dedupe of the WeChat and phone texts, the product-line cap, the compliance clause, the
// evidence tag and the WeChat length; returns the segment as fixed so far and its body.
SegmentCheck _selfcheck_basic_problems(const QString& title, const QString& seg);
// Length, likeness to the WeChat text, invented visits, time points and the safe closing
// of a phone segment; `body` is the one the basic checks returned.
SegmentCheck _selfcheck_phone_problems(const QString& title, const QString& seg, const QString& body,
                                       const QString& wechat);
// True when the text holds one of the action phrases of a phone script.
bool _phone_has_action(const QString& body);

// The segment with its product-line line merged into at most `keep` names, and the
// number of items the line had (0: unchanged). `families` none loads the table of the
// current industry. Never throws.
std::pair<QString, int> _cap_product_line(const QString& seg, int keep = 5,
                                          const std::optional<ojson>& families = std::nullopt);

// The driver with its steps given, so a failing step can be exercised.
struct SelfCheckSteps {
  std::function<SegmentCheck(const QString&, const QString&)> basic = _selfcheck_basic_problems;
  std::function<SegmentCheck(const QString&, const QString&, const QString&, const QString&)> phone =
      _selfcheck_phone_problems;
};
QString _self_check_report_with(const QString& answer, const SelfCheckSteps& steps);

}  // namespace vm
