#pragma once
// The customer's timeline without a window: the read of its rows, the digest into
// dated events, the situation inputs and the lines of the situation card, the day
// groups and the rows of the timeline view.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "customers/profile_rules.h"
#include "records/customer_tables.h"

namespace vm {

struct TimelineMessage {
  QString role, content, created_at;
};
struct TimelineIntel {
  QString intel_date, content, tags;
};
struct TimelineAmmo {
  QString sent_at, saying;
};
struct TimelineCustomerEvent {
  QString event_type, content, created_at;
};

// One read of everything the timeline shows. A null text stays null.
struct TimelineData {
  std::vector<TimelineMessage> msgs;      // the 15 newest by id, oldest first
  std::vector<TimelineIntel> intels;      // the 20 newest pushes, newest first
  QString history_summary;
  QString created_at;
  std::vector<TimelineAmmo> ammos;        // the 10 latest sends, newest first
  std::vector<TimelineCustomerEvent> evs; // the 30 newest by id, newest first
  QString c_status, c_last_int, c_temp, c_digest, c_exids;
};

// Never throws: a failure logs "[时间轴查库异常] " and gives the empty data with status "待破冰".
TimelineData _fetch_timeline_data(const CustomerId& cid, const ConnectionSource& connect = get_connection);

// One timeline entry. A null time stays null (it sorts with the undated ones).
struct TimelineEvent {
  QString time, type, content;
  bool operator==(const TimelineEvent&) const = default;
};

std::vector<TimelineEvent> _process_timeline_events(const std::vector<TimelineMessage>& msgs,
                                                    const std::vector<TimelineIntel>& intels,
                                                    const QString& history_summary, const QString& created_at,
                                                    const std::vector<TimelineAmmo>& ammos,
                                                    const std::vector<TimelineCustomerEvent>& evs);

// The parts of the digest.
// Removes the blocker note, fenced blocks, the report's data objects and folded sections.
QString clean_timeline_message(const QString& content);
// The push text after a WeChat push heading, none when the heading has no end.
std::optional<QString> extract_push_text(const QString& text);
QString report_summary(const QString& text);
QString _clip_sum(const QString& s, int n);
QString _tkey(const TimelineEvent& ev);

// The situation inputs of the card; a default value means "missing" and the card takes
// its default.
struct SituationInputs {
  QString temperature;
  int silent = 0;
  int days = 0;
  QString phase;
  QString situation;
  std::optional<Situation> info;
  QString objection;
  QString last_sent;
};
// From the customer values of the read and the working exhibition. A failing situation
// step logs "[360战况卡组装失败] " and gives the empty inputs.
SituationInputs build_situation_inputs(const TimelineData& data, const QString& current_exhibition);
// The first sticking point of the chat digest, none found: empty.
QString last_objection(const QString& chat_digest);

// The situation card. Values from the database and the settings are escaped.
QString phase_text(const QString& phase, int days);
// The cooperation line, empty without shows.
QString cooperation_line(const QStringList& shows, const QString& working_exhibition);
QStringList _card_lines(const SituationInputs& extra, const QString& cooperation);

// Day groups: runs of equal day keys in list order.
QString _day_key(const QString& t);
struct DayGroup {
  QString key;
  std::vector<TimelineEvent> events;
};
std::vector<DayGroup> day_groups(const std::vector<TimelineEvent>& events);
// "MM-DD", "更早" for the undated group, "今天" appended for today's.
QString day_label(const QString& key, const QString& today);
bool is_building_event(const TimelineEvent& ev);

// Rows of the view, before their markup.
QString event_row_time(const TimelineEvent& ev);
QString event_row_line(const TimelineEvent& ev);
// The folded row of a day's building events (given in group order).
QString building_row_time(const std::vector<TimelineEvent>& building);
QString building_row_line(const std::vector<TimelineEvent>& building);
// The rich text of the rows, header and summary.
QString event_row_html(const TimelineEvent& ev);
QString building_row_html(const std::vector<TimelineEvent>& building);
QString day_header_html(const QString& key, const QString& today);
QString trace_html(const std::vector<TimelineEvent>& events, const QString& created_at);

}  // namespace vm
