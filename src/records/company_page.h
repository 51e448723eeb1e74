#pragma once
// A company page pasted from the company-data website: its clipboard HTML made
// flat (one field and value a line) and the site's interface captions removed.
#include <QString>

namespace vm {

// Table rows back into "label：value" lines; scripts and styles leave nothing.
QString html_to_tungee_text(const QString& html);
// Drops lines that are only navigation or button captions of the site.
QString strip_tungee_ui_noise(const QString& text);

// HTML character references decoded as the HTML standard reads them.
QString html_unescape(const QString& s);

}  // namespace vm
