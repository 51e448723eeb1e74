#pragma once
// The practice match's rules, pure functions over fixed tables: the customer cast and
// the lead of each match mode, the opponent description and the real-customer card
// texts, who of the cast answers a line, the pain class of a model's answer, whether a
// played card answers it and the cue for the AI customer, and the small line tests of a
// turn (re-roll, routing, coach trigger, coach text, break-off).
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/config_store.h"

namespace vm {

struct RpCastEntry {
  QString care;  // what the role cares about
  QString tone;  // how it speaks
};

// The cast in table order (老板, 技术, 采购): the order roles are listed as present.
extern const std::vector<std::pair<QString, RpCastEntry>> RP_CAST;
// cold 老板, pro 技术, price 采购.
extern const std::vector<std::pair<QString, QString>> RP_MODE_LEAD;
// Ordered: the first row whose role is not the current one and whose word occurs wins.
extern const std::vector<std::pair<QString, QStringList>> RP_SPEAKER_RULES;
// Ordered: the first class with a word in the answer wins.
extern const std::vector<std::pair<QString, QStringList>> RP_PAIN_WORDS;
extern const std::vector<std::pair<QString, QString>> RP_PAIN_BLADE;
extern const std::vector<std::pair<QString, QStringList>> RP_TACTIC_CURES;
extern const QString RP_FALLBACK_HINT;

// The cast entry of a role; empty texts for a role outside the table.
RpCastEntry rp_cast_entry(const QString& role);
QStringList rp_cast_roles();
// The lead of a mode, 老板 for a mode outside the table.
QString rp_mode_lead(const QString& mode);
// The tactic card of a pain class, "专属底牌" for a class outside the table.
QString rp_pain_blade(const QString& pain);

// The match title of a mode ("cold", "pro", anything else: the price match).
QString roleplay_match_title(const QString& mode);

// --- opponents
struct RoleplayCopy {
  QString title, c1_sub, c2_sub, c3_sub, tag;
  bool operator==(const RoleplayCopy&) const = default;
};
// `detail` may hold time_logic, product_line, customer_grade, customer_type and
// overseas_gaps; absent, null or blank values count as empty.
RoleplayCopy build_customer_roleplay_copy(const QString& name, const ojson& detail);
// A random main business from the working context's product-line dictionary, else a
// generic owner of the industry. Never fails.
QString pick_random_role_desc(const QString& current_ind);
// The same over a given dictionary (product line to a list of words).
QString pick_random_role_desc(const QString& current_ind, const ojson& categories);
// The description a "主营：" line forces.
QString forced_role_desc(const QString& main_product);

// --- speaker, pain and cards
QString pick_roleplay_speaker(const QString& text, const QString& current, const QString& lead, int away_turns = 0);
QString parse_roleplay_pain(const QString& raw);
std::optional<bool> roleplay_tactic_hit(const QString& tactic_name, const QString& pain);
std::optional<QString> roleplay_tactic_hint(const QString& tactic_name, const QString& pain);

// --- the line tests of a turn
// What a stripped sales line asks for besides a turn.
struct RerollAsk {
  bool reroll = false;
  QString main_product;  // after "主营：" / "主营:"; empty: a random opponent
};
RerollAsk roleplay_reroll_ask(const QString& stripped_line);
struct TurnRoute {
  QString target_tier = QStringLiteral("simple");
  bool need_web_search = false;
  bool operator==(const TurnRoute&) const = default;
};
TurnRoute roleplay_turn_route(const QString& text, bool use_think, bool use_search);
// Whether the coach judges a line: longer than 12 characters or holding a trigger word.
bool roleplay_needs_judge(const QString& text);
// The coach's verdict without its markers and score ("" when nothing is left).
QString roleplay_coach_text(const QString& judge_text);
// The customer cut contact.
bool roleplay_breaks_off(const QString& ai_text);

}  // namespace vm
