/*
 * Picks the chips by comparing fingerprints of their content. More than three distinct items of
 * today give a rotating window and older rows are ignored; otherwise older rows fill the free
 * places.
 */
#include "welcome/welcome_chips.h"

#include <QRegularExpression>
#include <QSet>

#include "core/clock.h"
#include "core/text.h"

namespace vm {

QString _welcome_fp(const WelcomeChipRow& row) {
  static const QRegularExpression removed = uregex(QStringLiteral("[^\\x{4e00}-\\x{9fa5}a-zA-Z0-9]"));
  QString kept = row.content;
  // Items made only of removed characters share the empty fingerprint, so just the first of them
  // is kept.
  kept.remove(removed);
  return cp_left(kept, 20);
}

QList<WelcomeChipRow> _welcome_dedup(const QList<WelcomeChipRow>& rows) {
  QList<WelcomeChipRow> out;
  QSet<QString> seen;
  for (const WelcomeChipRow& r : rows) {
    const QString fp = _welcome_fp(r);
    if (seen.contains(fp)) continue;
    seen.insert(fp);
    out << r;
  }
  return out;
}

QList<WelcomeChipRow> pick_welcome_chips(const QList<WelcomeChipRow>& today_rows,
                                         const QList<WelcomeChipRow>& older_rows, std::optional<int> hour) {
  const int h = hour ? *hour : get_beijing_time().time().hour();
  const QList<WelcomeChipRow> today = _welcome_dedup(today_rows);
  const qsizetype n = today.size();
  if (n > 3) {
    // Floor division and a non-negative remainder, so any hour stays inside the list.
    const qint64 band = h >= 0 ? h / 2 : -((1 - qint64(h)) / 2);
    // With n = 5, hour 14 is band 7 and starts at 21 % 5 = 1, showing items 1, 2 and 3; hour -1 is
    // band -1 and starts at 2.
    const qsizetype s = qsizetype(((band * 3) % n + n) % n);
    return {today[s], today[(s + 1) % n], today[(s + 2) % n]};
  }
  QList<WelcomeChipRow> out = today;
  if (out.size() < 3) {
    QSet<QString> fps;
    for (const WelcomeChipRow& r : today) fps.insert(_welcome_fp(r));
    for (const WelcomeChipRow& r : _welcome_dedup(older_rows)) {
      if (out.size() >= 3) break;
      if (fps.contains(_welcome_fp(r))) continue;
      out << r;
    }
  }
  return out;
}

}  // namespace vm
