#pragma once
// The rule fit of one customer for one intel item: a score from 0 to 100, a reason that
// cites only the evidence words that matched, and the customer's follow-up stage. Every
// place that decides whether an item goes to a customer asks this one scorer. Pure: no
// database, no log line; it reads the setting `view_mode` and, without a date, the clock.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "intel/intel_tables.h"

namespace vm {

// A pair scoring at least this may be pushed to the customer.
inline constexpr int P1_FIT_PUSH = 70;
// Lower edge of the borderline band (55 to 69); below it the radar drops a pair.
inline constexpr int P1_FIT_POOL = 55;

// Quotas and budgets of the push choice.
// Pushes a salesperson receives a day (the choice's default limit).
inline constexpr int P2_SALES_DAILY_TOP = 20;
// Customer-route items of one radar run that may get links; the rest are stored unlinked.
inline constexpr int RADAR_CUSTOMER_INTEL_PER_RUN = 3;
// Pool items the morning report shows per run.
inline constexpr int RADAR_POOL_INTEL_PER_RUN = 5;
// Default of the setting `p2_judge_daily_budget`: borderline judge calls a day.
inline constexpr int P2_JUDGE_DAILY_BUDGET = 20;
// Customers put to the borderline judge in one call.
inline constexpr int P2_JUDGE_MAX_CANDIDATES = 30;
// Candidate customers kept for one item before the run's choice.
inline constexpr int P2_MAX_CUSTOMERS_PER_INTEL = 30;
// Items one customer receives a day in one show context.
inline constexpr int P2_PER_CUSTOMER_DAILY = 1;

// Points by signal type (4 for a type not in the table).
const QList<QPair<QString, int>>& _P1_SIGNAL_SCORE();
// Points by customer stage and signal type (8 for a pair not in the table).
struct StageScoreRow {
  QString stage;
  QList<QPair<QString, int>> by_signal;
};
const QList<StageScoreRow>& _P1_STAGE_SCORE();
// Reason labels by signal type, by stage and by action kind.
const PairTable& _P1_SIGNAL_LABEL();
const PairTable& _P1_STAGE_LABEL();
const PairTable& _P1_ACTION_LABEL();
// Demand scenario -> the product families it buys from.
const WordTable& _P1_DEMAND_CHAIN();
// Every word of every product family, each once (91 terms); only membership matters.
const QStringList& _P1_ALL_PRODUCT_TERMS();

// The customer as the score sees it; a missing or null value is the empty text.
struct FitCustomerView {
  QString status;
  QString industry;  // carried for the callers, not read
  QString product_line;
  QString product_subline;
  QString target_country;
  QString focus;
  QString downstream;
};

// The intel item as the score sees it; a missing or null value is the empty text.
struct FitIntelView {
  QString content;
  QString detail_content;
  QString pub_date;
  QString intel_date;
  QString signal_type;
  QString product_line;
  QString downstream;
  QString country;
  QString action;
  QString industry;  // carried for the callers, not read
};

struct IntelFit {
  int score = 0;
  QString reason;  // evidence parts joined by "｜", never empty
  QString stage;   // "ice", "following", "activate", "partner" or "dormant"
  bool operator==(const IntelFit&) const = default;
};

// `today` defaults to Beijing's date, an empty `mode` to the setting `view_mode`
// ("project" when unset); only "industry" changes the score. `ex_country` is the country
// of the customer's exhibition and counts as one of the customer's countries.
IntelFit _score_intel_fit(const FitCustomerView& cust, const FitIntelView& intel,
                          const std::optional<QDate>& today = std::nullopt, const QString& ex_country = QString(),
                          const QString& mode = QString());

}  // namespace vm
