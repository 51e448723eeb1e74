/*
 * Prepares a stored intel item for display in two independent steps. The first joins statement and
 * detail, strips addresses, source labels and translation marks, and picks the link from the
 * source field; the second escapes the text and adds the markup for headings and the link button.
 * The link travels separately from the text, so stripping addresses from the text does not lose
 * it.
 */
#include "ammo/intel_detail_clean.h"

#include <QStringList>
#include <QUrl>

#include "core/html_escape.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {

namespace {

const QStringList& section_titles() {
  static const QStringList t = {QStringLiteral("📰【原文核心事实（销售中文提炼）】"), QStringLiteral("📊【产业链推演】"),
                                QStringLiteral("🎯【适配画像与分发策略】"), QStringLiteral("🛡️【展会现场截胡战术】")};
  return t;
}

// Covers U+4E00 to U+9FA5, so Chinese punctuation alone does not count.
bool has_cjk(const QString& s) {
  for (const QChar ch : s)
    if (ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FA5) return true;
  return false;
}

}  // namespace

std::pair<QString, QString> _clean_intel_data(const QString& content_text, const QString& detail_content,
                                              const QString& source_url) {
  // \w takes Chinese characters too, so words written against an address go with it.
  static const QRegularExpression link_in_prose = uregex(QStringLiteral(
      "((?:https?://)?(?:www\\.)?[\\w\\.-]+\\.(?:com|cn|net|org)[^\\s\\x{4e00}-\\x{9fa5}]*)"));
  static const QRegularExpression address = uregex(QStringLiteral(
      "(?:https?://)?(?:www\\.)?[\\w\\.-]+\\.(?:com|cn|html|org|net)[^\\s\\x{4e00}-\\x{9fa5}]*"));
  static const QRegularExpression vn_line = uregex(QStringLiteral("\\n\\s*VN\\s*\\n"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression vn_start = uregex(QStringLiteral("^\\s*VN\\s*"), QRegularExpression::CaseInsensitiveOption);

  QString link = source_url;
  const QString detail = py_strip(detail_content);
  // Both conditions are needed: with a detail present, or a source without Chinese characters, the
  // field is passed on untouched. The same holds when the prose has no address in it.
  if (detail.isEmpty() && has_cjk(source_url)) {
    if (const auto m = link_in_prose.match(source_url); m.hasMatch()) link = m.captured(0);
  }
  QString text = content_text;
  // The trimmed detail is used for the comparison, so differing outer blanks do not cause the same
  // passage to be shown twice; what gets appended is the untrimmed field.
  if (!detail.isEmpty() && !content_text.contains(detail)) text = content_text + QStringLiteral("\n\n") + detail_content;
  // Runs after the join so that addresses in the detail go as well. This pattern also accepts
  // "html" as an ending, unlike the one that finds the link.
  text.remove(address);
  // The label is removed in two spellings, with the ASCII colon here and the full-width colon
  // next.
  text.remove(QStringLiteral("来源:"));
  text.remove(QStringLiteral("来源："));
  text.replace(vn_line, QStringLiteral("\n"));
  text.remove(vn_start);
  // Reaches marks further inside the text, for instance where an appended detail begins; one at
  // the very start has already lost its "VN".
  text.replace(QStringLiteral("VN【外文原稿翻译】"), QStringLiteral("【外文原稿翻译】"));
  return {text, link};
}

QString _format_intel_html(const QString& text, const QString& source_url,
                           const std::function<void(bool)>& open_external_links) {
  const Theme& t = T();
  // Escaping must come before the headings go in, or their own tags would be escaped too.
  QString safe = escape_plain(text);
  for (const QString& title : section_titles()) {
    safe.replace(title, QStringLiteral("<div style='margin-top:28px; margin-bottom:12px; font-size:16px; font-weight:bold; "
                                       "color:%1; border-left:4px solid %1; padding-left:10px;'>%2</div>")
                            .arg(t[QStringLiteral("primary")], title));
  }
  QString link;
  if (!source_url.isEmpty()) {
    const QString target = source_url.startsWith(QLatin1String("http")) ? source_url : QStringLiteral("http://") + source_url;
    const QString scheme = QUrl(target).scheme().toLower();
    // Only a web address leaves the program.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
      if (open_external_links) open_external_links(true);
      // All five values go into one `arg` call, which fills the markers in a single pass. Chained
      // calls could take a percent sequence such as "%20" in the address for a marker.
      link = QStringLiteral("<div style='margin-top: 32px; border-top: 1px dashed %1; padding-top: 16px;'><a href='%2' "
                            "style='display:inline-block; padding: 8px 16px; background: %3; border: 1px solid %4; "
                            "border-radius: 6px; color:%5; text-decoration:none; font-size: 13px; font-weight: bold;'>"
                            "🔗 点击查看原文链接（可截图给客户）</a></div>")
                 .arg(t[QStringLiteral("border")], escape_attr(target), t[QStringLiteral("primary_light")],
                      t[QStringLiteral("primary")], t[QStringLiteral("primary_dark")]);
    }
  }
  const QString pad8 = QStringLiteral("\n        ");
  // Joined with `+` and not through `arg`, so percent signs in the item's text stay as they are.
  // Without a link its place is simply empty.
  return pad8 + QStringLiteral("<div style=\"font-size: 14.5px; line-height: 1.9; color: ") + t[QStringLiteral("text_main")] +
         QStringLiteral("; padding: 10px;\">") + QStringLiteral("\n            ") + safe + pad8 + QStringLiteral("</div>") +
         pad8 + link + pad8;
}

}  // namespace vm
