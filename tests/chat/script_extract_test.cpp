// The script cut out of an answer, and the texts the copy buttons put on the clipboard.
#include <gtest/gtest.h>

#include "chat/answer_store.h"
#include "chat/chat_print.h"
#include "chat/copy_text.h"
#include "chat/reply_fixtures.h"
#include "chat/script_extract.h"

namespace vm {
namespace {

const QString FULL_WECHAT = QStringLiteral(
    "王总您好，我是澜帆展务的小李。看到贵司在越南的新厂快投产了，我们10月雅加达机床展还有两个转角展位，想发您看看平面图？");
const QString REPLY_WECHAT = QStringLiteral("王总，平面图发您了，红框那两个转角位是给您留的。");

struct Case {
  const char* name;
  QString in;
  QString out;
};

TEST(ExtractSaying, Golden) {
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
  };
  for (const Case& c : cases) EXPECT_EQ(_extract_saying(c.in), c.out) << c.name;
}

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

TEST(ModuleCopy, WechatFallsBackToTheModuleAndPhoneIsItsOwnModule) {
  struct ModuleCase {
    const char* name;
    QString in, kind, out;
  };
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
