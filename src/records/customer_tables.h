#pragma once
// Customer vocabulary shared by the customer rules, the records and the radar:
// situations, the temperature scale, target countries, record and fact word tables.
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

// Tables holding rows of one customer in a column customer_id, deleted with the customer.
extern const QStringList CUSTOMER_CASCADE_TABLES;

// Customer temperatures from coldest to warmest.
extern const QStringList TEMP_ORDER;

// Target-market countries, in the order results list them.
extern const QStringList TARGET_COUNTRIES;

// Facts ledger: rank of a fact's confidence (missing or unknown counts as "mid").
extern const std::vector<std::pair<QString, int>> FACT_CONF_RANK;
// The most lines the pending-facts file keeps.
inline constexpr int PENDING_FACTS_MAX = 5000;

// Words showing a company has exhibited at a trade show.
extern const QStringList EXPO_WORDS;
// Words showing a company does business abroad.
extern const QStringList FOREIGN_WORDS;
// The only columns of customers that update_customer may write.
extern const QStringList CUSTOMER_UPDATABLE_COLS;
// Warm and cold signals in a customer's chat digest.
extern const QStringList TEMP_HOT_WORDS;
extern const QStringList TEMP_COLD_WORDS;

// The exhibition key of material without an exhibition.
inline const QString UNASSIGNED_EX = QStringLiteral("未归类");

}  // namespace vm
