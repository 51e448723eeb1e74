#pragma once
// Whether a prospect is a good customer for a trade-show organizer, scored from what
// the system has learnt about the company: a show in the last three years 40, overseas
// business 25, registered capital 15 or 5, insured staff 20, 12 or 4. Pure, any thread.
#include <QString>
#include <QStringList>

namespace vm {

extern const QStringList _EXPO_WORDS;
extern const QStringList _FOREIGN_WORDS;

struct CustomerQualityResult {
  bool quality = false;  // score of 40 or more
  int score = 0;
  QString reason;  // labels of the rules that fired, joined by "、"
  bool operator==(const CustomerQualityResult&) const = default;
};

// `phone` and `full_name` take no part in the score. Never throws.
CustomerQualityResult evaluate_customer_quality(const QString& search_text, const QString& answer = {},
                                        const QString& phone = {}, const QString& full_name = {});

// A number written with any decimal digits ("１.５" is 1.5); nullopt when it is not one.
std::optional<double> read_decimal(const QString& text);

}  // namespace vm
