#pragma once
// Customer vocabulary shared by the customer rules, the records and the radar:
// situations, the temperature scale, target countries.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace vm {

// One customer situation: display name, advice for the next contact, material
// and intel dimensions that suit it, days until the next contact is due.
struct Situation {
  QString name;
  QString action;
  QStringList dims;
  int next_days = 0;
};

// The five situations, keyed "ice", "following", "activate", "partner", "dormant", in this order.
extern const std::vector<std::pair<QString, Situation>> SITUATIONS;

// Customer temperatures from coldest to warmest.
extern const QStringList TEMP_ORDER;

// Target-market countries, in the order results list them.
extern const QStringList TARGET_COUNTRIES;

// The exhibition key of material without an exhibition.
inline const QString UNASSIGNED_EX = QStringLiteral("未归类");

}  // namespace vm
