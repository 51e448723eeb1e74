#pragma once
// Exhibitor peers of a customer: the word rules that tell a true peer from a weakly
// related or unrelated company, and the short model question for one company's main
// business, stored in exhibitor_profile.
#include <QString>
#include <QStringList>
#include <atomic>

namespace vm {

// Broad product-category words of the machinery trade.
extern const QStringList _GENERIC_IND_WORDS;

// The customer side of the judgement, prepared once for many exhibitors.
class PeerJudge {
 public:
  PeerJudge(const QString& customer_line = {}, const QString& customer_sub = {}, const QString& customer_main = {});
  // "真同行", "弱相关", "非同行", or "未知" for an empty main business. Never throws.
  QString judge(const QString& peer_text) const;

 private:
  QStringList tokens_;
  QStringList categories_;
};

QString judge_peer_relation(const QString& peer_text, const QString& customer_line = {},
                            const QString& customer_sub = {}, const QString& customer_main = {});

struct PeerProfile {
  QString main_business;  // at most 30 characters, empty when unknown
  QString relation;
  bool operator==(const PeerProfile&) const = default;
};

// One blocking model question for the company's main business, judged against the
// customer's texts and stored (found or not) under DB_WRITE_LOCK on the thread's own
// connection. A blank name, a set `cancel` or any failure gives ("", "未知"); a blank
// name or a set `cancel` asks and stores nothing. Never throws.
PeerProfile query_peer_profile(const QString& company_name, const QString& cust_line = {},
                               const QString& cust_sub = {}, const QString& cust_main = {},
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace vm
