// One intel block into an item: labels in any order, the tag split, the detail, bounded
// scores, dates by kind at their limits, the country scope, the trust bonus by host,
// and hostile input that must give the documented result without a crash.
#include <gtest/gtest.h>

#include "intel/intel_fixture.h"
#include "radar/intel_blocks.h"
#include "radar/source_trust.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Passed to the parser as today, so the age limits below do not depend on the real date.
const QDate kDay(2026, 5, 20);

// The summary label always comes first here; `more` holds whole label lines and starts on a new
// line.
QString block(const QString& summary, const QString& more = QString()) {
  return QStringLiteral("[摘要] ") + summary + QStringLiteral("\n") + more;
}

// A value may stand on its label's line or on the next one, as [发布] and [摘要] do here. The link
// ends before "#frag", the kind is put in lower case and the country is trimmed. As the source
// line comes first, everything below it, labels included, becomes the detail.
TEST(IntelBlocks, LabelsInAnyOrderAndTheirDefaults) {
  const IntelItem a = _extract_raw_fields_from_block(QStringLiteral(
      "[来源] https://vnexpress.net/a-b_c/1.html?x=1&y=%20#frag\n[分数] 95\n[标签] 机床|买家\n"
      "[类别] Tender\n[国家]  越南 \n[发布]\n2026-05-18\n[摘要]\n越南河内新建汽车零部件工厂，采购五轴机床"));
  EXPECT_EQ(a.content, QStringLiteral("越南河内新建汽车零部件工厂，采购五轴机床"));
  EXPECT_EQ(a.pub_date, QStringLiteral("2026-05-18"));
  EXPECT_EQ(a.country, QStringLiteral("越南"));
  EXPECT_EQ(a.kind, QStringLiteral("tender"));
  EXPECT_EQ(a.pl, QStringLiteral("机床"));
  EXPECT_EQ(a.dim, QStringLiteral("买家"));
  EXPECT_EQ(a.sub, QString());
  EXPECT_EQ(a.score, 95);
  EXPECT_EQ(a.source_url, QStringLiteral("https://vnexpress.net/a-b_c/1.html?x=1&y=%20"));
  EXPECT_TRUE(a.detail_content.startsWith(QStringLiteral("[分数] 95")));

  // Text without labels does not become the content: that stays empty, while the tags, kind and
  // score fall back to 通用, 市场, market and 80.
  const IntelItem d = _extract_raw_fields_from_block(QStringLiteral("随便一段没有标签的文字"));
  EXPECT_EQ(d.content, QString());
  EXPECT_EQ(d.pl, QStringLiteral("通用"));
  EXPECT_EQ(d.dim, QStringLiteral("市场"));
  EXPECT_EQ(d.kind, QStringLiteral("market"));
  EXPECT_EQ(d.score, 80);
  EXPECT_EQ(d.detail_content, QString());
}

