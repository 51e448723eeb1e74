#pragma once
// The customer rules (status, dedupe key, temperature floor, priority, situation, noise
// values) and the company comparison key that the records layer applies. They belong to
// the customer-rules and screenshot areas; until those land on this branch the records
// layer carries its own copies here, in namespace vm::records_rules, so no symbol
// clashes with the owners' versions.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"

namespace vm {
class DbConnection;
namespace records_rules {

QString company_dedupe_key(const QString& company = {}, const QString& full_name = {}, const QString& phone = {});
QString decide_customer_status(bool has_chat, const QString& old_status = {});
QString temperature_floor(const QString& status = {}, const QStringList& coop_exhibitions = {},
                          const QString& current_exhibition = {});
QString apply_temperature_floor(const QString& cur_temp, const QString& floor_temp);
int grade_to_priority(const QString& grade);
QString compute_situation(const QString& status = {}, const QString& temperature = {}, int silent_days = 0,
                          bool has_chat = false, int days_left = 0, const QString& phase = {});
bool is_noise_value(const QString& v);
QString normalize_company_for_key(const QString& company);

// Stage 1 of the card write path: the payload copied, and its key fields as trimmed text.
struct UpsertPayload {
  ojson p = ojson::object();
  QString name, company, full_name, phone;
  bool has_chat = false;
};
UpsertPayload _upsert_parse_payload(const ojson& payload);

// The id of the `organizers` row of the edition in force, inserting the row when it is
// missing (on `conn`, uncommitted); 0 when it cannot be had. Never throws.
qint64 current_organizer_id(DbConnection& conn);

// A payload value as text: absent, null, false, 0 and "" give "", other values their text.
QString payload_text(const ojson& p, const char* key);

}  // namespace records_rules

using records_rules::_upsert_parse_payload;
using records_rules::apply_temperature_floor;
using records_rules::company_dedupe_key;
using records_rules::compute_situation;
using records_rules::current_organizer_id;
using records_rules::decide_customer_status;
using records_rules::grade_to_priority;
using records_rules::is_noise_value;
using records_rules::normalize_company_for_key;
using records_rules::payload_text;
using records_rules::temperature_floor;
using records_rules::UpsertPayload;

}  // namespace vm
