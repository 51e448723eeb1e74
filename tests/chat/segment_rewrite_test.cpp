#include <gtest/gtest.h>

#include "chat/segment_rewrite.h"
#include "chat_print.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::u;

TEST(SentenceRepairs, Dedupe) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      // Differ only in white space: the second goes, the first keeps its own blanks.
      {"王总您好我是展会的小李。王总 您好 我是展会的 小李。", "王总您好我是展会的小李。"},
      // Short pieces are never compared.
      {"好的。好的。", "好的。好的。"},
      // A repeated heading line (8 or more characters without white space) goes.
      {"### 📱 微信推送文案\n王总好。\n### 📱 微信推送文案\n", "### 📱 微信推送文案\n王总好。\n"},
      // Every terminator ends a piece, the ASCII semicolon included.
      {"我们下周发您展位图;我们下周发您展位图!", "我们下周发您展位图;"},
      // A near copy goes, a looser one stays.
      {"一二三四五六七八九十。一二三四五六七八九零。一二三四五六七甲乙丙。",
       "一二三四五六七八九十。一二三四五六七甲乙丙。"},
  };
  for (const Case& c : cases) EXPECT_EQ(_dedupe_sentences(u(c.in)), u(c.out)) << c.in;
  // 17 of 20 characters shared is a similarity of exactly 0.85: not a duplicate.
  const QString a = u("甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳一二三。");
  const QString b = u("甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳四五六。");
  EXPECT_EQ(_dedupe_sentences(a + b), a + b);
  const QString c = u("甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳未一二。");
  EXPECT_EQ(_dedupe_sentences(a + c), a);
}

TEST(SentenceRepairs, TimePoints) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"明天上午十点给您电话。", "这两天给您电话。"},
      {"周三下午我们再聊。", "下周我们再聊。"},
      {"今天下午3点我打给您。", "今天我打给您。"},
      {"下周三下午3点我打给您。", "下周我打给您。"},
      {"明天下午３点半我打给您。", "这两天我打给您。"},
      {"后天 10 点 30 分见。", "这两天见。"},
      // 下 alone is no day word, and the words around a time point stay.
      {"您看下资料，下午我再打给您。", "您看下资料，下午我再打给您。"},
      {"我把资料发您一下，明天下午3点前回我一句。", "我把资料发您一下，这两天前回我一句。"},
      {"下午三点我打给您。", "下午三点我打给您。"},
      // A day word apart from its time is no time point.
      {"明天我们约在下午三点。", "明天我们约在下午三点。"},
      {"明天。下午三点。", "明天。下午三点。"},
      // A deadline keeps the times of its own piece only.
      {"签证明天上午十点截止。", "签证明天上午十点截止。"},
      {"明天上午十点打给您；截单在周五。", "这两天打给您；截单在周五。"},
      // Several time points in one piece.
      {"今天下午或明天上午都行。", "今天或这两天都行。"},
  };
  for (const Case& c : cases) EXPECT_EQ(_soften_time_points(u(c.in)), u(c.out)) << c.in;
}

TEST(SentenceRepairs, TravelDrop) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"王总好。明天我正好在您园区附近。资料我先发您。", "王总好。资料我先发您。"},
      {"周三我登门拜访；资料我先发您。", "资料我先发您。"},
      // A visit whose day was already softened is still a visit.
      {"王总好。这两天我正好在您园区附近，方便见面聊聊吗？资料我先发您。", "王总好。"},
      // A line break does not end a piece here; blank pieces go.
      {"王总好，\n明天我过来一趟。资料我先发您。  ", "资料我先发您。"},
      // What stays is softened.
      {"明天上午十点给您电话。周二我去您厂房看看。", "这两天给您电话。"},
      {"明天我去您厂房看看。", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(_soften_and_drop_travel(u(c.in)), u(c.out)) << c.in;
}

TEST(SegmentRewrite, TrimToLimit) {
  struct Case {
    QString body;
    int limit;
    QString out;
  };
  const QString ten = u("一二三四五六七八九。");
  const Case cases[] = {
      // Within the limit: unchanged, not even stripped.
      {u(" 一二三。 "), 6, u(" 一二三。 ")},
      {ten + ten, 20, ten + ten},
      {ten + ten + u("甲"), 20, ten + ten},
      {ten + u("\n") + ten, 12, ten},
      // The first sentence alone is too long: a hard cut.
      {ten + ten, 5, u("一二三四五")},
      // The ASCII semicolon ends no sentence here.
      {u("一二三;四五六;七八九。"), 8, u("一二三;四五六;")},
      // Emoji count one character.
      {u("📱📱📱。📞📞📞。"), 4, u("📱📱📱。")},
  };
  for (const Case& c : cases) EXPECT_EQ(_trim_to_limit(c.body, c.limit), c.out) << c.body.toStdString();
}