// The summary ends at a "[" but not at a "【". A score may follow its label directly, in full-width
// digits or with leading zeros, so "0042" is 42; a colon in front makes it unreadable and gives
// 80, and a huge number is held at 999. The link must begin in lower case with an ASCII host, and
// the first one in the block wins, even when it stands in the summary.
TEST(IntelBlocks, FieldReadingTable) {
  struct Case {
    const char* text;
    const char* content;
    const char* country;
    int score;
    const char* url;
  } cases[] = {
      {"[摘要] 越南工厂扩产[1]计划", "越南工厂扩产", "", 80, ""},
      {"[摘要] 【买家】越南工厂扩产", "【买家】越南工厂扩产", "", 80, ""},
      {"[摘要] x\n[ 国家 ] 越南", "x", "越南", 80, ""},
      {"[摘要] x\n[国家]：越南", "x", "：越南", 80, ""},
      {"[摘要] x\n[分数]95", "x", "", 95, ""},
      {"[摘要] x\n[分数]：95", "x", "", 80, ""},
      {"[摘要] x\n[分数] ９５", "x", "", 95, ""},
      {"[摘要] x\n[分数] 0042", "x", "", 42, ""},
      {"[摘要] x\n[分数] 1234567890123456789012345678901234567890", "x", "", 999, ""},
      {"[摘要] x\n[来源] HTTPS://gov.cn/a", "x", "", 80, ""},
      {"[摘要] x\n[来源] https://例子.cn/路径", "x", "", 80, ""},
      {"[摘要] 见 http://a.com/x 报道\n[来源] https://b.com", "见 http://a.com/x 报道", "", 80, "http://a.com/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const IntelItem it = _extract_raw_fields_from_block(QString::fromUtf8(c.text));
    EXPECT_EQ(it.content, QString::fromUtf8(c.content));
    EXPECT_EQ(it.country, QString::fromUtf8(c.country));
    EXPECT_EQ(it.score, c.score);
    EXPECT_EQ(it.source_url, QString::fromUtf8(c.url));
  }
}

// The parts are product class, dimension and sub-product, in that order. An unknown dimension
// becomes 市场. One kind of separator splits the whole text: "a|b，c" is cut at "|" alone, so "b，c"
// is an unknown dimension and there is no sub-product. Two spaces make an empty middle part, which
// moves 买家 into the third place. Empty tags give an empty class, not 通用.
TEST(IntelBlocks, TagSplitTable) {
  struct Case {
    const char* tags;
    const char* pl;
    const char* dim;
    const char* sub;
  } cases[] = {
      {"机床|买家", "机床", "买家", ""},
      {"通用|买家|五轴加工中心", "通用", "买家", "五轴加工中心"},
      {"机床｜买家", "机床｜买家", "市场", ""},
      {"机床  买家", "机床", "市场", "买家"},
      {"机床 同行", "机床", "同行", ""},
      {"机床|其他", "机床", "市场", ""},
      {"【机床】，【政策】", "机床", "政策", ""},
      {"激光,现场,切割机", "激光", "现场", "切割机"},
      {"刀具、展位", "刀具", "展位", ""},
      {"a|b，c", "a", "市场", ""},
      {"", "", "市场", ""},
      {"||", "", "市场", ""},
      {" 、 ", "", "市场", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    // A new item for each row, so that no field is left over from the row before.
    IntelItem it;
    _parse_tags(QString::fromUtf8(c.tags), it);
    EXPECT_EQ(it.pl, QString::fromUtf8(c.pl));
    EXPECT_EQ(it.dim, QString::fromUtf8(c.dim));
    EXPECT_EQ(it.sub, QString::fromUtf8(c.sub));
  }
  // A tag label with nothing after it empties the product class.
  EXPECT_EQ(_extract_raw_fields_from_block(QStringLiteral("[摘要] x\n[标签]")).pl, QString());
}

TEST(IntelBlocks, DetailFollowsTheSourceLine) {
  // The detail is whatever comes after the source line, trimmed. A plain "来源：" without brackets
  // also counts as that line, and a block without one has no detail.
  EXPECT_EQ(_extract_detail(QStringLiteral("[摘要] x\n[来源] https://a.cn\n📰【原文】\n细节")),
            QStringLiteral("📰【原文】\n细节"));
  EXPECT_EQ(_extract_detail(QStringLiteral("[摘要] x\n[来源] https://a.cn")), QString());
  EXPECT_EQ(_extract_detail(QStringLiteral("[摘要] x\n来源：新华网\n  细节  ")), QStringLiteral("细节"));
  EXPECT_EQ(_extract_detail(QStringLiteral("[摘要] x\n没有来源行")), QString());
}

class IntelValidation : public ::testing::Test {
 protected:
  // Content and link are valid and the link earns no trust bonus, so only the date, the kind or
  // the score can decide the result.
  std::optional<IntelItem> check(const QString& pub, const QString& kind = QStringLiteral("market"), int score = 80,
                                 const QDate& today = kDay) {
    IntelItem it;
    it.content = QStringLiteral("越南某汽车零部件厂扩产采购机床设备");
    it.pub_date = pub;
    it.kind = kind;
    it.score = score;
    it.source_url = QStringLiteral("https://vnexpress.net/x");
    return _validate_intel_item(it, today, scope);
  }
  // No countries are set by default, which turns the country check off. The drop counters add up
  // over the calls of one test, so a test compares them with their earlier value.
  IntelRunScope scope;
  test::LogCapture log;
};

// The last allowed day is still kept: 30 days for customer_news, 90 for tender and 365 for the
// other kinds here. Seen from 2026-05-20, customer news of 04-20 stays and that of 04-19 goes. A
// date up to three days ahead is accepted, so 05-23 passes and 05-24 does not.
TEST_F(IntelValidation, AgeLimitsByKindAndTheFutureWindow) {
  struct Case {
    const char* kind;
    int days_ago;
    bool kept;
    bool old;
  } cases[] = {
      {"customer_news", 30, true, false}, {"customer_news", 31, false, true}, {"tender", 90, true, false},
      {"tender", 91, false, true},        {"market", 365, true, false},       {"market", 366, false, true},
      {"peer_layout", 365, true, false},  {"compliance", 366, false, true},   {"market", -3, true, false},
      {"market", -4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.days_ago));
    log.clear();
    const int before = scope.drops.time_dropped;
    // A negative days_ago gives a date ahead of kDay.
    const auto r = check(kDay.addDays(-c.days_ago).toString(QStringLiteral("yyyy-MM-dd")), QString::fromUtf8(c.kind));
    EXPECT_EQ(r.has_value(), c.kept);
    // Only old news raises this counter; a refused future date leaves it as it was.
    EXPECT_EQ(scope.drops.time_dropped - before, c.old ? 1 : 0);
    if (c.old) {
      // The limit in the expected line comes from the same function the validator's rule is named
      // by, so this check follows a change of the limit, while the table above pins its value.
      EXPECT_TRUE(log.contains(QStringLiteral("[雷达时间] 超过 %1 天的旧闻（类别=%2），丢弃！")
                                   .arg(_calc_intel_max_days(QString(), QString(), QString::fromUtf8(c.kind)))
                                   .arg(QString::fromUtf8(c.kind))));
    }
    if (!c.kept && !c.old) {
      EXPECT_TRUE(log.contains(QStringLiteral("[雷达时间] 异常未来日期，丢弃！")));
    }
  }
  // Refusals by date are counted apart from those of the other gates.
  EXPECT_EQ(scope.drops.gate_dropped, 0);
}

// A month and day without a year may lie up to three days ahead: on 12-20 the text "12月23日" is
// this year's and "12月24日" last year's. "2月29日" read on 2028-02-01 cannot move back, as 2027 has
// no such day, so it stays a future date. Full-width digits are read like plain ones, and an
// impossible day such as 02-30 gives neither a date nor a marker.
TEST(IntelPubDate, DateTextsTable) {
  struct Case {
    const char* text;
    QDate today;
    const char* want;  // a date, a marker or "" for none
  } cases[] = {
      {"2025年3月5日", QDate(2025, 3, 20), "2025-03-05"},
      {"2025/3/5", QDate(2025, 3, 20), "2025-03-05"},
      {"2025.03.05 周三 10:00", QDate(2025, 3, 20), "2025-03-05"},
      {"3月5日", QDate(2026, 3, 20), "2026-03-05"},
      {"05/03/2025", QDate(2026, 5, 20), "2026-05-03"},
      {"2025-02-30", QDate(2025, 3, 20), ""},
      {"未知", QDate(2026, 5, 20), ""},
      {"", QDate(2026, 5, 20), ""},
      {"上周", QDate(2026, 5, 20), ""},
      {"２０２６年５月１８日", QDate(2026, 5, 20), "2026-05-18"},
      {"2026-06-01", QDate(2026, 5, 20), "__FUTURE__"},
      // A month and day without a year that would lie ahead is last year's.
      {"12月30日", QDate(2026, 1, 2), "2025-12-30"},
      {"12月23日", QDate(2026, 12, 20), "2026-12-23"},
      {"12月24日", QDate(2026, 12, 20), "2025-12-24"},
      {"2月29日", QDate(2028, 2, 1), "__FUTURE__"},
      {"05/03/2025", QDate(2026, 1, 2), "2025-05-03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PubDateRead r = _parse_intel_pub_date(QString::fromUtf8(c.text), c.today, 365);
    // A valid date comes first; otherwise the marker tells a refused future date from a text that
    // could not be read, for which it is empty.
    const QString got = r.date.isValid() ? r.date.toString(QStringLiteral("yyyy-MM-dd")) : r.marker;
    EXPECT_EQ(got, QString::fromUtf8(c.want));
  }
  // The default age limit is 30 days.
  EXPECT_EQ(_parse_intel_pub_date(QStringLiteral("2026-04-19"), kDay).marker, _PUB_DATE_OLD);
  // Without a kind, the limit is 30 days even when a dimension and a show name are given.
  EXPECT_EQ(_calc_intel_max_days(QStringLiteral("买家"), QStringLiteral("越南展")), 30);
}

// Read on 2026-01-02, "12月30日" in the current year would lie almost a year ahead. Taken as last
// year's it is three days old and passes, and the item then carries the full date.
TEST_F(IntelValidation, DecemberNewsReadInEarlyJanuaryIsKept) {
  const auto r = check(QStringLiteral("12月30日"), QStringLiteral("customer_news"), 80, QDate(2026, 1, 2));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pub_date, QStringLiteral("2025-12-30"));
  // Its age rules still apply: 40 days back is too old for customer news.
  EXPECT_FALSE(check(QStringLiteral("11月23日"), QStringLiteral("customer_news"), 80, QDate(2026, 1, 2)));
}

TEST_F(IntelValidation, CountryScope) {
  // The country must equal an entry once trimmed, so "越南（河内）" is refused. An empty country and
  // "不详" are both treated as not recognised and get a line of their own.
  scope.countries = {QStringLiteral("越南")};
  struct Case {
    const char* country;
    bool kept;
    const char* line;
  } cases[] = {
      {"越南", true, nullptr},
      {" 越南 ", true, nullptr},
      {"越南（河内）", false, "[雷达质检] 国家不在销售盘子（越南（河内）），丢弃"},
      {"印尼", false, "[雷达质检] 国家不在销售盘子（印尼），丢弃"},
      {"", false, "[雷达质检] 国家没识别出来，丢弃（盘子里只收本国/目标国情报）"},
      {"不详", false, "[雷达质检] 国家没识别出来，丢弃（盘子里只收本国/目标国情报）"},
  };
  int dropped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    log.clear();
    // The item has no date, and undated items are let through, so the country alone decides here.
    IntelItem it;
    it.content = QStringLiteral("越南某厂扩产采购设备一批");
    it.country = QString::fromUtf8(c.country);
    EXPECT_EQ(_validate_intel_item(it, kDay, scope).has_value(), c.kept);
    if (!c.kept) ++dropped;
    if (c.line) {
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.line)));
    }
  }
  EXPECT_EQ(scope.drops.gate_dropped, dropped);
  // With an empty list the same kind of unknown country is accepted.
  scope.countries.clear();
  IntelItem unknown;
  unknown.content = QStringLiteral("越南某厂扩产采购设备一批");
  unknown.country = QStringLiteral("未知");
  EXPECT_TRUE(_validate_intel_item(unknown, kDay, scope).has_value());
}

