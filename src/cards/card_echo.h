#pragma once
// Telling a profile card's echo from a conversation: a vision model often copies the
// card's values into chat lines or invents a short greeting for a card screenshot.
#include <QString>
#include <QStringList>
#include <utility>

#include "core/config_store.h"

namespace vm {

// A phone number, WeChat ID or tags line was extracted: the image is a profile card.
// Throws when `info` is present but no object.
bool _ocr_card_like(const ojson& info);
// A card-like record's transcript of one or two lines, none of them a system line.
bool _chat_looks_like_card(const ojson& chat, const ojson& info);
// The non-empty trimmed texts of name, company, full name, phone, WeChat ID and tags.
QStringList _ocr_card_field_values(const ojson& info);
// An utterance line whose body is a phone number or exactly one of the card values.
bool _ocr_is_card_echo_line(const QString& line, const QStringList& vals);
// (the transcript without echo lines, the number of dropped lines); empty when no line
// of either side is left. On failure the text unchanged and 0.
std::pair<QString, int> _ocr_card_echo_filter(const ojson& text, const ojson& info);

}  // namespace vm
