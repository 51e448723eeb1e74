/*
 * Checks the rules that judge, shorten and compare company names. The larger tests walk a table of
 * inputs and expected results and print the failing input. The functions do not share one idea of
 * a bare name: 甲乙集团有限公司 becomes 甲乙 in _short_company and in the dedupe key, but 甲乙集团 in
 * normalize_company_for_key. A change to one function therefore says nothing about the tables of
 * the others.
 */
#include <gtest/gtest.h>

#include "records/company_names.h"

using namespace vm;

namespace {
// Gives an empty but non-null string for "", so the null cases have to be written as QString().
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// The two verdicts are independent, and neither implies the other: 甲乙公司 is archivable but not
// complete, while 甲乙有限公司（筹） is complete but not archivable. Length matters as well as the ending:
// 甲乙有限公司 with six characters is complete, 乙有限公司 with five is only archivable, and the three
// characters of 乙公司 are neither. A line break at the end is tolerated, one inside the name is not.
TEST(CustomerRulesNames, ArchivableAndCompleteFullNames) {
  const struct {
    const char* name;
    bool archivable;
    bool complete;
  } cases[] = {
      {"甲乙科技有限公司", true, true},
      {"甲乙公司", true, false},
      {"乙公司", false, false},
      {"甲乙科技", false, false},
      {"甲乙有限公司（筹）", false, true},
      {"甲乙商店", true, false},
      {"甲乙店", false, false},
      {"备注：甲乙有限公司", false, false},
      {"甲乙科技有限公司\n", true, true},
      {"甲乙科技\n有限公司", false, false},
      {"甲乙有限公司", true, true},
      {"乙有限公司", true, false},
      {"甲乙科技公司", true, false},
      {"甲乙科技有限公司华南分公司", true, true},
      {"微信甲乙科技有限公司", false, false},
      {"甲乙电话科技有限公司", false, false},
      {"甲乙:科技有限公司", false, false},
      {"  甲乙制衣厂  ", true, false},
      {"某某设计研究院", true, true},
      {"甲乙合伙", true, false},
      // A registered ending alone is nobody's name.
      {"有限公司", false, false},
      {"股份有限公司", false, true},
      {"集团有限公司", false, true},
      {"有限责任公司", false, true},
      {"", false, false},
      {"（）·-", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_archivable_full_name(S(c.name)), c.archivable) << "archivable " << c.name;
    EXPECT_EQ(is_complete_full_name(S(c.name)), c.complete) << "complete " << c.name;
  }
  EXPECT_FALSE(is_archivable_full_name(QString()));
}

// The first argument is the person's name. A full name that only repeats it after trimming, or
// that does not look like a company, comes back empty, so the caller can treat empty as no full
// name.
TEST(CustomerRulesNames, SanitizeFullName) {
  EXPECT_EQ(_sanitize_full_name(S("张三"), S("")), S(""));
  EXPECT_EQ(_sanitize_full_name(S("张三"), S(" 张三 ")), S(""));
  EXPECT_EQ(_sanitize_full_name(S("张三"), S("甲乙科技")), S(""));
  EXPECT_EQ(_sanitize_full_name(S("张三"), S("  甲乙科技有限公司 ")), S("甲乙科技有限公司"));
  EXPECT_EQ(_sanitize_full_name(S("张三"), S("有限公司")), S(""));
}

// A compound ending goes as a whole, so 甲乙股份有限公司 gives 甲乙 and not 甲乙股份. A name that is nothing but
// an ending is kept, since removing it would leave nothing. The result is cut to 20 characters,
// and a space before the ending survives.
TEST(CustomerRulesNames, ShortCompany) {
  const struct {
    QString in, out;
  } cases[] = {
      {S("甲乙科技有限公司"), S("甲乙科技")},
      {S("甲乙集团有限公司"), S("甲乙")},
      {S("甲乙股份有限公司"), S("甲乙")},
      {S("甲乙有限责任公司"), S("甲乙")},
      {S("甲乙集团"), S("甲乙")},
      {S("有限公司"), S("有限公司")},
      {S("甲乙制衣厂"), S("甲乙制衣厂")},
      {QString(30, QChar(0x7532)), QString(20, QChar(0x7532))},
      {S("甲乙 有限公司"), S("甲乙 ")},
      {S(""), S("")},
  };
  for (const auto& c : cases) EXPECT_EQ(_short_company(c.in), c.out) << c.in.toStdString();
}

// The prefix of the key names its source, so a phone key can never equal a company key. A source
// that is empty after normalization passes the turn on: 有限公司 as company leaves nothing, and the
// phone is used. Full names lose 省 and 市 wherever they stand, even in 市场, while the company keeps
// 市 in 广州市甲乙. A phone needs at least seven digits.
TEST(CustomerRulesNames, DedupeKey) {
  const struct {
    QString company, full_name, phone, key;
  } cases[] = {
      // Full name first, whatever company and phone say.
      {S("乙"), S("  广东省甲乙（深圳）科技有限公司 "), S("13800138000"), S("fn:广东甲乙深圳科技有限公司")},
      {S(""), S("甲乙市场服务有限公司"), S(""), S("fn:甲乙场服务有限公司")},
      {S(""), S("ABC Co., Ltd."), S(""), S("fn:ABCCo.,Ltd.")},
      {S(""), S("甲乙科技有限公司"), S(""), S("fn:甲乙科技有限公司")},
      {S(""), S("甲乙科技股份有限公司"), S(""), S("fn:甲乙科技股份有限公司")},
      {S(""), S("甲·乙-科技(中国)\u3000有限公司"), S(""), S("fn:甲乙科技中国有限公司")},
      {S(""), S("【甲乙】科技—有限公司"), S(""), S("fn:【甲乙】科技—有限公司")},
      // A full name of removed characters only counts as empty.
      {S("甲乙科技"), S("（）"), S(""), S("co:甲乙科技")},
      {S("甲乙科技"), S("省市"), S(""), S("co:甲乙科技")},
      // Company next.
      {S("甲乙科技股份有限公司"), S(""), S(""), S("co:甲乙科技股份")},
      {S("甲乙集团有限公司"), S(""), S(""), S("co:甲乙")},
      {S("甲乙有限责任公司"), S(""), S(""), S("co:甲乙")},
      {S("甲乙制衣厂"), S(""), S(""), S("co:甲乙制衣")},
      {S("甲乙集团公司深圳厂"), S(""), S(""), S("co:甲乙深圳")},
      {S("广州市甲乙"), S(""), S(""), S("co:广州市甲乙")},
      {S(" 甲 乙 "), S(""), S(""), S("co:甲乙")},
      {QString(25, QChar(0x7532)) + S("有限公司"), S(""), S(""), S("co:") + QString(20, QChar(0x7532))},
      {S("有限公司"), S(""), S("13800138000"), S("ph:13800138000")},
      // Phone last.
      {S(""), S(""), S("123456"), S("")},
      {S(""), S(""), S("1234567"), S("ph:1234567")},
      {S(""), S(""), S("+86 138-0013-8000"), S("ph:13800138000")},
      {S(""), S(""), S("8613800138000"), S("ph:13800138000")},
      {S(""), S(""), S("１３８００１３８０００"), S("ph:１３８００１３８０００")},
      {S(""), S(""), S(""), S("")},
      {QString(), QString(), QString(), S("")},
      {S("（ ）·-"), S("( )"), S("--"), S("")},
      {S("股份有限公司"), S(""), S(""), S("co:股份")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(company_dedupe_key(c.company, c.full_name, c.phone), c.key)
        << c.company.toStdString() << " | " << c.full_name.toStdString() << " | " << c.phone.toStdString();
  // The full name keeps its legal form in the key, so two firms that differ only in 股份 are not
  // merged.
  EXPECT_NE(company_dedupe_key(S(""), S("甲乙科技有限公司")), company_dedupe_key(S(""), S("甲乙科技股份有限公司")));
  EXPECT_EQ(company_dedupe_key(), S(""));
}

// The result may be empty, as for 集团 or 东莞市有限公司, so callers must expect an empty key. The prefixes
// are particular places and not a pattern: 东莞市 is removed, 广东省 stays.
TEST(CustomerRulesNames, CompanyKey) {
  const struct {
    QString in, out;
  } cases[] = {
      {S("东莞市甲乙五金有限公司"), S("甲乙五金")},
      {S("甲乙五金"), S("甲乙五金")},
      {S("甲乙股份有限公司"), S("甲乙")},
      {S("甲乙有限责任公司"), S("甲乙")},
      {S("  深圳市甲乙集团\u3000"), S("甲乙")},
      // One suffix and one prefix at most, the first in table order.
      {S("甲乙有限公司集团"), S("甲乙有限公司")},
      {S("上海市北京市甲乙"), S("北京市甲乙")},
      {S("甲乙集团有限公司"), S("甲乙集团")},
      // A prefix is removed only after the suffix, and inner spaces stay.
      {S("深圳市 甲乙 有限公司"), S("甲乙")},
      {S("广东省甲乙有限公司"), S("广东省甲乙")},
      {S("ABC Co"), S("ABC Co")},
      {S("东莞市有限公司"), S("")},
      {S("集团"), S("")},
      {S(""), S("")},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_company_for_key(c.in), c.out) << c.in.toStdString();
}