TEST_F(IntelValidation, ScoreGateAndLeniency) {
  // The gate for a dated item is 70, and 70 itself passes.
  EXPECT_FALSE(check(QStringLiteral("2026-05-18"), QStringLiteral("market"), 69));
  EXPECT_TRUE(check(QStringLiteral("2026-05-18"), QStringLiteral("market"), 70));
  log.clear();
  // An item without a readable date skips the score gate, so even a score of 10 is kept and the
  // date text stays as it was. The preview in the log gets its "..." although the content fits
  // whole.
  const auto undated = check(QStringLiteral("未知"), QStringLiteral("market"), 10);
  ASSERT_TRUE(undated);
  EXPECT_EQ(undated->pub_date, QStringLiteral("未知"));
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达宽容] 无法提取有效日期，保留线索并标记为未知！内容预览：越南某汽车零部件厂扩产采购机床设备...")));

  // A valid date does not save an item without content.
  IntelItem empty;
  empty.pub_date = QStringLiteral("2026-05-18");
  EXPECT_FALSE(_validate_intel_item(empty, kDay, scope));
  IntelItem no_link;
  // The preview holds 15 characters and the rocket counts as one of them, though it takes two
  // QChars; cutting by QChar would lose one more character.
  no_link.content = QStringLiteral("🚀越南某汽车零部件厂扩产采购机床设备一批");
  log.clear();
  ASSERT_TRUE(_validate_intel_item(no_link, kDay, scope));
  EXPECT_TRUE(log.contains(QStringLiteral("[雷达放行] 缺失原文链接，但为了干货不流失，强行收录：🚀越南某汽车零部件厂扩产采购机...")));
}

