#pragma once
// Plain text made safe inside the HTML that the program writes.
#include <QString>

namespace vm {

// Element text: "&", "<", ">" become entities (in that order, so an entity already in the
// text is escaped once more) and every LF becomes "<br>". Quotes and CR pass unchanged.
QString escape_plain(const QString& text);
// The same without the line breaks: every LF stays.
QString escape_html_no_br(const QString& text);
// An attribute value between double or single quotes: the three above plus both quotes.
QString escape_attr(const QString& text);

}  // namespace vm
