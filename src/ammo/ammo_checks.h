#pragma once
// Checks of names and numbers that keep made-up exhibitions and untraceable figures out
// of the library. They compare text only (no model, no meaning): a number is its digits,
// compared as characters, so a full-width digit is not its ASCII form. Pure functions.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace vm {

// A number token: a digit followed by at least two digits, commas or full stops.
const QRegularExpression& _NUM_TOKEN_RE();

// True when every number of `content` (by its digits, two or more) occurs within the run
// of all the quote's digits, or the content has no number.
bool _quote_covers_numbers(const QString& content, const QString& quote);
// Tokens of a page's text layer (as written there, each once, in order) of four digits or
// more that the visible text lacks; a year (19xx, 20xx) is never listed.
QStringList _numbers_missing_from_visible(const QString& text_layer, const QString& visible);

// True for a trimmed name of 4 to 40 characters holding 展, Expo, EXPO, expo, 博览会 or
// Exhibition.
bool _looks_like_exhibition_name(const QString& s);
// The one candidate the countries (and years, when the text names any) of a text single
// out, else empty.
QString _guess_exhibition(const QString& text, const QStringList& cands);

}  // namespace vm
