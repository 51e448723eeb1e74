#pragma once
// The texts the copy buttons put on the clipboard: the cleaned script of a message and
// one module (WeChat text or phone script) of an answer. Pure text, any thread.
#include <QString>

namespace vm {

// The script of a stored message as the clipboard gets it: the extracted script (for an
// empty extraction, the content up to its first "<!--"), without Markdown marks, list
// and quote marks, bracketed spans other than link texts, emoji and every character
// outside the CJK ideographs, ASCII letters and digits, white space and common
// punctuation; trimmed.
QString clean_script_for_clipboard(const QString& content);

// One module of an answer for "copy_module": the WeChat text for the kind "wechat", the
// phone script for any other kind; notes for the salesperson removed. Empty when the
// answer has no such module.
QString module_text_for_copy(const QString& content, const QString& kind);

}  // namespace vm
