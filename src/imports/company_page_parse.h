#pragma once
// A company page pasted from the company-data site, read by one AI question: the prompt
// and its call, the answer's repair into the company record, and the local rules that
// settle the contact's mobile number. Headless; the parse job runs it off the GUI thread.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "ai/ai_gateway.h"

namespace vm {

// The record's keys in the order the prompt asks for them.
const QStringList& tungee_field_keys();

// The one user message for a page: the instructions, then the first 15,000 characters
// of the page as it was pasted.
QString tungee_prompt(const QString& raw_text);
ojson tungee_messages(const QString& prompt);
// A short, cheap call: 600 tokens, temperature 0.1, 30 s, the "simple" tier.
DsCallOptions tungee_call_options(const CancelToken* cancel = nullptr);

// The value of one key in a broken JSON answer (`"key": "value"`, the value cut before
// any double quote), trimmed; empty when the key is not there.
QString _extract_bad_json(const QString& key, const QString& text);

// The model's phone when all of its digits are one mobile number, else empty.
QString tungee_model_phone(const QString& phone);
// The mobile number of the page: the one beside the legal person's or the key person's
// name, else the one marked HOT or 推荐, else the first; empty when the page has none.
// Digit runs of 15 or more (registration and account numbers) are never searched.
QString tungee_page_phone(const QString& raw_text, const QString& legal_person, const QString& key_person);

// The registered name the page begins with: its first line that is not blank, when that
// is a full name one can file (60 characters at most); empty otherwise.
QString tungee_page_full_name(const QString& raw_text);

// The company record of an answer with its full name and phone settled (from the answer,
// else from the page). A value that is not text reads as its text form (null as empty). None when the
// answer's JSON is not an object; that failure is logged with the answer.
std::optional<QVariantMap> tungee_record_from_answer(const QString& answer, const QString& raw_text);

}  // namespace vm
