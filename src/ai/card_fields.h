#pragma once
// Card fields from recognised screenshot text through the first vendor's text model:
// the fallback when the vision answer cannot be read as a card.
#include <QString>
#include <optional>

#include "core/config_store.h"

namespace vm {

// One prompt to "deepseek-chat" at temperature 0; the answer text, empty on any failure.
QString _call_text_model(const QString& prompt, int max_tokens = 900);

// The prompt that asks for the card fields of a recognised text.
QString card_fields_prompt(const QString& trimmed_text);

// The card record the model extracted, or nothing.
std::optional<ojson> _extract_fields_via_text(const QString& ocr_text);

// The record (with `chat` added when absent), a manual-entry record for blank text, or
// nothing (the caller goes on to its second stage).
std::optional<ojson> _ocr_text_rescue(const QString& ocr_text);

// The text without its control characters other than tab, line feed and carriage
// return (U+0000-U+0008, U+000B, U+000C, U+000E-U+001F).
void remove_control_chars(QString& text);

// JSON text decoded leniently: raw control characters inside strings are accepted,
// everything else is strict. Throws on invalid text.
ojson parse_json_lenient(const std::string& text);

}  // namespace vm
