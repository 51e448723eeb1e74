#pragma once
// Where a customer stands: situation, status, temperature floor, queue priority,
// the one negotiation tactic, the parsed upsert payload and "found nothing" values.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"
#include "records/customer_tables.h"

namespace vm {

// ---- situation and status ----
QString compute_situation(const QString& status = QString(), const QString& temperature = QString(),
                          int silent_days = 0, bool has_chat = false, int days_left = 0,
                          const QString& phase = QString());
// The entry of a situation key; empty or unknown keys give the "ice" entry.
const Situation& situation_info(const QString& key);
QString decide_customer_status(bool has_chat, const QString& old_status = QString());
// The welcome page's greeting by the local clock's hour.
QString get_welcome_greeting();
QString welcome_greeting_for_hour(int hour);

// ---- temperature and grade ----
QString temperature_floor(const QString& status = QString(), const QStringList& coop_exhibitions = {},
                          const QString& current_exhibition = QString());
QString apply_temperature_floor(const QString& cur_temp, const QString& floor_temp);
QString auto_temperature_on_cooperation(const QString& cur_temp);
int grade_to_priority(const QString& grade);

// ---- game tactic ----
struct GameTactic {
  QString key;     // "none", "gold", "chicken" or "smartpig"
  QString label;
  QString reason;
  QString points;  // the playbook points
  bool operator==(const GameTactic&) const = default;
};
GameTactic decide_game_tactic(const QString& status = QString(), const QString& temperature = QString(),
                              const QString& objection = QString(), std::optional<int> days = std::nullopt,
                              bool has_chat = false);

// ---- upsert payload and noise values ----
struct ParsedPayload {
  ojson p = ojson::object();  // a copy of the caller's payload
  QString name;
  QString company;
  QString full_name;
  QString phone;
  bool has_chat = false;
};
ParsedPayload _upsert_parse_payload(const ojson& payload);
bool is_noise_value(const QString& v);

// The text form of a stored or received value: a text is itself, null the
// empty text, a whole number its digits, a boolean "True" or "False".
QString value_text(const ojson& v);

}  // namespace vm