// A trusted domain adds 15 when the host is that domain or lies below it. User name, port and a
// final dot are left out of the comparison. The domain inside a longer host, a path or a query
// earns nothing, nor does "notgov.cn", where no dot stands before the match. The sum is not
// capped: 100 becomes 115.
TEST(SourceTrust, TheBonusGoesByHost) {
  struct Case {
    const char* url;
    int score;
    int want;
  } cases[] = {
      {"", 80, 80},
      {"http://www.mofcom.gov.cn/article/x.html", 80, 95},
      {"https://gov.cn/", 80, 95},
      {"https://news.xinhuanet.com/a?u=1", 100, 115},
      {"https://user@www.reuters.com:443/world", 80, 95},
      {"https://gov.cn.evil.example/x", 80, 80},
      {"http://spam.example/?u=gov.cn", 80, 80},
      {"http://spam.example/gov.cn/xinhuanet.com", 80, 80},
      {"https://notgov.cn/", 80, 80},
      {"https://www.people.com.cn.", 80, 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    IntelItem it;
    it.score = c.score;
    // The caller passes the link in lower case, and the return value says whether the bonus was
    // given.
    EXPECT_EQ(_check_intel_privileges(QString::fromUtf8(c.url).toLower(), it), c.want != c.score);
    EXPECT_EQ(it.score, c.want);
  }
  int count = 0;
  for (const auto& [group, domains] : TRUSTED_DOMAINS()) count += static_cast<int>(domains.size());
  // Pins the size of the list, so adding or removing a domain means changing this number too.
  EXPECT_EQ(count, 21);
}

TEST_F(IntelValidation, TrustBonusCountsAtTheScoreGate) {
  IntelItem a;
  a.content = QStringLiteral("越南某厂扩产采购设备一批");
  a.pub_date = QStringLiteral("2026-05-18");
  // The host is in capitals and the bonus still applies, so the validator has to lower the case
  // before it asks for trust.
  a.source_url = QStringLiteral("https://WWW.MOFCOM.gov.cn/x");
  a.score = 55;
  ASSERT_TRUE(_validate_intel_item(a, kDay, scope));
  // The validator changes the item it is given: 55 plus 15 is now stored, just enough for the
  // gate. The copy below therefore sets its score again, and 54 plus 15 is 69, which is refused.
  EXPECT_EQ(a.score, 70);
  IntelItem b = a;
  b.score = 54;
  EXPECT_FALSE(_validate_intel_item(b, kDay, scope));
  // A refused item never reaches the trust check.
  IntelItem old = a;
  // Set to 80 so that an added bonus would show as 95 in the last check.
  old.score = 80;
  old.pub_date = QStringLiteral("2024-01-01");
  EXPECT_FALSE(_validate_intel_item(old, kDay, scope));
  EXPECT_EQ(old.score, 80);
}

TEST(IntelBlockGate, ShortBlocksAndHostileInput) {
  IntelRunScope scope;
  test::LogCapture log;
  // The block is trimmed before it is measured: nine digits are too short and ten are enough. Ten
  // digits without a label still give an item, so this step does not ask for content; that is left
  // to the validator.
  EXPECT_FALSE(_parse_single_intel_block(QStringLiteral("  123456789  "), kDay, scope));
  EXPECT_TRUE(_parse_single_intel_block(QStringLiteral("1234567890"), kDay, scope));
  EXPECT_FALSE(_parse_single_intel_block(QString(), kDay, scope));
  // A block that is just a code fence counts as empty.
  EXPECT_FALSE(_parse_single_intel_block(QStringLiteral("```\n```"), kDay, scope));
  // Emoji count as one character each.
  EXPECT_FALSE(_parse_single_intel_block(QStringLiteral("😀😀😀😀😀😀😀😀😀"), kDay, scope));

  // The content must come through whole, with no cut and no failure on a summary of 200000
  // characters.
  const QString huge = block(QString(200000, QChar(u'厂')), QStringLiteral("[发布] 2026-05-18\n[分数] 90\n[来源] https://a.cn\n"));
  const auto big = _parse_single_intel_block(huge, kDay, scope);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->content.size(), 200000);

  // The zero character stands in the middle of the summary, and the labels after it must still be
  // read; the class and the link checked below come from there. The link stops before "é", which
  // is not ASCII.
  QString ctrl = block(QStringLiteral("越南\x01工厂\x1f扩产") + QChar(0) + QStringLiteral("采购"),
                       QStringLiteral("[标签] ||\n[发布] 2026-05-18\n[来源] https://a.cn/é"));
  const auto c = _parse_single_intel_block(ctrl, kDay, scope);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pl, QString());
  EXPECT_EQ(c->source_url, QStringLiteral("https://a.cn/"));
}

}  // namespace
}  // namespace vm
