#pragma once
// The customer's main objection as the salesperson's text shows it: fixed keywords per
// pain point, tested in table order, the first matching row winning.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vm {

struct PainPoint {
  QString key;   // "price", "hesitate", "risk", "effect"
  QStringList keywords;
  QString name;  // as the toast names it
};
// In the order the rows are tested.
const QList<PainPoint>& PAIN_POINTS();

// The key of the first row with a keyword anywhere in the lower-cased text; none for an
// empty text or no match.
std::optional<QString> detect_pain_point(const QString& text);
// "⚡️ 捕捉到痛点【name】，已为您置顶战术弹药！"
QString pain_point_toast(const QString& key);

}  // namespace vm
