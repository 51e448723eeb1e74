// The script cut out of an answer, and the texts the copy buttons put on the clipboard.
#include <gtest/gtest.h>

#include "chat/answer_store.h"
#include "chat/chat_print.h"
#include "chat/copy_text.h"
#include "chat/reply_fixtures.h"
#include "chat/script_extract.h"

namespace vm {
namespace {

// Expected script of test::full_report(), character for character. Extraction, clipboard cleaning
// and the module copy are all held to it, so an edit to the fixture's WeChat text has to be
// repeated here.
const QString FULL_WECHAT = QStringLiteral(
    "王总您好，我是澜帆展务的小李。看到贵司在越南的新厂快投产了，我们10月雅加达机床展还有两个转角展位，想发您看看平面图？");
const QString REPLY_WECHAT = QStringLiteral("王总，平面图发您了，红框那两个转角位是给您留的。");

// Row of the two golden tables: in goes to the function under test, out is the exact result, and
// name is printed when they differ.
struct Case {
  const char* name;
  QString in;
  QString out;
};

// The length cases fix two limits. Text without a module heading is cut: 300 characters come back
// as 150. Under a heading nothing is cut to fit: 400 pass whole, while a first paragraph of 420
// gives SAYING_NOT_FOUND. With 380, a blank line and 100 more, the script is brought back to its
// first paragraph, so 380 come out.
TEST(ExtractSaying, Golden) {
  // Heading without "###", put before a body so that the case is read as a WeChat module and not
  // as plain text.
  const QString wx = QStringLiteral("📱 微信推送文案\n");
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"full report", test::full_report(), FULL_WECHAT},
      {"chat reply", test::chat_reply(), REPLY_WECHAT},
      // Stored answers have lost their "###": the module lines begin with a blank.
      {"full report as stored", _finish_report_text(test::full_report()), FULL_WECHAT},
      {"chat reply as stored", _finish_report_text(test::chat_reply()), REPLY_WECHAT},
      {"blanks before the next module", wx + "王总好\n  \t📞 电话实战脚本\n喂", "王总好"},
      {"fenced JSON only", "```json\n{\"main_product\": \"机床\", \"grade\": \"A\"}\n```", SAYING_NOT_FOUND},
      {"bare JSON only", "{\"main_product\": \"机床\", \"grade\": \"A\"}", SAYING_NOT_FOUND},
      {"tag, bold, hint, dash and ammo record",
       "### 📌 企业底牌\n- 主营：机床\n### 📱 微信推送文案\n**王总**您好【有据＋官网】，新厂的事恭喜！（30字）\n- 展位还剩两个\n"
       "<!-- ammo: blk-1 -->\n### 📞 电话实战脚本\n王总好",
       "王总您好，新厂的事恭喜！\n展位还剩两个"},
      {"second line begins with 电话", wx + "第一行\n电话：138", "第一行"},
      {"persona remark ends the script", wx + "王总好（老舵手提醒：别急）后面的话", "王总好"},
      {"plain 20 characters", "王总您好，展位图已经发到您的邮箱了", "王总您好，展位图已经发到您的邮箱了"},
      {"plain 300 characters", QString(300, QChar(0x597D)), QString(150, QChar(0x597D))},
      {"380, a blank line and 100 more", wx + QString(380, QChar(0x597D)) + "\n\n" + QString(100, QChar(0x518D)),
       QString(380, QChar(0x597D))},
      {"first paragraph of 420", wx + QString(420, QChar(0x597D)) + "\n\n短", SAYING_NOT_FOUND},
      {"exactly 400 passes", wx + QString(400, QChar(0x597D)), QString(400, QChar(0x597D))},
      {"blocked answer", wx + "系统拦截：内容不合规", SAYING_NOT_FOUND},
      {"leftmost title mention", "### 📌 企业底牌\n建议用微信话术：先问新厂\n### 📱 微信推送文案\n王总好", "先问新厂"},
      {"a leading minus sign goes", wx + "-5%的折扣今天截止", "5%的折扣今天截止"},
      {"head that the cleaning drops", "📸 视觉战术\n发现场照片", SAYING_NOT_FOUND},
      {"HTML", "<b>📱 微信推送文案</b><br>王总您好&amp;再见<br/>第二行</div>", "王总您好&再见\n第二行"},
      {"100,000 characters", wx + QString(100000, QChar(0x5B57)), SAYING_NOT_FOUND},
      {"emoji counted as one character", wx + QString(200, QChar(0x597D)) + QString("😀").repeated(200),
       QString(200, QChar(0x597D)) + QString("😀").repeated(200)},
      // The format a rewrite of a material asks for: the line under its own heading.
      {"the line to send and its alternatives",
       "## 一、局面判断\n这条弹药是硬数据【推演】。\n\n## 五、发这句\n**王总**，上届观众21500人次【有据＋展后报告】，要不要明细？\n"
       "> 备选：王总，这个数您可以直接拿去跟老板汇报。\n> 备选：王总，先看数据再决定。\n\n**（老舵手提醒：先给数字）**",
       "王总，上届观众21500人次，要不要明细？"},
  };
  // EXPECT and not ASSERT, so one run reports every case that differs.
  for (const Case& c : cases) EXPECT_EQ(_extract_saying(c.in), c.out) << c.name;
}

