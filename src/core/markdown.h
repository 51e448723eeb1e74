#pragma once
// Markdown of AI answers to HTML for the chat page, and the one whitelist every such
// HTML passes before it reaches a page.
#include <QString>

namespace vm {

// HTML of a Markdown text: tables, footnotes, every line break a hard break, raw HTML
// kept (the renderer's own styled lines reach it that way), and the result cleaned by
// sanitize_html. A new parser for every call, so nothing carries from one text to the
// next. Empty text gives empty text; when the conversion fails, the text escaped with
// escape_plain. Definition lists, abbreviations, attribute lists and Markdown inside
// HTML blocks are not understood: such text passes as it is written.
QString md_to_html(const QString& text);

// The whitelist: tags the chat page shows (what the renderer and the Markdown
// conversion write), attributes style, class, open, colspan, rowspan and align, links
// only with an http or https address, or a file URL of a file inside the uploads folder
// (a file message's stored copy). Scripts, styles, frames, forms and images go with
// their content; other unknown tags go and keep their text. Every `on…` handler and
// every id go, so no text can pose as a row or a button of the program.
QString sanitize_html(const QString& html);

// Test access: md_to_html without the whitelist, to show it changes nothing for the
// program's own markup.
void _set_markdown_sanitizer_enabled(bool on);

}  // namespace vm
