#pragma once
// The normalised chat transcript: one utterance a line, each line opened by a
// role tag (【客户】【销售】【系统】【不清】【引用】), no empty line, no trailing break.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace vm {

inline const QString TAG_CUSTOMER = QStringLiteral("【客户】");
inline const QString TAG_SALES = QStringLiteral("【销售】");
inline const QString TAG_SYSTEM = QStringLiteral("【系统】");
inline const QString TAG_UNCLEAR = QStringLiteral("【不清】");
inline const QString TAG_QUOTE = QStringLiteral("【引用】");

// Splits at every line boundary: LF, CR, CR LF, VT, FF, U+001C..U+001E, NEL,
// U+2028, U+2029. A trailing boundary gives no empty last line.
QStringList chat_split_lines(const QString& text);

// True when any of the five role tags occurs in the text.
bool has_role_tag(const QString& text);

QString normalize_chat_roles(const QString& text);

// Line classifiers. Each takes a trimmed, non-empty line. nullopt: not this
// classifier's business; empty text: drop the line; else the finished line.
using LineAnswer = std::optional<QString>;
LineAnswer _chat_early_line(const QString& line);
LineAnswer _chat_quoted(const QString& line);
LineAnswer _chat_tagged(const QString& line, bool is_first);
LineAnswer _chat_labeled(const QString& line);
LineAnswer _chat_profile_noise(const QString& line, bool is_first);
LineAnswer _chat_forward(const QString& line);

// Profile-card and noise tests shared by the classifiers.
bool _is_profile_line(const QString& t);
// A noise kind: ("drop", "") or ("sys", text of the system line).
using NoiseKind = std::optional<std::pair<QString, QString>>;
NoiseKind _chat_noise_kind(const QString& s);
bool _looks_like_chat_title(const QString& s);

}  // namespace vm
