#pragma once
// The follow-up window a customer gets after an answer when it has none yet: the days
// until the next contact and the move of its situation. Headless; the window runs it as
// a pooled job (it takes DB_WRITE_LOCK around its one update).
#include <QString>

namespace vm {

// Reads the customer and, when its window is blank, writes time_window, time_logic and
// time_logic_at. Throws on a failed read or write (nothing is then committed).
void _finalize_write_time_logic(qint64 customer_id);
// Today's date minus the first ten characters of `last_interaction` as a date, in days;
// 0 when there is no date.
int silent_days_since(const QString& last_interaction);

}  // namespace vm
