#pragma once
// The welcome page's intel chips: at most three stored items, today's first (a window of
// three that moves on every two hours), then older ones, without two of the same text.
// Pure; the caller's thread.
#include <QList>
#include <QString>
#include <optional>

namespace vm {

// One daily_intel row as the welcome page reads it.
struct WelcomeChipRow {
  QString intel_date;
  QString content;
  QString source_url;
  QString tags;
  qint64 id = 0;
  bool operator==(const WelcomeChipRow&) const = default;
};

// The content without what is not a CJK ideograph (U+4E00-U+9FA5), an ASCII letter or
// digit, cut to 20 characters.
QString _welcome_fp(const WelcomeChipRow& row);
// The rows in order, later rows of an earlier fingerprint left out.
QList<WelcomeChipRow> _welcome_dedup(const QList<WelcomeChipRow>& rows);
// `hour` none: Beijing's present hour. Any hour is taken modulo the list, never past it.
QList<WelcomeChipRow> pick_welcome_chips(const QList<WelcomeChipRow>& today_rows,
                                         const QList<WelcomeChipRow>& older_rows,
                                         std::optional<int> hour = std::nullopt);

}  // namespace vm
