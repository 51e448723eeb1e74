/*
 * Runs the kind rules over small tables of input and expected result, with no database and no
 * fixture. A label is first reduced to a known kind, the guard may then take that kind back to
 * market, and kind plus signal decide route, pooling, time window and lifetime. The tests call
 * each function directly, so a failing row points at one rule.
 */
#include <gtest/gtest.h>

#include "intel/intel_kinds.h"

namespace vm::test {
namespace {

// The part before the first separator decides: 招标、采购 gives tender, while /tender has nothing
// before its slash and falls back to market. Case and a space between words don't matter, and an
// unknown or blank label also ends as market.
TEST(IntelKinds, NormalisingLabels) {
  const struct {
    const char* label;
    const char* kind;
  } cases[] = {
      {"", "market"},          {"   ", "market"},          {"TENDER", "tender"},  {"招标、采购", "tender"},
      {"customer news", "customer_news"}, {"Peer Layout", "peer_layout"}, {"政策", "market"},
      {"Tender（招标）", "tender"}, {"客户动态/customer", "customer_news"}, {"招投标/公告", "tender"},
      {"/tender", "market"},   {"反倾销", "compliance"},  {"同行动态", "peer_layout"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(_normalize_intel_kind(QString::fromUtf8(k.label)), QString::fromUtf8(k.kind)) << k.label;
  }
}

TEST(IntelKinds, GuardOnlyDemotes) {
  const QString news = QStringLiteral("customer_news");
  EXPECT_EQ(_intel_kind_guard(news, QStringLiteral("某某科技扩产")), QStringLiteral("market"));
  // 某某科 does occur in the title, yet so short a piece of the name doesn't keep customer_news.
  EXPECT_EQ(_intel_kind_guard(news, QStringLiteral("某某科技扩产"), QString(), QStringList{QStringLiteral("某某科")}),
            QStringLiteral("market"));
  // The blank name is passed over, and the padded one matches after trimming, here through the
  // second text.
  EXPECT_EQ(_intel_kind_guard(news, QStringLiteral("扩产"), QStringLiteral("某某科技的新闻"),
                              QStringList{QStringLiteral("  "), QStringLiteral(" 某某科技 ")}),
            news);
  EXPECT_EQ(_intel_kind_guard(QStringLiteral("tender"), QStringLiteral("项目中标")), QStringLiteral("tender"));
  EXPECT_EQ(_intel_kind_guard(QStringLiteral("tender"), QStringLiteral("价格上涨")), QStringLiteral("market"));
  EXPECT_EQ(_intel_kind_guard(QStringLiteral("compliance"), QStringLiteral("新"), QStringLiteral("认证")),
            QStringLiteral("compliance"));
  EXPECT_EQ(_intel_kind_guard(QStringLiteral("peer_layout"), QStringLiteral("新工厂")), QStringLiteral("peer_layout"));
  // Market stays market even with tender and factory words, because the guard doesn't promote.
  EXPECT_EQ(_intel_kind_guard(QStringLiteral("market"), QStringLiteral("中标 建厂")), QStringLiteral("market"));
}

TEST(IntelKinds, RoutesPoolRowsWindowsAndLifetimes) {
  const struct {
    const char* kind;
    const char* signal;
    const char* route;
    bool pool;
    int window;
    QVariant ex;
    int retention;
  } cases[] = {
      {"customer_news", "", "customer", false, 30, 7, 7},
      {"peer_layout", "", "industry", true, 365, 7, 365},
      {"tender", "buyer", "country", true, 90, 7, 90},
      {"compliance", "buyer", "industry", true, 365, 7, 365},
      {"market", "buyer", "customer", false, 30, 400, 365},
      {"market", "onsite", "customer", false, 30, 7, 7},
      {"market", "policy", "country", true, 365, 7, 365},
      {"market", "competitor", "industry", true, 365, 7, 365},
      {"", "buyer", "customer", false, 30, 7, 7},
      {"", "policy", "country", false, 30, 7, 7},
      {"", "", "industry", false, 30, 7, 7},
      {"", "", "industry", false, 30, 0, 1},
      {"", "", "industry", false, 30, QVariant(), 1},
      {" Market ", " BUYER ", "customer", false, 30, QStringLiteral("abc"), 1},
  };
  // An explicit kind outranks the signal: tender with buyer still routes to country. Pool rows are
  // kept at least as long as their window, so tender with 7 gives 90; other rows are held between
  // 1 and 365, so 400 gives 365.
  for (const auto& k : cases) {
    const QString kind = QString::fromUtf8(k.kind), sig = QString::fromUtf8(k.signal);
    EXPECT_EQ(_intel_route(kind, sig), QString::fromUtf8(k.route)) << k.kind << "/" << k.signal;
    EXPECT_EQ(_intel_is_pool_row(kind, sig), k.pool) << k.kind << "/" << k.signal;
    EXPECT_EQ(_intel_time_window_days(kind, sig), k.window) << k.kind << "/" << k.signal;
    EXPECT_EQ(_intel_retention_days(k.ex, kind, sig), k.retention) << k.kind << "/" << k.signal;
  }
  EXPECT_EQ(_intel_kind_ttl_days(QStringLiteral("peer_layout")), 730);
  EXPECT_EQ(_intel_kind_ttl_days(QStringLiteral("market")), 365);
  const struct {
    QVariant ex;
    const char* kind;
    int days;
  } ttl[] = {
      {7, "customer_news", 7},  {0, "tender", 1},   {QStringLiteral("abc"), "tender", 1},
      {400, "tender", 90},      {QStringLiteral("90"), "customer_news", 90}, {30.7, "market", 30},
      {-5, "market", 1},        {QVariant(), "market", 1},
  };
  // Here the kind sets a ceiling and no floor: tender turns 400 into 90 but 0 into 1. Fractions
  // are cut, and text that isn't a number counts as 1.
  for (const auto& k : ttl) {
    EXPECT_EQ(_intel_effective_ttl_days(k.ex, QString::fromUtf8(k.kind)), k.days) << k.kind;
  }
}

}  // namespace
}  // namespace vm::test
