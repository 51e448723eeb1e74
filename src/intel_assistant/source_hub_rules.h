#pragma once
// The intel source hub's rules, headless: the industry without its bracketed codes, the
// region of the current exhibition, the rotating line's short form, and the AI's source
// recommendations (the prompt, the array cut out of its answer and the tag colours).
#include <QString>
#include <QVariantList>
#include <stdexcept>

namespace vm {

// `current_industry` without every " (…)" part in ASCII brackets (full-width ones stay),
// trimmed.
QString clean_industry(const QString& industry);
// The place word standing first in the exhibition's name, else "全国".
QString exhibition_region(const QString& exhibition);
// A followed source as the rotating line shows it: whole up to 10 characters, else its
// first 10 and "...".
QString rotation_text(const QString& name);

// The recommendation request's one user message.
QString source_recommendation_prompt(const QString& clean_ind, const QString& region);

// A span from the first "[" to the last "]" that is not a JSON array.
struct SourceAnswerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The recommended sources of an answer, in its order, as maps of the text members
// "type" (default "其他"), "name" and "reason" (default ""). No span (a failure text of the
// gateway included): an empty list. Elements that are not objects are skipped, members
// that are not text take their default. Throws SourceAnswerError for a span that does
// not parse.
QVariantList parse_source_recommendations(const QString& answer);
// The theme key of a card's tag colour: exact "竞品", "协会", "媒体", else `text_gray`.
QString source_tag_color_key(const QString& type);

}  // namespace vm
