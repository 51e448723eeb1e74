/*
 * Checks the rule-based classifier that turns a news item (summary, tags, detail text, address)
 * into a signal type, an action, extracted features and a verdict on rejecting it. The summary and
 * the detail up to its first advice heading are joined into the evidence from which the features
 * are read. The content hash is taken from the normalized summary alone. The tests go from the two
 * helpers to whole results and end with a very long input.
 */
#include <gtest/gtest.h>

#include "intel/intel_classifier.h"

namespace vm::test {
namespace {

TEST(IntelClassifier, EvidenceStopsAtTheFirstAdviceHeading) {
  EXPECT_EQ(_p1_evidence_text(QString(), QString()), QStringLiteral("\n"));
  // A bare 📊 is no heading, so the text after it stays. 🎯 cuts, as does the 🛡 tactic heading,
  // while the 📰 facts heading is kept.
  EXPECT_EQ(_p1_evidence_text(QStringLiteral("📊开头"), QStringLiteral("中间📊后面")), QStringLiteral("📊开头\n中间📊后面"));
  EXPECT_EQ(_p1_evidence_text(QStringLiteral("📊开头"), QStringLiteral("事实🎯建议")), QStringLiteral("📊开头\n事实"));
  EXPECT_EQ(_p1_evidence_text(QStringLiteral("摘要"), QStringLiteral("事实\U0001F6E1\uFE0F【展会现场截胡战术】")),
            QStringLiteral("摘要\n事实"));
  EXPECT_EQ(_p1_evidence_text(QStringLiteral("摘要"), QStringLiteral("📰【原文核心事实（销售中文提炼）】事实")),
            QStringLiteral("摘要\n📰【原文核心事实（销售中文提炼）】事实"));
}

// The hash is the first 16 hex digits of SHA-1. The enumeration comma 、 survives normalization, so
// texts that differ in it get different hashes.
TEST(IntelClassifier, FingerprintIgnoresSpacingClassPunctuationAndCase) {
  EXPECT_EQ(_intel_content_hash(QStringLiteral("某某公司 扩产！")), _intel_content_hash(QStringLiteral("某某公司扩产")));
  EXPECT_EQ(_intel_content_hash(QStringLiteral("ABC\u3000(x)【y】")), _intel_content_hash(QStringLiteral("abcxy")));
  EXPECT_NE(_intel_content_hash(QStringLiteral("某某公司扩产、投产")), _intel_content_hash(QStringLiteral("某某公司扩产投产")));
  // SHA-1 of the empty text.
  EXPECT_EQ(_intel_content_hash(QString()), QStringLiteral("da39a3ee5e6b4b0d"));
  // The control character U+001C counts as spacing here.
  EXPECT_EQ(_p1_normalize_content(QStringLiteral("a\x1c-b·c")), QStringLiteral("abc"));
}

// The same text 关税调整，采购放量 is policy with the tag 市场 and buyer with the tag 买家, so the tag can
// settle a tie between signals; the action stays 政策 either way. A line break between 展位 and 招商
// prevents the advert match, and 展会招商 after a 🎯 heading is not seen.
TEST(IntelClassifier, SignalsRejectsAndTieBreaks) {
  const struct {
    const char* content;
    const char* tags;
    const char* detail;
    const char* url;
    const char* signal;
    const char* action;
  } cases[] = {
      {"", "", "", "", "market", "其他"},
      {"新厂", "", "", "https://www.YellowPages.com/x", "yellow_page", "其他"},
      {"企业名录 展位招商", "", "", "", "yellow_page", "参展"},
      {"展会期间销售火爆", "", "", "", "expo_ad", "其他"},
      {"摘要", "", "事实\n🎯【适配画像与分发策略】展会招商", "", "market", "其他"},
      {"展会招商开始", "", "", "", "expo_ad", "其他"},
      {"展位\n招商", "", "", "", "onsite", "参展"},
      {"荣获大奖", "", "", "", "pr", "其他"},
      {"荣获大奖，订单增长", "机床|市场", "", "", "buyer", "采购"},
      {"关税调整，采购放量", "机床|市场", "", "", "policy", "政策"},
      {"关税调整，采购放量", "机床|买家", "", "", "buyer", "政策"},
      {"项目暂缓", "机床|买家", "", "", "market", "暂缓"},
      {"项目暂缓", "机床|政策", "", "", "policy", "暂缓"},
      {"上市", "", "", "", "competitor", "融资"},
      {"推迟上市", "", "", "", "market", "暂缓"},
      {"某企业采购标准件", "", "", "", "policy", "采购"},
      {"同行采购设备", "", "", "", "competitor", "采购"},
      {"ipo", "", "", "", "market", "其他"},
  };
  for (const auto& k : cases) {
    const IntelClass r = _classify_intel(QString::fromUtf8(k.content), QString::fromUtf8(k.tags),
                                         QString::fromUtf8(k.detail), QString::fromUtf8(k.url));
    EXPECT_EQ(r.signal_type, QString::fromUtf8(k.signal)) << k.content;
    EXPECT_EQ(r.action, QString::fromUtf8(k.action)) << k.content;
    // Rejection follows from the signal alone, and a reason is present exactly when an item is
    // rejected.
    const bool rejected = r.signal_type == QLatin1String("yellow_page") || r.signal_type == QLatin1String("expo_ad") ||
                          r.signal_type == QLatin1String("pr");
    EXPECT_EQ(r.reject, rejected) << k.content;
    EXPECT_EQ(r.reject_reason.isEmpty(), !rejected) << k.content;
  }
}

TEST(IntelClassifier, FeaturesComeFromTheEvidenceAndTheHashFromTheSummary) {
  const IntelClass r = _classify_intel(QStringLiteral("越南某某机械有限公司扩产"), QStringLiteral("激光|切割|买家"),
                                       QStringLiteral("新能源车产线\n📊【产业链推演】德国电池"));
  // Downstream names are joined in code-point order, so 新能源 comes before 汽车零部件.
  EXPECT_EQ(r, (IntelClass{QStringLiteral("buyer"), QStringLiteral("激光"), QStringLiteral("新能源、汽车零部件"),
                           QStringLiteral("越南"), QStringLiteral("越南某某机械有限公司"), QStringLiteral("扩产"),
                           _intel_content_hash(QStringLiteral("越南某某机械有限公司扩产")), false, QString()}));
  const IntelClass rejected = _classify_intel(QStringLiteral("越南黄页"));
  EXPECT_EQ(rejected.reject_reason, QStringLiteral("黄页/名录"));
  EXPECT_EQ(rejected.country, QStringLiteral("越南"));
  const IntelClass empty = _classify_intel(QString());
  EXPECT_EQ(empty.product_line, QStringLiteral("通用"));
  EXPECT_TRUE(empty.downstream.isEmpty() && empty.country.isEmpty() && empty.entity.isEmpty());
}

TEST(IntelClassifier, HugeNoisyItemClassifies) {
  QString t;
  for (int i = 0; i < 20000; ++i) t += QStringLiteral("😀\x07\t ");  // 100,000 UTF-16 units
  const IntelClass r = _classify_intel(t + QStringLiteral("中标"), t, t + QStringLiteral("🎯招商展会"));
  EXPECT_EQ(r.signal_type, QStringLiteral("buyer"));
  // Tabs and spaces vanish but the bell character stays, so 20,000 pairs of emoji and bell remain
  // before 中标.
  EXPECT_EQ(r.content_hash, _intel_content_hash(QStringLiteral("😀\x07😀\x07").repeated(10000) + QStringLiteral("中标")));
}

}  // namespace
}  // namespace vm::test
