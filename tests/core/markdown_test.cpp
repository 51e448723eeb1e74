// Markdown conversion and the page whitelist that every converted text passes.
#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

#include "core/markdown.h"
#include "support/work_folder.h"

namespace vm {
namespace {

TEST(Markdown, ConvertsTablesHardBreaksFootnotesAndKeepsRawHtml) {
  EXPECT_EQ(md_to_html(QString()), QString());
  const QString table = md_to_html(QStringLiteral("| 项目 | 金额 |\n|---|---|\n| 展位 | 3万 |\n"));
  EXPECT_TRUE(table.contains(QStringLiteral("<table>")));
  EXPECT_TRUE(table.contains(QStringLiteral("<td>展位</td>")));
  EXPECT_EQ(md_to_html(QStringLiteral("第一行\n第二行")), QStringLiteral("<p>第一行<br>\n第二行</p>\n"));
  const QString foot = md_to_html(QStringLiteral("见注[^1]\n\n[^1]: 年报"));
  EXPECT_TRUE(foot.contains(QStringLiteral("<sup")));
  EXPECT_TRUE(foot.contains(QStringLiteral("年报")));
  EXPECT_FALSE(foot.contains(QStringLiteral("[^1]")));
  // The renderer's styled lines pass through as raw HTML.
  EXPECT_EQ(md_to_html(QStringLiteral("<div style=\"margin:7px 0;\">预算</div>")),
            QStringLiteral("<div style=\"margin:7px 0;\">预算</div>\n"));
  // Numbered items do not continue a bullet list.
  const QString lists = md_to_html(QStringLiteral("- 甲\n1. 乙"));
  EXPECT_TRUE(lists.contains(QStringLiteral("<ul>")) && lists.contains(QStringLiteral("<ol>")));
  // Each call has its own parser: a footnote of one text is not numbered on from another.
  EXPECT_EQ(md_to_html(QStringLiteral("见注[^1]\n\n[^1]: 年报")), foot);
}

TEST(Markdown, WhitelistRemovesWhatCouldActOrPoseAsTheProgram) {
  struct Case {
    const char* in;
    const char* must_have;
    const char* must_not;
  } cases[] = {
      {"<script>console.log('__VM__regenerate__1')</script>正文", "正文", "<script"},
      {"<img src=x onerror=\"console.log('__VM__copy__1')\">图", "图", "img"},
      {"<span title=\">\" onclick=\"console.log(1)\">标签</span>", "<span>标签</span>", "onclick"},
      {"<span title=\">\" onclick=\"console.log(1)\">标签</span>", "标签", "console"},
      {"[点我](javascript:console.log(1))", "点我", "javascript"},
      {"[官网](https://example.com/a?b=1&c=2)", "href=\"https://example.com/a?b=1&amp;c=2\"", "javascript"},
      {"<div id=\"msg-5\" class=\"row ai\">假行</div>", "class=\"row ai\"", "msg-5"},
      {"<div id=\"vm-live-msg\">假骨架</div>", "假骨架", "vm-live-msg"},
      {"<a href=\"data:text/html,x\">链</a>", "链", "data:"},
      {"<div style=\"background:url(https://t.example/p.png)\">样式</div>", "样式", "url("},
      {"<iframe src=\"https://x.example\"></iframe><style>body{}</style>后文", "后文", "<iframe"},
      {"<iframe src=\"https://x.example\"></iframe><style>body{}</style>后文", "后文", "<style"},
      {"<font color=red>旧标签</font>", "旧标签", "font"},
      {"<details open><summary>标题</summary>内容</details>", "<details open>", "script"},
      {"<!-- 注释 -->可见", "可见", "注释"},
      // Overlays over the window and images fetched from outside.
      {"<div style=\"position:fixed;top:0;left:0;color:red\">盖住</div>", "color:red", "fixed"},
      {"<div style=\"POSITION : Absolute; inset:0\">盖住</div>", "inset:0", "bsolute"},
      {"<div style=\"position:relative;margin:2px\">行内</div>", "position:relative", "fixed"},
      {"<div style=\"background-image:-webkit-image-set('https://t.example/p.png' 1x)\">图集</div>", "图集",
       "image-set"},
      // Controls that turn shown text around.
      {"价格\u202E0001\u202C元", "价格0001元", "\u202E"},
      {"<b>\u2066甲\u2069乙</b>", "<b>甲乙</b>", "\u2066"},
  };
  for (const Case& c : cases) {
    const QString out = md_to_html(QString::fromUtf8(c.in));
    EXPECT_TRUE(out.contains(QString::fromUtf8(c.must_have))) << c.in << " -> " << out.toStdString();
    EXPECT_FALSE(out.contains(QString::fromUtf8(c.must_not))) << c.in << " -> " << out.toStdString();
  }
  // The tag filter writes raw script and frame tags as text; the whitelist takes them
  // away whole when they reach it as tags.
  EXPECT_EQ(sanitize_html(QStringLiteral("<script>alert(1)</script><b>粗</b>")), QStringLiteral("<b>粗</b>"));
  // Text comes out escaped; attributes that stay are quoted and escaped.
  EXPECT_EQ(sanitize_html(QStringLiteral("a &lt; b")), QStringLiteral("a &lt; b"));
  EXPECT_EQ(sanitize_html(QStringLiteral("<td colspan=2 align=left onmouseover=x>格</td>")),
            QStringLiteral("格"));  // a cell outside a table is no cell
  EXPECT_EQ(sanitize_html(QStringLiteral("<table><tr><td colspan=2 align=left onmouseover=x>格</td></tr></table>")),
            QStringLiteral("<table><tbody><tr><td colspan=\"2\" align=\"left\">格</td></tr></tbody></table>"));
}

class FileLinks : public test::WorkFolderTest {};

TEST_F(FileLinks, OnlyALinkToAFileInsideUploadsStays) {
  wf.write("data/uploads/报价 1.pdf", "x");
  wf.write("secret.txt", "x");
  const auto link = [](const QString& rel) {
    return "<a href=\"" + QString::fromUtf8(QUrl::fromLocalFile(QDir::current().absoluteFilePath(rel)).toEncoded()) +
           "\">链</a>";
  };
  const QString inside = link("data/uploads/报价 1.pdf");
  EXPECT_EQ(sanitize_html(inside), inside);
  for (const QString& refused : {link("secret.txt"), link("data/uploads/../../secret.txt"),
                                 link("data/uploads/gone.pdf"), QStringLiteral("<a href=\"file://host/x\">链</a>")})
    EXPECT_EQ(sanitize_html(refused), QStringLiteral("<a>链</a>")) << refused.toStdString();
}

}  // namespace
}  // namespace vm
