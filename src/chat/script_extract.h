#pragma once
// The customer-ready WeChat script cut out of a stored AI answer: HTML made plain, the
// trailing profile JSON dropped, the WeChat module's body taken (else the answer's line
// to send, else the head of the answer), everything meant for the salesperson removed.
// Pure text, any thread.
#include <QString>
#include <QStringList>

namespace vm {

// What callers receive when no usable script remains; they recognise it by its words.
inline const QString SAYING_NOT_FOUND = QStringLiteral("【未提取到话术，请检查正文】");

// The script of an answer: empty for an empty answer, SAYING_NOT_FOUND when nothing
// usable remains (blocked answer, only notes or JSON, a first paragraph over 400
// characters), else the trimmed script of at most 400 characters.
QString _extract_saying(const QString& text);

// The line an answer in the full format gives to send now: the text under its heading
// "## 五、发这句" (any number) up to the first "> 备选：" line or the next heading, made
// ready as `_extract_saying` makes its script; the alternatives are that section's
// "> 备选：" lines, each whole and made ready the same way. An answer without the section
// gives `_extract_saying`'s script and no alternatives.
struct SendLine {
  QString line;
  QStringList alternatives;
};
SendLine _extract_send_line(const QString& text);

}  // namespace vm
