#pragma once
// The fixed texts that open every AI request about a customer: the system prompt of each
// mode, read from the installed prompt files, and the output rule behind it.
#include <QString>

namespace vm {

// The system prompt of a mode, read anew at every call:
//   "tungee"      config/prompt_tungee.txt       report for a card from a pasted company page
//   "screenshot"  config/prompt_screenshot.txt   report for a card from chat screenshots
//   "helm"        config/prompt_helm_advisor.txt the tactical advisor's standard
//   anything else the file of the setting `prompt_path` (config/system_prompt.txt)
// The mode is compared exactly. The encoded twin (path + ".bin") wins over the plain file;
// the empty text when neither can be read. Never throws.
QString load_system_prompt(const QString& mode = QStringLiteral("default"));

// The output rule appended to the system prompt of report and chat requests; it brings its
// own two leading line breaks.
inline const QString NO_META_RULE = QStringLiteral(
    "\n\n"
    "【输出纪律·优先级高于上面的格式模板】\n"
    "1. 每个模块的【有据】后面只准写信息来源（网站名/文件名/日期）。\n"
    "   禁止写任何“怎么写”的说明，例如：控制在100字内 / 三条均基于…可直接复制 / 身份开场+事实打击+确认决策人。\n"
    "2. 微信文案直接给可以发送的句子。不准写前言、说明、字数提示、“以下三条”。\n"
    "3. 电话脚本直接给台词。不准写“身份开场/事实打击”这类结构标注。\n"
    "4. 全文不准出现“照读版”“本模块只做底色”“不单独发力”“不做技术展开”这类写作备注。\n"
    "5. 违反以上任一条，视为本单不合格。\n");

}  // namespace vm
