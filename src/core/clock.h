#pragma once
// The program's present moment: Beijing wall-clock time, corrected once per run by the
// time stamp of a public web site.
//
// Date-times of the program are naive: a QDateTime in Qt::UTC time spec whose fields
// are the wall-clock fields (Beijing's for get_beijing_time). Subtracting two naive
// times is exact; parse stored texts with naive_from_string to get the same form.
#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace vm {

// Local wall-clock time before a measurement, Beijing time after one. Never blocks.
QDateTime get_beijing_time();

// The machine's local wall-clock time, naive. Cheap: the zone's offset is kept between
// its transitions and looked up again at least once a minute.
QDateTime local_wall_naive();

// One HEAD request to the clock site (setting `network_probe_url`); sets the offset and
// prints one line. Blocks for up to the clock time-outs: run it off the GUI thread.
void sync_network_time();

// The start-up clock check: `job` (sync_network_time unless given) once on the shared
// thread pool, when `delay` has passed on a timer of `owner`'s thread. From this call
// until the job has returned (measured or failed, within the clock time-outs) the check
// is pending; it also ends when `owner` goes before the timer fires.
void schedule_clock_check(QObject* owner, std::chrono::milliseconds delay, std::function<void()> job = {});
// Whether a scheduled clock check has not ended yet. Any thread.
bool clock_check_pending();
// Work that stamps today's date into rows and may come before the check has ended: with
// a check pending, `fn` runs on `context`'s thread once it has ended (dropped when
// `context` goes first) and the result is true; with none pending nothing is run and the
// result is false, so the caller goes on at once.
bool defer_until_clock_checked(QObject* context, std::function<void()> fn);

// Parses `text` with a Qt date-time format into a naive date-time (invalid on failure).
QDateTime naive_from_string(const QString& text, const QString& qt_format);

// The default clock and network-probe site.
QString network_probe_url();

// The Beijing time of an HTTP Date header ("%a, %d %b %Y %H:%M:%S GMT"), naive.
std::optional<QDateTime> parse_http_date_beijing(const QString& value);

// Test access: look the local zone up again at the next read.
void _forget_local_zone();
// Test access: forget a measurement.
void _reset_time_offset();
// Test access: behave as if the clock site had just answered `beijing_now` (naive).
void _set_beijing_time_for_tests(const QDateTime& beijing_now);

}  // namespace vm
