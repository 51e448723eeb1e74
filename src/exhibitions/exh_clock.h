#pragma once
// Today's calendar date as the schedule rules see it. The schedule readers take the
// computer's local date; the phase and project sync rules take Beijing's. A test pins
// both with set_exh_today.
#include <QDate>
#include <optional>

namespace vm {

QDate exh_local_today();
QDate exh_beijing_today();
void set_exh_today(std::optional<QDate> pinned);

}  // namespace vm
