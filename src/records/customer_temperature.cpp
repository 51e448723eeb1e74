/*
 * Rates a prospect from the words of the chat digest and then cools the result by the time since
 * the last contact. Both time calculations go through present(), which takes the caller's time or
 * the Beijing clock and drops its time zone. Missing or unreadable dates count as no silence
 * instead of as an error.
 */
#include "records/customer_temperature.h"

#include <QDate>
#include <QTimeZone>

#include "core/clock.h"
#include "records/records_rules.h"
#include "core/text.h"

namespace vm {

// The index is the level number used by compute_temperature_auto, so the list needs exactly these
// five places in this order.
const QStringList TEMPERATURE_LEVELS = {QStringLiteral("冰"), QStringLiteral("凉"), QStringLiteral("温"),
                                        QStringLiteral("热"), QStringLiteral("熟")};

const QStringList _TEMP_HOT_WORDS = {
    QStringLiteral("可以合作"), QStringLiteral("有兴趣"), QStringLiteral("发我"),   QStringLiteral("发给我"),
    QStringLiteral("多少钱"),   QStringLiteral("报价"),   QStringLiteral("费用"),   QStringLiteral("什么时候"),
    QStringLiteral("看展位"),   QStringLiteral("约")};

const QStringList _TEMP_COLD_WORDS = {QStringLiteral("不参展"), QStringLiteral("不参加"), QStringLiteral("不需要"),
                                      QStringLiteral("没需求"), QStringLiteral("再考虑"), QStringLiteral("再看看"),
                                      QStringLiteral("以后再说"), QStringLiteral("暂不")};

namespace {

bool contains_any(const QString& text, const QStringList& words) {
  for (const QString& w : words)
    if (text.contains(w)) return true;
  return false;
}

// Wall-clock fields of a date-time, whatever its time spec.
QDateTime wall_clock(const QDateTime& dt) {
  // Both sides of a subtraction are labelled UTC, so the result is the plain difference of the
  // clock fields, with no offset or daylight-saving jump in it.
  return QDateTime(dt.date(), dt.time(), Qt::UTC);
}

QDateTime present(const std::optional<QDateTime>& now) {
  // An invalid override is treated like none and falls back to the Beijing clock.
  if (now && now->isValid()) return wall_clock(*now);
  return wall_clock(get_beijing_time());
}

}  // namespace

QString compute_temperature_auto(const std::optional<QString>& digest, const QString& last_interaction,
                                 const std::optional<QDateTime>& now) {
  const QString d = py_strip(digest.value_or(QString()));
  int level = 0;
  if (!d.isEmpty()) {
    // Hot words are looked for first, so a digest holding both "有兴趣" and "再考虑" starts at level 3.
    // Text with neither kind starts at 2, and a blank digest stays at 0.
    if (contains_any(d, _TEMP_HOT_WORDS))
      level = 3;
    else if (contains_any(d, _TEMP_COLD_WORDS))
      level = 1;
    else
      level = 2;
    // A quote or a look at booths lifts the level to 4, even over the result of the word lists.
    if (d.contains(QStringLiteral("报价")) || d.contains(QStringLiteral("看展位"))) level = 4;
  }
  if (!last_interaction.isEmpty()) {
    const QDate last = parse_ymd_date(cp_left(last_interaction, 10));
    if (last.isValid()) {
      const QDateTime p = present(now);
      if (p.isValid()) {
        // Calendar days, not 24-hour periods. A digest with "报价" is level 4; after 30 days it
        // stays 4, after 31 it is 3, after 91 it is 0.
        const qint64 days = last.daysTo(p.date());
        if (days > 90)
          level = 0;
        else if (days > 30)
          level = std::max(0, level - 1);
      }
    }
  }
  return TEMPERATURE_LEVELS.at(level);
}

QString decide_customer_temperature(const QString& digest, const QString& last_interaction) {
  try {
    const QString t = compute_temperature_auto(digest, last_interaction);
    return t.isEmpty() ? QStringLiteral("冰") : t;
  } catch (const std::exception&) {
    return QStringLiteral("冰");
  }
}

int calc_silent_days(const QString& last_time_str, const std::optional<QDateTime>& now) {
  if (last_time_str.isEmpty()) return 0;
  // The stored form "yyyy-MM-dd HH:mm" read as leniently as the date helpers do: one-digit
  // fields, any run of white space between date and time.
  static const QRegularExpression shape =
      uregex(QStringLiteral("^(\\d{4})-(1[0-2]|0[1-9]|[1-9])-(3[01]|[12]\\d|0[1-9]|[1-9]| [1-9])") + WS +
             QStringLiteral("+(2[0-3]|[01]\\d|\\d):([0-5]\\d|\\d)\\z"));
  // The pattern covers the whole text, so a bare date or a time with seconds does not match and
  // gives 0.
  const QRegularExpressionMatch m = shape.match(last_time_str);
  if (!m.hasMatch()) return 0;
  // The day may be captured with a leading space, as in " 5", hence the strip before the
  // conversion.
  auto number = [&m](int i) { return decimal_number(py_strip(m.captured(i))); };
  const QDate date(number(1), number(2), number(3));
  const QTime time(number(4), number(5));
  // The pattern lets 30 February through; QDate rejects it here.
  if (!date.isValid() || !time.isValid()) return 0;
  const QDateTime last(date, time, Qt::UTC);
  const QDateTime p = present(now);
  if (!p.isValid()) return 0;
  const qint64 secs = last.secsTo(p);
  if (secs <= 0) return 0;
  // Whole periods are counted: 47 hours give 1. From 23:00 to 01:00 the next day gives 0, although
  // the calendar rule above would count one day.
  return static_cast<int>(secs / 86400);
}

}  // namespace vm
