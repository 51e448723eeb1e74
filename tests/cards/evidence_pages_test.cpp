/*
 * Checks the pure text functions that turn fetched pages into prompt text, with literal inputs and
 * exact expected strings. Page blocks are built from titles, addresses and bodies; the digest and
 * the outline then read text with the same ━━━ headings back, so a change to the heading format
 * touches all three. Other cases cover the choice of addresses and the sentence filter for
 * exhibitions. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "ai/web_search.h"
#include "cards/evidence_pages.h"
#include "core/text.h"
#include "qstring_print.h"

using namespace vm;

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }

FetchedPage page(const QString& url, const QString& title, const QString& text) { return {url, title, text}; }
}  // namespace

TEST(EvidencePages, PageBlocks) {
  EXPECT_EQ(format_pages_for_prompt({}), QString());
  // A page without a title shows its address in the heading instead.
  EXPECT_EQ(format_pages_for_prompt({page(u("https://a.cn"), u("公司官网"), u("正文甲")),
                                     page(u("https://b.cn/x"), QString(), u("正文乙"))}),
            u("━━━ 网页1：公司官网 ━━━\nURL：https://a.cn\n正文：\n正文甲\n\n"
              "━━━ 网页2：https://b.cn/x ━━━\nURL：https://b.cn/x\n正文：\n正文乙"));
  const QString body = QString(2999, QChar(u'字')) + u("😀");
  const QString one = format_pages_for_prompt({page(u("u"), u("T"), body)});
  EXPECT_EQ(one, u("━━━ 网页1：T ━━━\nURL：u\n正文：\n") + QString(2500, QChar(u'字')));

  // Blocks of 2000, 2000, 1500 and 100 characters under a budget of 5000: the third ends the list.
  const QString head = u("━━━ 网页N：T ━━━\nURL：u\n正文：\n");
  // Builds a page whose whole block is n characters long, heading included. The placeholder N
  // takes the room of a one-digit page number.
  auto sized = [&](int n) { return page(u("u"), u("T"), QString(n - cp_len(head), QChar(u'字'))); };
  const QString four = format_pages_for_prompt({sized(2000), sized(2000), sized(1500), sized(100)}, 5000);
  EXPECT_EQ(four.count(u("━━━ 网页")), 2);
  // Two blocks of 2000 and the two line breaks between them. The third would bring it to 5504,
  // over 5000, and the block of 100 is not tried although it would fit.
  EXPECT_EQ(cp_len(four), 4002);
  EXPECT_EQ(format_pages_for_prompt({sized(2000)}, 2000).size(), 2000);  // exactly the budget
  EXPECT_EQ(format_pages_for_prompt({sized(2001), sized(10)}, 2000), QString());
}

TEST(EvidencePages, AddressesAndHosts) {
  const QStringList urls = {u("https://a.cn/1"), u("https://a.cn/1"), u("https://WWW.A.cn/2"), u("a.cn/3"),
                            u("https://b.cn/1")};
  EXPECT_EQ(dedup_urls(urls), (QStringList{u("https://a.cn/1"), u("https://b.cn/1")}));
  // An exact repeat uses up no place: if it did, the second a.cn address would be refused under a
  // limit of 2.
  EXPECT_EQ(dedup_urls(urls, 2), (QStringList{u("https://a.cn/1"), u("https://WWW.A.cn/2"), u("https://b.cn/1")}));
  EXPECT_EQ(dedup_urls(urls, 0), QStringList{});

  // An address is taken after the full-width colon and runs to the next blank, so the full-width
  // comma stays in it. The one after an ASCII colon and the ftp one are passed over.
  const std::pair<const char*, QStringList> texts[] = {
      {"", {}},
      {"【甲】\n来源：https://a.cn/x，\n来源:https://b.cn\n说明 来源：http://c.cn/y z\n来源：ftp://d.cn",
       {u("https://a.cn/x，"), u("http://c.cn/y")}},
  };
  for (const auto& [text, expected] : texts) EXPECT_EQ(extract_urls_from_text(u(text)), expected) << text;
}

TEST(EvidencePages, Digest) {
  EXPECT_EQ(digest_evidence_for_prompt(u(" \n\u3000")), QString());
  // No page header: the first line is the head, matching lines of the rest follow.
  EXPECT_EQ(digest_evidence_for_prompt(u("公司概况\n闲话一句\n注册资本5000万\n成立于2010 年\n数字3\n")),
            u("公司概况\n注册资本5000万\n成立于2010 年"));
  // The research agent's shape: a heading, page blocks, a search summary after the last one.
  const QString evidence = u("【网页证据】\n━━━ 网页1：官网 ━━━\nURL：https://a.cn\n正文：\n员工300人\n闲话\n"
                             "\n━━━ 网页2：新闻 ━━━\nURL：https://b.cn\n正文：\n签约越南代理\n\n搜索摘要：出口额1.5亿");
  // The URL and 正文 lines disappear along with the chatter. The search summary has no heading of
  // its own and is digested as part of the last page.
  EXPECT_EQ(digest_evidence_for_prompt(evidence),
            u("【网页证据】\n\n━━━ 网页1：官网 ━━━\n员工300人\n\n━━━ 网页2：新闻 ━━━\n签约越南代理\n搜索摘要：出口额1.5亿"));
  // At most 12 lines a page, each cut to 400 characters; a keyword past the cut is not seen.
  QString many = u("━━━ 网页1：甲 ━━━\n");
  for (int i = 0; i < 15; ++i) many += u("采购") + QString::number(i) + u("\n");
  many += QString(400, QChar(u'长')) + u("采购\n");
  const QString d = digest_evidence_for_prompt(many);
  // Thirteen lines: the heading and 采购0 to 采购11.
  EXPECT_EQ(d.count('\n'), 12);
  EXPECT_TRUE(d.endsWith(u("采购11")));
  EXPECT_EQ(digest_evidence_for_prompt(u("头\n") + QString(400, QChar(u'长')) + u("采购")), u("头"));
  // A block that does not fit: its head part when the room exceeds 200, else nothing.
  const QString big = u("━━━ 网页1：甲 ━━━\n") + QString(300, QChar(u'注')) + u("注册资本\n");
  EXPECT_EQ(digest_evidence_for_prompt(big, 250), cp_left(u("━━━ 网页1：甲 ━━━\n") + QString(300, QChar(u'注')), 250));
  // When nothing fits, the result is the start of the raw input, uncut at the front: the two
  // leading blanks remain.
  EXPECT_EQ(digest_evidence_for_prompt(u("  ") + big, 150), cp_left(u("  ") + big, 150));
}

TEST(EvidencePages, ExhibitionFilter) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"公司计划明年参展。天眼查显示注册资本1000万！这家工厂的主要客户分布在华东和华南各省市地区吗？短句",
       "公司计划明年参展\n这家工厂的主要客户分布在华东和华南各省市地区吗"},
      {"企查查：公司在越南设厂", ""},
      {"一二三四五六七八九十一二三四五六七八九十", ""},
      {"一二三四五六七八九十一二三四五六七八九十一", "一二三四五六七八九十一二三四五六七八九十一"},
      {"出口.今年!明年?再说；好", "出口.今年!明年?再说；好"},
  };
  // A sentence needs a telling word or more than 20 characters: 20 numerals are dropped and 21
  // kept. One naming 天眼查 or 企查查 goes even if it also mentions 越南. ASCII marks and the full-width
  // semicolon do not split.
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_search_text_for_exhibition(u(in)), u(out)) << in;
}

TEST(EvidencePages, Outline) {
  EXPECT_EQ(search_evidence_outline(QString()), u("共 1 页 · 原文 0 字\n（未解析到分页标题，下面是原文预览）"));
  QString ten = u("前言\n");
  for (int i = 1; i <= 10; ++i) ten += u("━━━ 网页") + QString::number(i) + u("：标题") + QString::number(i) + u(" 副题 ━━━\n正文\n\n");
  ten += u("搜索摘要");
  QStringList want{u("共 10 页 · 原文 ") + QString::number(cp_len(ten)) + u(" 字")};
  // The list stops at eight pages while the first line still counts ten, and a title ends at its
  // first blank.
  for (int i = 1; i <= 8; ++i) want << u("网页") + QString::number(i) + u("：标题") + QString::number(i);
  EXPECT_EQ(search_evidence_outline(ten), want.join('\n'));

  // Pages are numbered by position, so a heading that says 3 is listed as 1. Titles are cut at 90
  // characters and may start on a later line.
  const std::pair<QString, QString> cases[] = {
      {u("━━━ 网页3：") + QString(95, QChar(u'长')) + u(" ━━━"), u("网页1：") + QString(90, QChar(u'长'))},
      {u("━━━网页:https://a.cn ━━━"), u("网页1：https://a.cn")},
      {u("━━━ 网页7：\n\n  下一行 ━━━"), u("网页1：下一行")},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(search_evidence_outline(text).split('\n').value(1), line) << text.toStdString();
  const QString empty_title = u("━━━ 网页1： ━━━\nURL：u");
  EXPECT_EQ(search_evidence_outline(empty_title),
            u("共 1 页 · 原文 ") + QString::number(cp_len(empty_title)) + u(" 字\n（未解析到分页标题，下面是原文预览）"));
}

TEST(EvidencePages, TenThousandPageHeaders) {
  QString text;
  for (int i = 1; i <= 10000; ++i) text += u("━━━ 网页") + QString::number(i) + u("：页") + QString::number(i) + u(" ━━━\n产值1亿\n");
  const QString outline = search_evidence_outline(text);
  EXPECT_TRUE(outline.startsWith(u("共 10000 页")));
  EXPECT_EQ(outline.count('\n'), 8);
  const QString digest = digest_evidence_for_prompt(text);
  EXPECT_LE(cp_len(digest), 4000 + 10000);
  EXPECT_TRUE(digest.startsWith(u("━━━ 网页1：页1 ━━━\n产值1亿\n\n━━━ 网页2")));
  // This function does not count these headings: the text that the outline reports as 10000 pages
  // gives zero here, so the two counts are not interchangeable.
  EXPECT_EQ(_count_search_pages(text), 0);
}
