#pragma once
// The pages of the empty chat area besides the morning report: the greeting page, the
// role-play opponent page and the new-customer page. Bodies only (the window wraps and
// writes them); every text from a record is escaped. Headless.
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace vm {

// The logo as an image of class welcome-logo (with `img_style` when given), else the
// "⚓" mark.
QString welcome_logo_block(const QString& logo_b64, const QString& img_style = {});
// Logo, greeting line and the chip row.
QString greeting_body(const QString& logo_b64, const QString& greeting, const QString& chip_row);

// The real customer's fields the opponent cards are written from (null read as "").
struct OpponentCopyDetail {
  QString time_logic;
  QString customer_grade;
  QString product_line;
  QString customer_type;
  QString overseas_gaps;
};
// Title, the subtitles of cards 1 to 3 and the tag of card 1.
using OpponentCopy = std::array<QString, 5>;
using OpponentCopyBuilder = std::function<OpponentCopy(const QString& name, const OpponentCopyDetail& detail)>;

struct OpponentTexts {
  QString title;
  std::array<QString, 3> subtitles;
  std::array<QString, 3> tags;
};
// The stock texts without a target; with one, the cards of that customer's record (read
// on the calling thread's pooled connection). Without a builder the stock title and
// subtitles stand.
// Role play's own copy of a real customer's opponent cards.
OpponentCopy customer_roleplay_copy(const QString& name, const OpponentCopyDetail& detail);
OpponentTexts opponent_texts(std::optional<qint64> target_cid, const QString& target_name,
                             const OpponentCopyBuilder& build_copy);
QString opponent_body(const QString& logo_b64, const OpponentTexts& texts);

// Mark, the two import pills and the chips of the last seven days.
QString new_customer_hint_body(const QString& logo_b64);

}  // namespace vm
