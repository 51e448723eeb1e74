#pragma once
// The AI customer's persona for one practice match: a generic opponent or the dossier of
// a real customer (record, pushed intel, situation, lessons of earlier reviewed matches),
// the time before the show, the chat and resource rules and the mode's persona rule.
// Reads the database on the calling thread; writes nothing.
#include <QDate>
#include <QString>
#include <optional>

namespace vm {

struct PersonaInput {
  QString mode;
  QString role_desc = QStringLiteral("普通采购负责人");
  std::optional<qint64> target_cid;
  QDate today;                // Beijing's date, for the silent days
  QString current_exhibition;  // empty: "展会"
};

// The time-state line for a show's phase and day count.
QString roleplay_time_state(const QString& show, const QString& phase, int days);
// The rules block; the line against made-up facts only for a generic opponent.
QString roleplay_rules_block(bool has_target);
// The mode's two persona lines after an empty line (no line break at the end).
QString roleplay_persona_rule(const QString& mode);
// The whole system prompt of the match; failures of the dossier are logged and leave the
// profile as far as it was built.
QString build_roleplay_persona(const PersonaInput& in);

}  // namespace vm
