#pragma once
// The program's present moment: Beijing wall-clock time, corrected once per run by the
// time stamp of a public web site.
//
// Date-times of the program are naive: a QDateTime in Qt::UTC time spec whose fields
// are the wall-clock fields (Beijing's for get_beijing_time). Subtracting two naive
// times is exact; parse stored texts with naive_from_string to get the same form.
#include <QDateTime>
#include <QString>
#include <optional>

namespace vm {

// Local wall-clock time before a measurement, Beijing time after one. Never blocks.
QDateTime get_beijing_time();

// The machine's local wall-clock time, naive. Cheap: the zone's offset is kept between
// its transitions and looked up again at least once a minute.
QDateTime local_wall_naive();

// One HEAD request to the clock site (setting `network_probe_url`); sets the offset and
// prints one line. Blocks for up to the clock time-outs: run it off the GUI thread.
void sync_network_time();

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
