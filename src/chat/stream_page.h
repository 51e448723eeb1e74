#pragma once
// The scripts that show a streaming answer in the chat page piece by piece: the new tail
// of the reasoning, and for the bubble the length of the text the page still shows and
// the new tail, cut and appended on the bubble's one text node. Offsets count UTF-16
// units, as the page's strings do. Pure functions.
#include <QString>

namespace vm {

// What the bubble shows of the answer so far: fenced code and the profile object left
// out, also while they are still arriving, heading and bold marks and backticks removed,
// list marks as "· ".
QString stream_bubble_text(const QString& content);
// The same text kept up to date as the answer grows: the cleaned form of a stable
// beginning (up to a line end that no pattern can reach across) is kept, so each update
// cleans only what came since. The answer may only grow; a shorter one starts afresh.
class StreamBubbleText {
 public:
  const QString& update(const QString& content);
  // The length of the kept beginning before the last update: shown text and new text
  // agree at least that far.
  qsizetype unchanged_before() const { return unchanged_; }

 private:
  void scan(const QString& content);

  qsizetype cut_ = 0;        // raw length of the stable beginning
  QString stable_;           // its cleaned form, stripped on the left only
  qsizetype scan_pos_ = 0;   // the raw text is read up to here
  bool fence_open_ = false;  // an odd number of ``` before scan_pos_
  int depth_ = 0;            // braces open outside fences before scan_pos_
  qsizetype best_cut_ = 0;   // the last valid cut seen by the scan
  qsizetype unchanged_ = 0;
  QString text_;
};

// The length of the common beginning of two texts, in UTF-16 units, never splitting a
// surrogate pair; the first `from` units are known to agree.
qsizetype common_prefix(const QString& a, const QString& b, qsizetype from = 0);

// Appends `tail` to the reasoning body "live-thinking-body" when the page holds it.
QString thinking_tail_script(const QString& tail);
// Collapses "live-thinking-box" once the answer text has begun.
QString thinking_done_script();
// Keeps the first `keep` units of the bubble's text, appends `tail`; makes the row, the
// bubble and its text node at the end of the container when they are missing.
QString bubble_update_script(qint64 cid, qsizetype keep, const QString& tail);

}  // namespace vm
