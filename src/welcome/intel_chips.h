#pragma once
// Radar intel items as chips: a coloured dimension label and the first words of the item;
// a click sends `chip_search` with "intel_" and the item's id. The rows of the greeting
// page and of the new-customer page read the working context's items themselves, on the
// calling thread's pooled connection. Headless.
#include <QString>

namespace vm {

struct ChipLabel {
  QString label;       // "买家", "同行", "政策", "现场" or "市场"
  QString colour_key;  // the theme colour of the label
};

// The first rule that holds: the bracket tag in the content or the word in the tags.
ChipLabel _chip_label(const QString& content, const QString& tags);
// One line, a leading bracket tag removed, at most 15 characters and "...". Not escaped.
QString _chip_text(const QString& content);
QString intel_chip_html(const QString& content, const QString& tags, qint64 id);
// An item without a known id: the payload is its content on one line, "|||" and its link.
QString radar_intel_card_html(const QString& content, const QString& tags, const QString& source_url);

// The greeting page's row: up to three items of the working context, today's first
// (moving on every two Beijing hours), then older ones, without two alike. "" when there
// is none. A failure is logged and keeps the chips drawn before it.
QString build_welcome_chip_row();
// The new-customer page's row: up to three items of the last seven days, buyer news
// first. "" when there is none; a failure is logged.
QString build_hint_chip_row();

}  // namespace vm
