#pragma once
// How warm a prospect is: five levels derived from the chat digest and the silence since
// the last interaction, and the silent-day count the screens show. Pure, any thread.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace vm {

// Coldest first: 冰, 凉, 温, 热, 熟.
extern const QStringList TEMPERATURE_LEVELS;
extern const QStringList _TEMP_HOT_WORDS;
extern const QStringList _TEMP_COLD_WORDS;

// The rule: digest words give the level, then more than 30 silent calendar days cool it
// one step and more than 90 make it 冰. `now` replaces the Beijing clock (its wall-clock
// fields are used whatever its time zone).
QString compute_temperature_auto(const std::optional<QString>& digest,
                                 const QString& last_interaction,
                                 const std::optional<QDateTime>& now = std::nullopt);

// The first temperature of a new card: the rule at the present, 冰 when it gives nothing.
QString decide_customer_temperature(const QString& digest = {}, const QString& last_interaction = {});

// Complete 24-hour periods since a stored "yyyy-MM-dd HH:mm" time, at least 0; 0 for
// anything else. `now` replaces the Beijing clock.
int calc_silent_days(const QString& last_time_str, const std::optional<QDateTime>& now = std::nullopt);

}  // namespace vm
