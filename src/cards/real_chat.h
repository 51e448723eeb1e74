#pragma once
// What the recognised screenshots of a card teach once its customer is known: the reply
// the salesperson really sent becomes a style sample beside the last AI-written text, and
// a real two-sided conversation (not a greeting exchange) means the customer answered.
#include "cards/recognition_record.h"

namespace vm {

// Stores a sample for every record whose sent reply differs from the customer's latest
// assistant message by less than 50 characters of length. Failed stores are logged.
void _extract_style_samples(qint64 customer_id, const Recognized& recognized);
// A transcript of more than 10 characters with both sides and no greeting phrase.
bool _is_valid_real_chat(const Recognized& recognized);

}  // namespace vm
