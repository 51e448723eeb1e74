/*
 * Checks how load_system_prompt finds its text: the mode and the prompt_path setting choose a
 * file, an encoded twin beside it named with an added .bin is preferred, and the plain file is the
 * fallback when the twin cannot be decoded. Paths such as config/prompt_screenshot.txt are
 * relative, so the tests rely on the work folder of their fixture. LogCapture confirms which
 * source was used or why one failed. The last test pins the fixed text of NO_META_RULE.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "cards/report_prompts.h"
#include "core/config_store.h"
#include "core/config_tables.h"
#include "core/text.h"
#include "qstring_print.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::LogCapture;
using vm::test::WorkFolderTest;

namespace {

// The twin is Base64 text, which is plain ASCII, so toLatin1 loses nothing.
QByteArray twin_of(const QString& text) { return encode_cfg_twin(text).toLatin1(); }

}  // namespace

// Modes match exactly and with case: "screenshot" has its own file, while "Screenshot" and unknown
// modes get the default. The file name cannot be derived from the mode, as "helm" reads
// prompt_helm_advisor.txt.
TEST_F(WorkFolderTest, PromptFileByMode) {
  wf.write("config/prompt_screenshot.txt", "截图报告");
  wf.write("config/prompt_tungee.txt", "探迹报告");
  wf.write("config/prompt_helm_advisor.txt", "老舵手");
  wf.write("config/system_prompt.txt", "默认");
  wf.write("other/custom.txt", "自定义");
  const std::pair<const char*, const char*> cases[] = {
      {"screenshot", "截图报告"}, {"tungee", "探迹报告"}, {"helm", "老舵手"},
      {"Screenshot", "默认"},     {"TUNGEE", "默认"},     {"default", "默认"},
      {"", "默认"},               {"chat", "默认"},
  };
  for (const auto& [mode, text] : cases)
    EXPECT_EQ(load_system_prompt(QString::fromUtf8(mode)), QString::fromUtf8(text)) << mode;
  EXPECT_EQ(load_system_prompt(), QStringLiteral("默认"));
  CONFIG.set("prompt_path", "other/custom.txt");
  EXPECT_EQ(load_system_prompt(), QStringLiteral("自定义"));
  // An absolute path works as well as a relative one, and prompt_path also serves an unknown mode.
  CONFIG.set("prompt_path", (wf.work() + "/config/prompt_helm_advisor.txt").toStdString());
  EXPECT_EQ(load_system_prompt(QStringLiteral("whatever")), QStringLiteral("老舵手"));
  // The setting is read on each call: once it is erased, the very next load returns the default
  // file again.
  CONFIG.erase("prompt_path");
  EXPECT_EQ(load_system_prompt(), QStringLiteral("默认"));
}

TEST_F(WorkFolderTest, PromptTwinAndPlainFile) {
  const QByteArray padded_twin = twin_of(QStringLiteral("AB"));  // "QkE="
  struct Case {
    const char* name;
    // "-" is needed besides "" because an empty file is a case of its own: an empty twin still
    // wins over the plain file and yields an empty prompt.
    QByteArray plain;  // "-": no file, "/": a folder
    QByteArray twin;   // "-": no twin, "/": a folder
    QString result;
    QString log;       // how the one expected log line begins; empty: no log line
  };
  // The logged 字数 counts the whole text, line breaks included: 2 breaks, 3 spaces, 40 characters,
  // 1 break and 1 character make 47. 首行 is the first line that is not blank, trimmed and cut to 30
  // characters. Decoding is strict, so "QkE" without its padding falls back to the plain file, as
  // does "/w==", which decodes to the single byte FF.
  const Case cases[] = {
      {"plain file verbatim", "\n  规则一\n\n", "-", QStringLiteral("\n  规则一\n\n"), {}},
      {"plain file with byte-order mark", "\xEF\xBB\xBF规则", "-", QStringLiteral("规则"), {}},
      {"neither file", "-", "-", QString(), {}},
      {"twin wins", "明文", twin_of(QStringLiteral("密文\n第二行")), QStringLiteral("密文\n第二行"),
       "[Prompt加载] mode=screenshot 来源=bin 字数=6 首行=密文"},
      {"twin with line breaks inside", "明文", padded_twin.left(2) + "\r\n" + padded_twin.mid(2) + "\n",
       QStringLiteral("AB"), "[Prompt加载] mode=screenshot 来源=bin 字数=2 首行=AB"},
      {"empty twin", "明文", "", QString(), "[Prompt加载] mode=screenshot 来源=bin 字数=0 首行="},
      {"twin begins with blank lines", "明文",
       twin_of(QStringLiteral("\n\n   ") + QString(40, QChar(u'长')) + QStringLiteral("\n尾")),
       QStringLiteral("\n\n   ") + QString(40, QChar(u'长')) + QStringLiteral("\n尾"),
       QStringLiteral("[Prompt加载] mode=screenshot 来源=bin 字数=47 首行=") + QString(30, QChar(u'长'))},
      {"broken twin", "明文", "Q%%", QStringLiteral("明文"), "[Prompt解密失败] "},
      {"twin without padding", "明文", "QkE", QStringLiteral("明文"), "[Prompt解密失败] "},
      {"twin not UTF-8", "明文", "/w==", QStringLiteral("明文"), "[Prompt解密失败] "},
      {"twin is a folder", "明文", "/", QStringLiteral("明文"), "[Prompt解密失败] "},
      {"broken twin, no plain file", "-", "Q%%", QString(), "[Prompt解密失败] "},
      {"plain file not UTF-8", "\xFF\xFE", "-", QString(),
       "[Prompt加载失败] config/prompt_screenshot.txt: "},
      {"plain file is a folder", "/", "-", QString(), "[Prompt加载失败] config/prompt_screenshot.txt: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A twin left from the case before would win over the new plain file, and a folder left under
    // a file's name would block writing it.
    QDir(QStringLiteral("config")).removeRecursively();
    QDir().mkpath(QStringLiteral("config"));
    const QString plain = QStringLiteral("config/prompt_screenshot.txt");
    if (c.plain == "/") QDir().mkpath(plain);
    else if (c.plain != "-") wf.write(plain, c.plain);
    if (c.twin == "/") QDir().mkpath(plain + ".bin");
    else if (c.twin != "-") wf.write(plain + ".bin", c.twin);
    // Capturing starts after the files are in place, so the count below covers the load alone.
    LogCapture log;
    EXPECT_EQ(load_system_prompt(QStringLiteral("screenshot")), c.result);
    if (c.log.isEmpty()) {
      EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    } else {
      // Stopping here protects front() below, which must not be called on an empty list.
      ASSERT_EQ(log.lines().size(), 1);
      EXPECT_TRUE(log.lines().front().startsWith(c.log)) << log.lines().front().toStdString();
    }
  }
}

TEST(NoMetaRule, ExactText) {
  EXPECT_EQ(cp_len(NO_META_RULE), 260);
  EXPECT_TRUE(NO_META_RULE.startsWith(QStringLiteral("\n\n【输出纪律·优先级高于上面的格式模板】\n")));
  EXPECT_TRUE(NO_META_RULE.endsWith(QStringLiteral("5. 违反以上任一条，视为本单不合格。\n")));
  // Cutting the two leading breaks and the final one leaves no empty pieces, so 7 is the number of
  // real lines, heading included.
  const QStringList lines = NO_META_RULE.mid(2).chopped(1).split('\n');
  ASSERT_EQ(lines.size(), 7);
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("   禁止写任何“怎么写”的说明")));
}
