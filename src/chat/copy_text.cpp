/*
 * Cuts a stored answer down to text fit for pasting, either the whole script or one module of it.
 * Both functions try _extract_saying for the script and fall back on patterns over the raw
 * content, so the section titles matched here must agree with those in the answers.
 */
#include "chat/copy_text.h"

#include <QRegularExpression>

#include "cards/copy_clean.h"
#include "chat/script_extract.h"
#include "core/text.h"

namespace vm {

namespace {

using RX = QRegularExpression;
constexpr auto DOTALL = RX::DotMatchesEverythingOption;
constexpr auto MULTI = RX::MultilineOption;

// No match gives an empty string, which _action_copy_module turns into a notice.
QString first_group(const RX& rx, const QString& text) {
  const auto m = rx.match(text);
  return m.hasMatch() ? py_strip(m.captured(1)) : QString();
}

}  // namespace

QString clean_script_for_clipboard(const QString& content) {
  // Removes everything from the first "<!--" to the end of the text, not just the comment.
  static const RX tail_comment = uregex(QStringLiteral("<!--.*$"), DOTALL);
  static const RX heading = uregex(QStringLiteral("^#+\\s*"), MULTI);
  static const RX list_mark = uregex(QStringLiteral("^\\s*[-*+]\\s+"), MULTI);
  // "[语气]" is removed; brackets followed by "(", as in a link, are kept.
  static const RX bracketed = uregex(QStringLiteral("\\[.*?\\](?!\\()"));
  static const RX emoji = uregex(QStringLiteral("📰|📊|🎯|🛡️"));
  static const RX outside = uregex(
      QStringLiteral("[^\\x{4e00}-\\x{9fa5}a-zA-Z0-9\\s，。！？、：；“”‘’（）《》\\-.,!?:;\"'()\\[\\]]"));
  QString t = _extract_saying(content);
  if (t.isEmpty()) t = py_strip(QString(content).remove(tail_comment));
  t.remove(heading);
  // Goes before list_mark, so "**- 你好**" becomes "- 你好" and then "你好".
  for (const char* mark : {"**", "__", "```", "`"}) t.remove(QLatin1String(mark));
  t.remove(list_mark);
  t = py_strip(t.remove(QLatin1Char('>')));
  t.remove(bracketed);
  t.remove(emoji);
  t.remove(outside);
  return py_strip(t);
}

QString module_text_for_copy(const QString& content, const QString& kind) {
  static const RX wechat = uregex(
      QStringLiteral("(?:###\\s*)?📱\\s*微信推送文案[：:]?(.*?)(?=\\n\\s*(?:#{1,6}\\s*)?(?:📞|📸|⚓|澜帆⛵|电话实战脚本|电话脚本|"
                     "老舵手密令|预判剧本|视觉战术|企业底牌|决策人画像|合规预警|全网异动雷达|探迹战术切入)|\\s*$)"),
      DOTALL);
  static const RX phone =
      uregex(QStringLiteral("(?:###\\s*)?📞\\s*电话实战脚本[：:]?(.*?)(?=(?:###\\s*)?(?:📱|📸|⚓|澜帆⛵|$))"), DOTALL);
  QString t;
  if (kind == QLatin1String("wechat")) {
    t = _extract_saying(content);
    if (t.isEmpty() || t.contains(QStringLiteral("未提取到话术"))) t = first_group(wechat, content);
  } else {
    // Any kind other than "wechat" lands here.
    t = first_group(phone, content);
  }
  return strip_internal_notes(py_strip(t));
}

}  // namespace vm
