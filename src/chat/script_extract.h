#pragma once
// The customer-ready WeChat script cut out of a stored AI answer: HTML made plain, the
// trailing profile JSON dropped, the WeChat module's body taken (else the head of the
// answer), everything meant for the salesperson removed. Pure text, any thread.
#include <QString>

namespace vm {

// What callers receive when no usable script remains; they recognise it by its words.
inline const QString SAYING_NOT_FOUND = QStringLiteral("【未提取到话术，请检查正文】");

// The script of an answer: empty for an empty answer, SAYING_NOT_FOUND when nothing
// usable remains (blocked answer, only notes or JSON, a first paragraph over 400
// characters), else the trimmed script of at most 400 characters.
QString _extract_saying(const QString& text);

}  // namespace vm