// The line a rewrite asked for, beside the WeChat module's script of the same answer.
TEST(ExtractSendLine, TheSectionsLineAndItsAlternatives) {
  // One answer goes through both functions. line and saying differ when the answer has both a
  // section with the line to send and a WeChat module.
  struct LineCase {
    const char* name;
    QString in;
    QString line;
    QStringList alternatives;
    QString saying;  // _extract_saying of the same answer
  };
  // Holds no tag, bold mark or remark, so it must come back unchanged wherever the section is
  // found.
  const QString send_now = QStringLiteral("王总，转角位周五前给您留着，您定了我就锁。");
  // The two alternatives are spelled differently on purpose: a blank after ">" with a full-width
  // colon, then no blank with an ASCII colon. The second also carries a tag, which must be gone
  // from the result.
  const QString alts = QStringLiteral("> 备选：转角位还在，您看周五前能定吗？\n>备选: 王总，先看图再定【推演】。\n");
  // Closes the section in several cases. It must show up neither in the line nor as a further
  // alternative.
  const QString remark = QStringLiteral("\n**（老舵手提醒：别先降价）**\n");
  // The alternatives in the order of the answer, without quote mark, label and tag.
  const QStringList both = {QStringLiteral("转角位还在，您看周五前能定吗？"), QStringLiteral("王总，先看图再定。")};
  // The section may stand before or after the modules; the line is found either way, and the
  // saying still comes from the WeChat module. Without a section the line falls back to the script
  // and the alternatives are empty.
  const std::vector<LineCase> cases = {
      {"the asked format", "## 一、局面判断\n意向确认【推演】。\n\n## 五、发这句\n" + send_now + "\n" + alts + remark, send_now, both,
       send_now},
      {"the shipped order: the line before the modules", "## 三、打法\n锁时间。\n## 四、发这句\n" + send_now + "\n" + alts + remark +
       "\n## 五、话术模块\n\n" + test::chat_reply(), send_now, both, REPLY_WECHAT},
      {"the older order: the line after the modules", test::chat_reply() + "\n## 五、发这句\n" + send_now + remark, send_now, {},
       REPLY_WECHAT},
      {"as stored", _finish_report_text(test::chat_reply() + "\n## 五、发这句\n" + send_now + "\n" + alts), send_now, both,
       REPLY_WECHAT},
      {"no section: the script", test::chat_reply(), REPLY_WECHAT, {}, REPLY_WECHAT},
      {"a short reply", QStringLiteral("王总，图发您了。"), QStringLiteral("王总，图发您了。"), {}, QStringLiteral("王总，图发您了。")},
      {"empty", QString(), QString(), {}, QString()},
  };
  for (const LineCase& c : cases) {
    const SendLine got = _extract_send_line(c.in);
    EXPECT_EQ(got.line, c.line) << c.name;
    EXPECT_EQ(got.alternatives, c.alternatives) << c.name;
    EXPECT_EQ(_extract_saying(c.in), c.saying) << c.name;
  }
}

// Cleaning works on the extracted script, so the two fixtures give the same texts as extraction
// does. Single signs are removed without closing the gap: the blanks on both sides of the emoji
// stay, which is why the expected text has two in a row. Text without a module is cleaned whole,
// line by line.
TEST(ClipboardCleaning, Golden) {
  const QString wx = QStringLiteral("📱 微信推送文案\n");
  const std::vector<Case> cases = {
      {"full report", test::full_report(), FULL_WECHAT},
      {"chat reply", test::chat_reply(), REPLY_WECHAT},
      {"full report as stored", _finish_report_text(test::full_report()), FULL_WECHAT},
      {"chat reply as stored", _finish_report_text(test::chat_reply()), REPLY_WECHAT},
      {"percent, slash, emoji and brackets go", wx + "降价20%，详见/附件 🎉 【重点】", "降价20，详见附件  重点"},
      {"a link alone keeps its text", wx + "[展位图](https://x.cn/a)", "[展位图](https:x.cna)"},
      {"a link and a bracket", wx + "[a](b) [c]", ""},
      {"the failure text loses its brackets", wx + "系统拦截", "未提取到话术，请检查正文"},
      {"headings, lists and quotes", "### 标题\n- 第一条 **重点**\n> 引用", "标题\n第一条 重点\n引用"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_script_for_clipboard(c.in), c.out) << c.name;
}

// For "wechat" the extraction is tried first, and the module's own text is used only when that
// fails. Any kind other than "wechat" takes the phone module, and a text without that module gives
// an empty string.
TEST(ModuleCopy, WechatFallsBackToTheModuleAndPhoneIsItsOwnModule) {
  struct ModuleCase {
    const char* name;
    QString in, kind, out;
  };
  // The words 系统拦截 make the extraction refuse this answer, so the WeChat text has to come from the
  // module search. The third heading checks that the phone script stops before the next module.
  const QString blocked = QStringLiteral("### 📱 微信推送文案\n系统拦截【有据】王总好\n### 📞 电话实战脚本\n王总您好，我是小李。\n### ⚓ 老舵手密令\n稳住");
  const std::vector<ModuleCase> cases = {
      {"wechat of a report", test::full_report(), "wechat", FULL_WECHAT},
      {"wechat of a stored chat reply", _finish_report_text(test::chat_reply()), "wechat", REPLY_WECHAT},
      {"phone of a stored chat reply", _finish_report_text(test::chat_reply()), "phone",
       "王总，图收到了吗？转角位周五前确认就能锁价。"},
      {"extraction fails: the module search, tags kept", blocked, "wechat", "系统拦截【有据】王总好"},
      {"phone", blocked, "phone", "王总您好，我是小李。"},
      {"any other kind is the phone script", test::chat_reply(), "x", "王总，图收到了吗？转角位周五前确认就能锁价。"},
      {"no such module", "普通的一句话", "phone", ""},
  };
  for (const ModuleCase& c : cases) EXPECT_EQ(module_text_for_copy(c.in, c.kind), c.out) << c.name;
}

}  // namespace
}  // namespace vm
