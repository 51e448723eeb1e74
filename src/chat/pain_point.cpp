/*
 * Finds the first table row with a keyword in the text and words the toast for a row's key; both
 * walk the same table, so a new row needs no other code.
 */
#include "chat/pain_point.h"

namespace vm {

const QList<PainPoint>& PAIN_POINTS() {
  static const QList<PainPoint> table = {
      {QStringLiteral("price"),
       {QStringLiteral("贵"), QStringLiteral("超预算"), QStringLiteral("价格高"), QStringLiteral("打折"), QStringLiteral("便宜点")},
       QStringLiteral("嫌贵")},
      {QStringLiteral("hesitate"),
       {QStringLiteral("再考虑"), QStringLiteral("不急"), QStringLiteral("再看看"), QStringLiteral("商量一下"), QStringLiteral("没定")},
       QStringLiteral("犹豫期")},
      {QStringLiteral("risk"),
       {QStringLiteral("清关"), QStringLiteral("物流"), QStringLiteral("认证"), QStringLiteral("麻烦"), QStringLiteral("风险"),
        QStringLiteral("靠谱吗")},
       QStringLiteral("风险顾虑")},
      {QStringLiteral("effect"),
       {QStringLiteral("没效果"), QStringLiteral("买家少"), QStringLiteral("没人"), QStringLiteral("没客流")},
       QStringLiteral("效果怀疑")},
  };
  return table;
}

std::optional<QString> detect_pain_point(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // Keywords are compared as written, so one with Latin capitals would never match.
  const QString lowered = text.toLower();
  // Table order decides, not position in the text: "物流太贵" names a risk keyword first, yet gives
  // "price".
  for (const PainPoint& row : PAIN_POINTS())
    for (const QString& kw : row.keywords)
      if (lowered.contains(kw)) return row.key;
  return std::nullopt;
}

QString pain_point_toast(const QString& key) {
  // Stays empty when no row has the key.
  QString name;
  for (const PainPoint& row : PAIN_POINTS())
    if (row.key == key) name = row.name;
  return QStringLiteral("\u26A1\uFE0F 捕捉到痛点【") + name + QStringLiteral("】，已为您置顶战术弹药！");
}

}  // namespace vm