TEST(SegmentRewrite, CleanVoiceBody) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", "   "},
      {"草稿一\n微信文案：王总好。", "王总好。"},
      {"微信文案：王总好。", "微信文案：王总好。"},
      {"电话实战脚本：第一版\n电话实战脚本：第二版", "第二版"},
      {"王总好✅📌。\n※内部备注\n**重点**\n\n\n\n资料发您。", "王总好。\n重点\n\n资料发您。"},
      // The star, flags and the zero-width joiner stay.
      {"⭐\U0001F1E8\U0001F1F3\u200d好", "⭐\U0001F1E8\U0001F1F3\u200d好"},
  };
  for (const Case& c : cases) EXPECT_EQ(_clean_voice_body(u(c.in)), u(c.out)) << c.in;
}

TEST(SegmentRewrite, RewriteAndApply) {
  struct Case {
    const char* title;
    const char* seg;
    QStringList problems;
    const char* out;  // empty: not applied
  };
  const QString mark = u("缺少【有据/推演/未获取】标记");
  const Case cases[] = {
      // A heading alone is nothing to keep, unless the tag is missing.
      {"### 📌 企业底牌", "### 📌 企业底牌\n", {u("重复段落已去重")}, ""},
      {"### 📌 企业底牌", "### 📌 企业底牌\n", {mark}, "### 📌 企业底牌\n【推演】"},
      {"### 📌 企业底牌", "### 📌 企业底牌\n  公司做机床。\n", {mark}, "### 📌 企业底牌\n【推演】公司做机床。"},
      // Every sentence an invented visit: the body stays as it was.
      {"### 📞 电话实战脚本", "### 📞 电话实战脚本\n明天我正好在您园区附近。\n", {u("虚构了销售本人行程或时间承诺")},
       "### 📞 电话实战脚本\n明天我正好在您园区附近。"},
      {"### 📞 电话实战脚本", "### 📞 电话实战脚本\n王总好。明天我正好在您园区附近。资料我先发您。\n※备注\n",
       {u("虚构了销售本人行程或时间承诺")}, "### 📞 电话实战脚本\n王总好。资料我先发您。"},
      // Length: 240 for WeChat, 120 for every other segment; the tag comes after the trim.
      {"### 📱 微信推送文案", "### 📱 微信推送文案\n草稿\n微信推送文案：王总好📌。\n", {u("微信文案超过240字")},
       "### 📱 微信推送文案\n王总好。"},
      // Applied even when nothing changed; the clean leaves the heading's mark alone.
      {"### 📞 电话实战脚本", "### 📞 电话实战脚本\n王总好，资料发您。", {u("重复段落已去重")},
       "### 📞 电话实战脚本\n王总好，资料发您。"},
      // CR line ends: lines rejoined with LF.
      {"### 📌 企业底牌", "### 📌 企业底牌\r\n甲。\r乙【有据】", {u("合规含不相关项已剔除")}, "### 📌 企业底牌\n甲。\n乙【有据】"},
  };
  for (const Case& c : cases) {
    const auto [text, applied] = _selfcheck_apply_rewrite(u(c.title), u(c.seg), c.problems);
    EXPECT_EQ(applied, *c.out != 0) << c.seg;
    EXPECT_EQ(text, *c.out ? u(c.out) : u(c.seg)) << c.seg;
  }
  // A segment that is no WeChat or phone segment is trimmed to 120 and not cleaned.
  const QString long_body = QString(130, QChar(u'甲'));
  EXPECT_EQ(_rewrite_segment(u("### 📌 企业底牌"), u("### 📌 企业底牌\n**") + long_body, {u("电话脚本超过140字")}),
            u("### 📌 企业底牌\n**") + QString(118, QChar(u'甲')));
  const QString body = QString(120, QChar(u'甲')) + u("。");
  EXPECT_EQ(_rewrite_segment(u("### 📌 企业底牌"), u("### 📌 企业底牌\n") + body, {u("电话脚本超过140字"), mark}),
            u("### 📌 企业底牌\n【推演】") + QString(120, QChar(u'甲')));
}

}  // namespace
}  // namespace vm
