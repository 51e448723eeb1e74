/*
 * Checks the passes that strip writing instructions, source lines and internal notes from Chinese
 * sales copy and turn its HTML headings into Markdown ones. Each test walks a table in which near
 * misses that must stay untouched sit beside inputs that change. Where a pass reports what it
 * removed, the log text is compared as well. The tests share no state.
 */
#include <gtest/gtest.h>

#include "cards/copy_clean.h"
#include "qstring_print.h"
#include "support/log_capture.h"

using namespace vm;
using vm::test::LogCapture;

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(CopyClean, MetaDirectives) {
  struct Case {
    const char* in;
    const char* out;
    const char* log;  // the log line; nullptr: none
  };
  const QString long_note = u("- 动作：") + QString(56, QChar(u'长')) + u("照读版");
  // The part after the bracketed tag is 78 + 3 = 81 characters, one past the limit.
  const QString long_tail = u("【有据】") + QString(78, QChar(u'长')) + u("百字内");
  const Case cases[] = {
      {"", "", nullptr},
      {"【有据】身份开场+事实打击+确认决策人，控制在100字内。", "【有据】",
       "[元话语清洗] 删除写作说明：身份开场+事实打击+确认决策人，控制在100字内。"},
      {"- 动作：本模块只做底色，不单独发力。", "", "[元话语清洗] 删除动作备注：- 动作：本模块只做底色，不单独发力。"},
      {"【有据】法定代表人=某某，与客户姓名一致", "【有据】法定代表人=某某，与客户姓名一致", nullptr},
      {"客户说【有据】可直接复制", "客户说【有据】", "[元话语清洗] 删除写作说明：可直接复制"},
      {"甲\n动作：照读版\r\n乙", "甲\n\n乙", "[元话语清洗] 删除动作备注：动作：照读版"},
      {"动作：先约见面", "动作：先约见面", nullptr},
      {"控制在 3 字【有据】官网 控制在 20 字", "控制在 3 字【有据】", "[元话语清洗] 删除写作说明：官网 控制在 20 字"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each row keeps one row's log lines out of the next comparison.
    LogCapture log;
    EXPECT_EQ(strip_meta_directives(u(c.in)), u(c.out)) << c.in;
    EXPECT_EQ(log.lines(), c.log ? QStringList{u(c.log)} : QStringList{}) << c.in;
  }
  // Notes over 60 characters and tails over 80 stay, whatever they hold.
  EXPECT_EQ(strip_meta_directives(long_note), long_note);
  EXPECT_EQ(strip_meta_directives(long_tail), long_tail);
}

TEST(CopyClean, SourceLineUnderCopyHeading) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The last four rows each break one condition: lowercase tags, no space before the <br>, a
  // newline after the source line, and a short bracketed tag (here eleven characters).
  const Case cases[] = {
      {"<br><b>📱 微信推送文案</b><br>【有据】来源：企业官网\n\n您好…", "<br><b>📱 微信推送文案</b><br>您好…"},
      {"<b>📞电话实战脚本</b><br>【推演】按常规\n王总您好", "<b>📞电话实战脚本</b><br>王总您好"},
      {"<b>📱 微信推送文案</B><BR>【有据】官网\n您好", "<b>📱 微信推送文案</B><BR>【有据】官网\n您好"},
      {"<b>📱 微信推送文案</b> <br>【有据】官网\n您好", "<b>📱 微信推送文案</b> <br>【有据】官网\n您好"},
      {"<b>📱 微信推送文案</b><br>【有据】官网", "<b>📱 微信推送文案</b><br>【有据】官网"},
      {"<b>📱 微信推送文案</b><br>【一二三四五六七八九十壹】官网\n您好",
       "<b>📱 微信推送文案</b><br>【一二三四五六七八九十壹】官网\n您好"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_source_in_copy(u(c.in)), u(c.out)) << c.in;
  LogCapture log;
  // Only the log matters here: two removals in one call give a single line with the total.
  strip_source_in_copy(u(cases[0].in) + u(cases[1].in));
  EXPECT_EQ(log.lines(), QStringList{u("[话术清洗] 移除 2 处话术内的来源行")});
}

TEST(CopyClean, InternalNotes) {
  // A removed line leaves its newline behind, but blank lines at either end are trimmed and longer
  // runs shrink to one. Brackets go only when they open with a label, so （含税） stays.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"王总好\n→ 动作：只要她回规格，这单就转到验收买家\n明天见", "王总好\n\n明天见"},
      {"说明：这句用于破冰\n您好", "您好"},
      {"您好\n- 目的: 拉近关系", "您好"},
      {"您好\n→\n再见", "您好\n→\n再见"},
      {"好的（老舵手：别提价格）我们明天见", "好的我们明天见"},
      {"价格（注：含税）合理（含税）", "价格合理（含税）"},
      {"甲（内部：第一行\n第二行）乙", "甲乙"},
      {"  第一段\n• 要点\n\n\n\n• 另一点\n第二段  \n", "第一段\n\n第二段"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_internal_notes(u(in)), u(out)) << in;
}

TEST(CopyClean, ModuleHeaders) {
  // The shield emoji counts only with its variation selector; the escaped row lacks it and stays
  // as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"<br><b>📌 企业底牌</b><br>", "\n### 📌 企业底牌\n"},
      {"<b>📱 微信推送文案</b><br/>", "\n### 📱 微信推送文案\n"},
      {"<BR>📞 电话实战脚本<BR>", "\n### 📞 电话实战脚本\n"},
      {"<br><b>注意事项</b><br>", "<br><b>注意事项</b><br>"},
      {"正文<br><B> 🛡️ 合规预警 </B>后文", "正文\n### 🛡️ 合规预警\n后文"},
      {"<br><b>\U0001F6E1 合规预警</b><br>", "<br><b>\U0001F6E1 合规预警</b><br>"},
      {"<br><b>澜帆⛵预判剧本</b><br>", "\n### 澜帆⛵预判剧本\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_module_headers(u(in)), u(out)) << in;
  // A heading longer than the lazy window is left as written.
  const QString long_heading = u("<br><b>📌 ") + QString(41, QChar(u'长')) + u("</b>正文");
  EXPECT_EQ(normalize_module_headers(long_heading), long_heading);
}
