#pragma once
// Cleaners of AI answers on their way to storage, the screen and the salesperson's chat
// client: echoed writing instructions, source lines under copyable messages, notes meant
// for the salesperson, and module headings written in HTML.
#include <QRegularExpressionMatch>
#include <QString>

namespace vm {

// Action notes that are writing instructions, and instructions written behind "【有据】",
// removed line by line (lines split at LF). Facts behind the tag stay.
QString strip_meta_directives(const QString& text);
// The replacement of one action-note match: "" to drop it, else the match unchanged.
QString _drop_action(const QRegularExpressionMatch& m);
// The bracketed source line directly under the WeChat or phone heading, and the line
// breaks after it, removed.
QString strip_source_in_copy(const QString& text);
// Bullet lines, labelled explanation lines and bracketed asides removed from a script;
// blank runs collapsed to one empty line, the ends trimmed.
QString strip_internal_notes(const QString& text);
// Module headings written in HTML ("<br><b>📌 企业底牌</b><br>") become "\n### 📌 企业底牌\n".
QString normalize_module_headers(const QString& text);

}  // namespace vm
