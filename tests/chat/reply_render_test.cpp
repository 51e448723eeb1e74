// The AI reply row and the pieces around it, read back as a DOM.
#include <gtest/gtest.h>

#include "chat/dom_outline.h"
#include "chat/reply_fixtures.h"
#include "chat/reply_render.h"
#include "core/markdown.h"
#include "core/themes.h"

namespace vm {
namespace {

using test::Dom;

// The default id 7 is the one EdgeCases expects at the root of each row.
QString row(const QString& content, qint64 id = 7, const QString& created = QStringLiteral("2025-05-01 10:00")) {
  AiMessage m;
  m.msg_id = id;
  m.content = content;
  m.created = created;
  return _render_ai_msg(m);
}

// The one root element of a row, which must be `msg-<id>`.
const GumboNode* root_of(const Dom& d, qint64 id) {
  const auto top = Dom::elements(d.body());
  EXPECT_EQ(top.size(), 1u);
  // EXPECT_EQ does not stop the function, so the size is tested again before top[0] is read.
  // Callers check for null with ASSERT_TRUE.
  if (top.size() != 1) return nullptr;
  EXPECT_EQ(Dom::attr(top[0], "id"), QStringLiteral("msg-%1").arg(id));
  EXPECT_EQ(Dom::attr(top[0], "class"), QStringLiteral("row ai"));
  return top[0];
}

QStringList texts(const std::vector<const GumboNode*>& nodes) {
  QStringList r;
  for (const GumboNode* n : nodes) r << Dom::text(n);
  return r;
}

// Titles of the folding boxes in the order of the walk; tests compare the whole list, so a
// missing, extra or moved box shows.
QStringList summaries(const Dom& d) {
  QStringList r;
  d.walk([&](const GumboNode* n) {
    if (n->v.element.tag == GUMBO_TAG_SUMMARY) r << Dom::text(n);
  });
  return r;
}

// Joins each button's label with its click command, so one comparison covers order, label and the
// message id inside the command.
QStringList button_clicks(const Dom& d) {
  QStringList r;
  d.walk([&](const GumboNode* n) {
    if (n->v.element.tag == GUMBO_TAG_BUTTON) r << Dom::text(n) + QLatin1Char('=') + Dom::attr(n, "onclick");
  });
  return r;
}

TEST(ReplyRow, FullReportShowsSectionsScriptsBoxesAndTail) {
  const QString html = row(test::full_report(), 42);
  Dom d(html);
  const GumboNode* root = root_of(d, 42);
  ASSERT_TRUE(root);
  // Only the program's own ids: nothing from the answer poses as a row.
  EXPECT_EQ(d.ids(), QStringList{QStringLiteral("msg-42")});
  const QString all = Dom::text(root);
  // The answer carries machine blocks marked by HTML comments; neither their marker nor the
  // comment itself may reach the reader.
  EXPECT_FALSE(all.contains(QStringLiteral("ammo")));
  EXPECT_FALSE(all.contains(QStringLiteral("<!--")));

  // Headings with their badges: the untagged one shows the badge of the heading above.
  QStringList heads;
  // Headings have no class of their own here, so they are recognised by the border in their inline
  // style.
  d.walk([&](const GumboNode* n) {
    if (Dom::attr(n, "style").contains(QStringLiteral("border-left:4px solid"))) heads << Dom::text(n);
  });
  EXPECT_EQ(heads, (QStringList{QStringLiteral("📌 企业底牌有据"), QStringLiteral("👤 决策人画像有据"),
                                QStringLiteral("🛡️ 合规预警推演"), QStringLiteral("🎯 探迹战术切入推演")}));
  EXPECT_TRUE(all.contains(QStringLiteral("注册资本5000万")));     // key-value, tag removed
  // The label and its value are parted by an ideographic space, U+3000, not by the colon of the
  // source.
  EXPECT_TRUE(all.contains(QStringLiteral("建议动作\u3000先发去年印尼展的现场照片")));
  EXPECT_TRUE(all.contains(QStringLiteral("普通说明行，没有冒号也没有符号")));
  EXPECT_FALSE(all.contains(QStringLiteral("【未获取】")));

  // The WeChat and phone boxes: plain texts, hints and tags gone, the phone one paragraph.
  EXPECT_TRUE(all.contains(QStringLiteral("想发您看看平面图？")));
  EXPECT_FALSE(all.contains(QStringLiteral("58字")));
  EXPECT_FALSE(all.contains(QStringLiteral("控制在")));
  // The line break after the greeting has become a single blank.
  EXPECT_TRUE(all.contains(QStringLiteral("王总您好，澜帆小李。 贵司新厂投产")));
  // Copy and translate stand with the WeChat box, regenerate with the row; all three carry the
  // row's id 42.
  EXPECT_EQ(button_clicks(d),
            (QStringList{QStringLiteral("📋 复制=console.log('__VM__copy__42')"),
                         QStringLiteral("🌐 翻译=console.log('__VM__translate__42')"),
                         QStringLiteral("🔄 重新生成=console.log('__VM__regenerate__42')")}));

  // Folding boxes in order: the body's remark, then orders, prediction, visual, the tail.
  EXPECT_EQ(summaries(d), (QStringList{QStringLiteral("🎯 老舵手战术（点击展开）"),
                                       QStringLiteral("⚓ 老舵手密令（点击展开）"),
                                       QStringLiteral("澜帆⛵预判剧本（点击展开）"),
                                       QStringLiteral("📸 视觉战术指令（点击展开）"),
                                       QStringLiteral("📎 【依据】企查查工商信息 2025-03（点击展开）")}));
  const auto bodies = texts(d.by_class(QStringLiteral("details-body")));
  ASSERT_EQ(bodies.size(), 5);
  EXPECT_EQ(bodies[0], QStringLiteral("王总重技术，别堆形容词。"));
  EXPECT_EQ(bodies[1].trimmed(), QStringLiteral("先谈他的新厂，再谈展位；价格留到第二通电话。"));
  EXPECT_TRUE(bodies[2].contains(QStringLiteral("[没时间]：我把资料发您，您有空再看。")));
  // The remark's closing bracket must not be left hanging at the end of the script.
  EXPECT_FALSE(bodies[2].endsWith(QStringLiteral("）")));
  EXPECT_TRUE(bodies[4].contains(QStringLiteral("雅加达机床展 2024 展后报告")));
  for (const GumboNode* n : d.by_class(QStringLiteral("think"))) EXPECT_EQ(Dom::attr(n, "open"), QString());
  EXPECT_EQ(texts(d.by_class(QStringLiteral("meta"))), QStringList{QStringLiteral("2025-05-01 10:00 · AI")});
}

TEST(ReplyRow, WhitelistChangesNothingOfTheProgramsOwnMarkup) {
  for (const QString& content : {test::full_report(), test::chat_reply()}) {
    AiMessage m;
    // The row is built twice from the same message, with and without the whitelist. Equal outlines
    // mean that it removes no tag the renderer itself writes, including the thinking table and the
    // search panel.
    m.msg_id = 3;
    m.content = content;
    m.thinking = QStringLiteral("先看工商信息：\n| 项 | 值 |\n|---|---|\n| 资本 | 5000万 |");
    m.thinking_time = 12.34;
    m.search_text = QStringLiteral("【网页1】https://example.com\n注册资本：5000万");
    const QString with = _render_ai_msg(m);
    _set_markdown_sanitizer_enabled(false);
    const QString without = _render_ai_msg(m);
    // The switch outlives the test; left off, later tests that expect scripts and handlers to be
    // stripped would run without the whitelist.
    _set_markdown_sanitizer_enabled(true);
    EXPECT_EQ(Dom(with).outline(), Dom(without).outline());
  }
}

TEST(ReplyRow, LineEndsOfAnyKindCutTheSameModules) {
  const QString lf = test::full_report();
  QString crlf = lf;
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  // Starts from the "\n" text again, not from the "\r\n" one, so each form holds a single kind of
  // line end.
  QString cr = lf;
  cr.replace(QStringLiteral("\n"), QStringLiteral("\r"));
  // The parsed outline is compared rather than the HTML text.
  const QString want = Dom(row(lf)).outline();
  EXPECT_EQ(Dom(row(crlf)).outline(), want);
  EXPECT_EQ(Dom(row(cr)).outline(), want);
}

TEST(ReplyRow, ChatReplyHasTheFiveModulesAndTheShortVisualTitle) {
  Dom d(row(test::chat_reply(), 9));
  ASSERT_TRUE(root_of(d, 9));
  EXPECT_EQ(summaries(d).size(), 3);
  const auto bodies = texts(d.by_class(QStringLiteral("details-body")));
  ASSERT_EQ(bodies.size(), 3);
  // The visual box is the last of the three.
  EXPECT_EQ(bodies[2].trimmed(), QStringLiteral("发平面图截图，红框圈出转角位。"));
  // Nothing is left in the body.
  const auto bubble = d.by_class(QStringLiteral("bubble"));
  ASSERT_EQ(bubble.size(), 1u);
  EXPECT_EQ(Dom::elements(bubble[0]).size(), 5u);  // WeChat, phone and three boxes
}

// The element that holds `text` in its own text nodes, or none.
const GumboNode* holder_of(const Dom& d, const QString& text) {
  const GumboNode* found = nullptr;
  // Looks only at the direct text children of each element, so an ancestor does not match through
  // its descendants. The last match wins, and a text split by inline tags is not found.
  d.walk([&](const GumboNode* n) {
    const GumboVector& kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
      const auto* k = static_cast<const GumboNode*>(kids.data[i]);
      if (k->type == GUMBO_NODE_TEXT && QString::fromUtf8(k->v.text.text).contains(text)) found = n;
    }
  });
  return found;
}

bool inside_details(const GumboNode* n) {
  // Climbs from the node itself to the root. The type is tested first because the top node is the
  // document, which has no element data. A null node gives false.
  for (; n; n = n->parent)
    if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_DETAILS) return true;
  return false;
}

// A chat reply in the order the shipped chat prompt asks for: the send-now line and the
// persona's remark stand before the folded modules and stay in view.
TEST(ReplyRow, TheSendNowLineStaysOutsideTheFoldedBoxes) {
  const QString send_now = QStringLiteral("王总，转角位周五前给您留着，您定了我就锁。");
  // The send-now line stands before the module headings, and an alternative and a remark lie
  // between them, so each has to be kept out of the boxes that follow.
  const QString reply = QStringLiteral("## 一、局面判断\n意向确认：他问了转角位。\n## 四、发这句\n") + send_now +
                        QStringLiteral("\n> 备选：转角位还在，您看周五前能定吗？\n\n**（老舵手提醒：别先降价）**\n\n"
                                       "## 五、话术模块\n\n") +
                        test::chat_reply();
  Dom d(row(reply, 9));
  const GumboNode* line = holder_of(d, send_now);
  // A missing line must stop the test here: inside_details(null) is false and would look like
  // success.
  ASSERT_TRUE(line);
  EXPECT_FALSE(inside_details(line));
  const auto bodies = texts(d.by_class(QStringLiteral("details-body")));
  ASSERT_FALSE(bodies.isEmpty());
  EXPECT_EQ(bodies.last().trimmed(), QStringLiteral("发平面图截图，红框圈出转角位。")) << "the visual box holds its module alone";

  // Written in the older order, the line after the modules stays in view too, and so does
  // the remark after it.
  const QString old_order = test::chat_reply() + QStringLiteral("\n## 五、发这句\n") + send_now +
                            QStringLiteral("\n\n**（老舵手提醒：别先降价）**\n");
  // The second form has every "###" removed, so the module titles stand without hashes and must
  // still be recognised. remove() edits in place, hence the copy.
  for (const QString& content : {old_order, QString(old_order).remove(QStringLiteral("###"))}) {
    Dom od(row(content, 9));
    const GumboNode* old_line = holder_of(od, send_now);
    ASSERT_TRUE(old_line);
    EXPECT_FALSE(inside_details(old_line));
    // The remark gets its own box instead of sinking into the visual box before it.
    EXPECT_TRUE(summaries(od).contains(QStringLiteral("🎯 老舵手战术（点击展开）")));
  }

  // A remark left after the last module keeps both of its brackets inside the box.
  const QString late = test::chat_reply() + QStringLiteral("（老舵手提醒：写给销售本人，不发给客户）\n");
  // texts() returns copies of the strings, so the temporary Dom may be destroyed at the end of the
  // statement.
  const auto late_bodies = texts(Dom(row(late, 9)).by_class(QStringLiteral("details-body")));
  ASSERT_FALSE(late_bodies.isEmpty());
  EXPECT_TRUE(late_bodies.last().contains(QStringLiteral("（老舵手提醒：写给销售本人，不发给客户）")))
      << late_bodies.last().toStdString();
}

// A tag taken out between a fact and its source leaves a blank between them.
TEST(ReplyRow, RemovedTagsKeepTheSourceApart) {
  const QString report = QStringLiteral(
      "### 📌 企业底牌【有据】\n- 主营：嵌入式工控主板【有据】华拓电子官网\n- 员工：约200人【推演】，待核实\n"
      "### 👤 决策人画像\n王总【有据】\n### 🛡️ 合规预警\n无处罚【未获取】\n"
      "### 📱 微信推送文案\n王总，贵司主板【有据＋官网】很有名。\n");
  const QString all = Dom::text(Dom(row(report)).body());
  // The blank stands where the tag was; without it the fact and the source would read as one name.
  EXPECT_TRUE(all.contains(QStringLiteral("嵌入式工控主板 华拓电子官网"))) << all.toStdString();
  // Before a comma the removed tag leaves no blank, and neither does the one inside the WeChat
  // sentence below.
  EXPECT_TRUE(all.contains(QStringLiteral("约200人，待核实")));
  EXPECT_TRUE(all.contains(QStringLiteral("贵司主板很有名。")));
}

TEST(ReplyRow, EdgeCases) {
  // Each check gets the parsed row for structure and the raw HTML for what parsing hides, such as
  // escaping and attributes.
  struct Case {
    const char* name;
    QString content;
    std::function<void(const Dom&, const QString&)> check;
  };
  // 118 letters, then "b。" make exactly 120, and ten more letters make 130. The cut at 120
  // therefore ends on the full stop, which is the case wanted here.
  const QString long_orders = QStringLiteral("### ⚓ 老舵手密令：\n") + QString(118, QLatin1Char('a')) +
                              QStringLiteral("b。") + QString(10, QLatin1Char('c'));
  const Case cases[] = {
      {"empty answer: quick bubble with copy", QString(),
       [](const Dom& d, const QString&) {
         // An empty answer counts as a short chat reply, which has copy beside regenerate. The
         // 950-character answer and the report below keep one button.
         EXPECT_EQ(button_clicks(d).size(), 2);
         EXPECT_TRUE(summaries(d).isEmpty());
       }},
      {"long chat answer without headings has no copy", QString(950, QChar(0x597D)),
       [](const Dom& d, const QString&) { EXPECT_EQ(button_clicks(d).size(), 1); }},
      {"report never has copy", QStringLiteral("### 说明\n短"),
       [](const Dom& d, const QString&) { EXPECT_EQ(button_clicks(d).size(), 1); }},
      {"WeChat text only a count gives an empty box",
       QStringLiteral("### 📱 微信推送文案\n（30字）"),
       [](const Dom& d, const QString&) {
         // The button labels follow the title at once: the character count was the only content,
         // and with it removed the box is empty but still drawn.
         EXPECT_TRUE(Dom::text(d.body()).contains(QStringLiteral("📱 微信推送文案📋 复制🌐 翻译🔄")));
       }},
      {"secret orders cut at 120 without the trailing stop", long_orders,
       [](const Dom& d, const QString&) {
         const auto b = texts(d.by_class(QStringLiteral("details-body")));
         ASSERT_EQ(b.size(), 1);
         // The cut text loses its final "。" before the ellipsis is added, so "。…" does not appear.
         EXPECT_EQ(b[0].trimmed(), QString(118, QLatin1Char('a')) + QStringLiteral("b…"));
       }},
      {"secret orders of exactly 120 stay whole",
       QStringLiteral("### ⚓ 老舵手密令：\n") + QString(120, QLatin1Char('a')),
       [](const Dom& d, const QString&) {
         // The limit is inclusive: at 120 nothing is cut and there is no ellipsis.
         EXPECT_EQ(texts(d.by_class(QStringLiteral("details-body")))[0].trimmed(), QString(120, QLatin1Char('a')));
       }},
      {"a tail before the modules takes them all",
       QStringLiteral("正文\n【依据】官网\n### 📱 微信推送文案\n您好"),
       [](const Dom& d, const QString&) {
         // From 【依据】 on, everything belongs to the tail, so the WeChat heading after it opens no
         // box of its own.
         EXPECT_EQ(summaries(d).size(), 1);
         EXPECT_TRUE(summaries(d)[0].startsWith(QStringLiteral("📎 【依据】官网")));
       }},
      {"a one-line tail is a small right-aligned line", QStringLiteral("正文\n【依据】官网 <2025>"),
       [](const Dom& d, const QString& html) {
         EXPECT_TRUE(summaries(d).isEmpty());
         // Checked in the raw HTML, since in parsed text an escaped "<" and a plain one look
         // alike.
         EXPECT_TRUE(html.contains(QStringLiteral("text-align:right;\">【依据】官网 &lt;2025&gt;</div>")));
       }},
      {"image and script tags go, a kept span loses its handler",
       QStringLiteral("甲<img src=x onerror=alert(1)>乙<script>alert(2)</script>丙<span style=\"color:red;font-weight:bold\" "
                      "onclick=\"console.log('__VM__regenerate__1')\">丁</span>"),
       [](const Dom&, const QString& html) {
         EXPECT_FALSE(html.contains(QStringLiteral("<img")));
         EXPECT_FALSE(html.contains(QStringLiteral("<script")));
         // The injected command names message 1, while the row's own button names 7, so this match
         // can only come from the answer.
         EXPECT_FALSE(html.contains(QStringLiteral("__VM__regenerate__1")));
         // The span and its harmless style stay; only the click handler is dropped.
         EXPECT_TRUE(html.contains(QStringLiteral("丙<span style=\"color:red;font-weight:bold\">丁</span>")));
       }},
      {"a Markdown link to a script is no link", QStringLiteral("[点](javascript:alert(1)) [官网](https://x.example/)"),
       [](const Dom&, const QString& html) {
         // The scheme must vanish from the output altogether, while the https link beside it keeps
         // its address.
         EXPECT_FALSE(html.contains(QStringLiteral("javascript")));
         EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://x.example/\"")));
       }},
      {"a remark in the body is a closed box and the text after it stays outside",
       QStringLiteral("前文（老舵手提醒：先约见）后文"),
       [](const Dom& d, const QString&) {
         const auto boxes = d.by_class(QStringLiteral("think"));
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(texts(d.by_class(QStringLiteral("details-body"))), QStringList{QStringLiteral("先约见")});
         // Shows that the box is closed right after the remark; an open one would swallow the rest
         // of the answer.
         EXPECT_FALSE(Dom::text(boxes[0]).contains(QStringLiteral("后文")));
         EXPECT_TRUE(Dom::text(d.body()).contains(QStringLiteral("后文")));
       }},
      {"a second WeChat module stays in the body as a heading",
       QStringLiteral("### 📱 微信推送文案\n第一版\n### 📞 电话实战脚本\n电话\n### 📱 微信推送文案\n第二版"),
       [](const Dom& d, const QString&) {
         const QString t = Dom::text(d.body());
         EXPECT_TRUE(t.contains(QStringLiteral("第一版")));
         EXPECT_TRUE(t.contains(QStringLiteral("电话")));
       }},
      {"a bare U+1F6E1 is no heading", QStringLiteral("\U0001F6E1 合规"),
       [](const Dom&, const QString& html) { EXPECT_FALSE(html.contains(QStringLiteral("border-left:4px solid"))); }},
      {"a plain line after a styled line is converted on its own line",
       QStringLiteral("### 📌 企业底牌\n**加粗**说明\n第二行"),
       [](const Dom& d, const QString& html) {
         EXPECT_TRUE(html.contains(QStringLiteral("<strong>加粗</strong>")));
         bool in_p = false;
         // Dom::text drops the strong tag, so the paragraph's text begins with 加粗说明.
         d.walk([&](const GumboNode* n) {
           if (n->v.element.tag == GUMBO_TAG_P && Dom::text(n).startsWith(QStringLiteral("加粗说明"))) in_p = true;
         });
         EXPECT_TRUE(in_p);
       }},
      {"an answer holding fake ids of the program loses them",
       QStringLiteral("<div id=\"vm-live-msg\" class=\"row ai\">假</div><span id='msg-1'>假</span>"),
       [](const Dom& d, const QString&) { EXPECT_EQ(d.ids(), QStringList{QStringLiteral("msg-7")}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Renders with the default id 7, so the root check holds for every case, including answers
    // that bring ids of their own.
    const QString html = row(c.content);
    Dom d(html);
    ASSERT_TRUE(root_of(d, 7));
    c.check(d, html);
  }
  // Without a creation time the separator and the label stay, with nothing before them.
  EXPECT_TRUE(row(QString(), 7, QString()).contains(QStringLiteral("<div class=\"meta\"> · AI</div>")));
}

TEST(StyleLines, LineForms) {
  // A null pointer skips that check. Keys have a length range: one character or fourteen are left
  // alone, while "https" passes as a key and takes the colon of the address with it.
  struct Case {
    const char* in;
    const char* contains;  // in the output
    const char* lacks;
  } cases[] = {
      {"动作：先约见", "<b>建议动作</b>\u3000先约见", nullptr},
      {"- 动作：先约见", "<b>建议动作</b>\u3000先约见", nullptr},
      {"→→ 动作：先约见", "<b>建议动作</b>\u3000先约见", nullptr},
      {"这是一个超过十个字的长键名称：值", nullptr, "display:inline-block"},
      {"甲：值", nullptr, "display:inline-block"},
      {"https://example.com/a", "margin-right:8px;\">https</span>//example.com/a", nullptr},
      {"---", "· -</div>", nullptr},
      {"-5% 同比", "· 5% 同比</div>", nullptr},
      {"预算：50万【推演】", "margin-right:8px;\">预算</span>50万</div>", "推演"},
      {"**重点** ：内容", "margin-right:8px;\">重点</span>内容</div>", nullptr},
      {"结论【有据】- 第二点", "· 第二点</div>", nullptr},
  };
  for (const Case& c : cases) {
    // Each sample goes in as a single line of its own, so no heading badge from another sample can
    // affect it.
    const QString out = _style_kv_lines(QString::fromUtf8(c.in));
    if (c.contains) {
      EXPECT_TRUE(out.contains(QString::fromUtf8(c.contains))) << c.in << " -> " << out.toStdString();
    }
    if (c.lacks) {
      EXPECT_FALSE(out.contains(QString::fromUtf8(c.lacks))) << c.in << " -> " << out.toStdString();
    }
  }
  EXPECT_EQ(_style_kv_lines(QString()), QString());
  // Lines without a key, a bullet or a mark come back unchanged, and the blank line between them
  // is kept.
  EXPECT_EQ(_style_kv_lines(QStringLiteral("甲\n\n乙")), QStringLiteral("甲\n\n乙"));
}

TEST(StyleLines, HeadingBadgesCarryOverAndCut) {
  // Gives one entry for each output line: the text of the last span in it, or an empty string when
  // the heading has no badge. Relies on the styling keeping one line per heading.
  const auto badges = [](const QString& text) {
    QStringList r;
    for (const QString& line : _style_kv_lines(text).split(QLatin1Char('\n'))) {
      Dom d(line);
      QString b;
      d.walk([&](const GumboNode* n) {
        if (n->v.element.tag == GUMBO_TAG_SPAN) b = Dom::text(n);
      });
      r << b;
    }
    return r;
  };
  // Before the first tag there is no badge. 【有据｜官网 2025】 is cut at the bar to 有据, the third
  // heading inherits it, and the last tag is cut to its first eight characters.
  EXPECT_EQ(badges(QStringLiteral("### 📌 甲\n### 📊 乙【有据｜官网 2025】\n### 👤 丙\n## 🧩 丁【推演＋十分长的来源说明文字】")),
            (QStringList{"", "有据", "有据", "推演＋十分长的来"}));
  // A tag that starts with "｜" empties the badge for this and the following headings.
  EXPECT_EQ(badges(QStringLiteral("📌 甲【有据】\n📌 乙【｜有据】\n📌 丙")), (QStringList{"有据", "", ""}));
  // The title keeps its mark, loses its hashes and its tag.
  EXPECT_TRUE(_style_kv_lines(QStringLiteral("  ### 澜帆 评估【推演】")).contains(QStringLiteral("line-height:1.45;\">澜帆 评估<span")));
}

TEST(Panels, SearchPanel) {
  // A note that no search was made yields no panel, here alone and in the next line within other
  // text. Text of blanks alone, U+3000 included, counts as empty too.
  EXPECT_EQ(_build_search_panel(QStringLiteral("（本次未启用搜索）"), {}), QString());
  EXPECT_EQ(_build_search_panel(QStringLiteral("……本次未启用联网搜索……"), {}), QString());
  EXPECT_EQ(_build_search_panel(QStringLiteral(" \n\u3000"), {}), QString());
  // 30001 characters in 30002 UTF-16 units. The titles say 30001, so the count goes by code points
  // and the emoji is not split by the cut at 30000.
  const QString long_text = QString(30000, QChar(0x5B57)) + QStringLiteral("😀");
  Dom d(_build_search_panel(long_text, QStringLiteral("<博查>")));
  const QStringList sums = summaries(d);
  ASSERT_EQ(sums.size(), 2);
  // The source name is escaped; parsed back, it reads <博查> again instead of becoming a tag.
  EXPECT_EQ(sums[0], QStringLiteral("🔍 搜索与网页抓取记录（来源：<博查>） · 30001 字"));
  EXPECT_EQ(sums[1], QStringLiteral("📄 展开完整原文（30001 字）"));
  // Element 0 of the inner box is its summary, so element 1 is the text.
  const QString full = Dom::text(Dom::elements(d.by_class(QStringLiteral("search-full"))[0])[1]);
  // Line breaks show as <br> elements, so the text runs on.
  EXPECT_EQ(full.mid(29990), QString(10, QChar(0x5B57)) + QStringLiteral("……（原文共 30001 字，此处展示前 30000 字；全文已存库）"));
  EXPECT_FALSE(full.contains(QStringLiteral("😀")));
  // Exactly 30000 characters are shown whole, without the notice. With no source given, the title
  // has no bracket either.
  const QString exact = _build_search_panel(QString(30000, QLatin1Char('x')), {});
  EXPECT_FALSE(exact.contains(QStringLiteral("原文共")));
  EXPECT_TRUE(exact.contains(QStringLiteral("🔍 搜索与网页抓取记录 · 30000 字")));
}

TEST(Panels, ThinkingPanel) {
  struct Case {
    const char* thinking;
    // The seconds may come as a number, as text or not at all. 12.34 gives 12.3, 125 gives 2
    // minutes 5 seconds, and "8" is read as a number; 0, an invalid value and "abc" show no time.
    QVariant secs;
    const char* want;
  } cases[] = {
      {"推理", 12.34, "💭 已思考（用时 12.3 秒）"},
      {"推理", 125, "💭 已思考（用时 2 分 5 秒）"},
      {"推理", QStringLiteral("8"), "💭 已思考（用时 8.0 秒）"},
      {"推理", 0, "💭 已思考"},
      {"推理", QVariant(), "💭 已思考"},
      {"推理", QStringLiteral("abc"), "💭 已思考"},
      {"", 8, "⚡ 用时 8.0 秒"},
      {" \n", 75, "⚡ 用时 1 分 15 秒"},
      {"", QVariant(), ""},
  };
  for (const Case& c : cases) {
    const QString out = _build_thinking_panel(QString::fromUtf8(c.thinking), c.secs);
    Dom d(out);
    const QStringList s = summaries(d);
    // With thinking text the title is in a summary; without it there is just a line with the time,
    // read from the body. With neither, the result is empty.
    const QString got = s.isEmpty() ? Dom::text(d.body()) : s[0];
    EXPECT_EQ(got, QString::fromUtf8(c.want)) << c.thinking;
  }
  EXPECT_TRUE(_build_thinking_panel({}, 8).contains(QStringLiteral("color:") + T()["text_light"]));
  // One character over the limit, so the notice must appear.
  const QString th = _build_thinking_panel(QString(30001, QLatin1Char('y')), {});
  // The notice may stand after line breaks or end a paragraph, depending on how the Markdown step
  // wraps it; both forms count.
  EXPECT_TRUE(th.contains(QStringLiteral("<br>\n<br>\n……（思考过程过长，仅显示前 30000 字）")) ||
              th.contains(QStringLiteral("……（思考过程过长，仅显示前 30000 字）</p>")));
}

TEST(ConfirmCard, Forms) {
  // Five candidates, of which the card shows the first three.
  ConfirmState amb{QStringLiteral("AMBIGUOUS"), {}, {"宁波王五精密机械有限公司", "宁波甬力机床有限公司",
                                                      "杭州某某科技有限公司", "第四家", "第五家"}, {}};
  Dom d(confirm_card_html(12, amb, QStringLiteral("王五"), QStringLiteral("甬力机床厂")));
  const auto cands = d.by_class(QStringLiteral("candidate"));
  ASSERT_EQ(cands.size(), 3u);
  EXPECT_EQ(Dom::attr(cands[0], "class"), QStringLiteral("candidate matched"));
  // 甬力机床厂 does not occur in this name, yet the card says that the short name is contained: the
  // match does not depend on the final 厂.
  EXPECT_EQ(Dom::attr(cands[1], "class"), QStringLiteral("candidate matched"));
  EXPECT_EQ(Dom::attr(cands[2], "class"), QStringLiteral("candidate"));
  EXPECT_EQ(texts(d.by_class(QStringLiteral("candidate-meta"))),
            (QStringList{"✓ 含\"王五\" · ✗ 无简称", "✗ 无联系人 · ✓ 含简称", "✗ 无联系人 · ✗ 无简称"}));
  // Skips the three candidate buttons to reach the two general ones.
  EXPECT_EQ(button_clicks(d).mid(3), (QStringList{"都不是，我手输全称=console.log('__VM__confirm_manual__12')",
                                                  "跳过搜索，直接建档=console.log('__VM__confirm_skip__12')"}));
  Dom empty_hints(confirm_card_html(12, amb, {}, {}));
  EXPECT_EQ(texts(empty_hints.by_class(QStringLiteral("info"))), QStringList{"联系人：— · 简称：—"});
  // An empty hint must match nothing, although an empty string is contained in every name.
  EXPECT_TRUE(empty_hints.by_class(QStringLiteral("matched")).empty());

  // Without candidates the card changes its title, shows what was searched for, and puts typing
  // the full name first.
  ConfirmState none{QStringLiteral("AMBIGUOUS"), {}, {}, {}};
  Dom nf(confirm_card_html(12, none, QStringLiteral("王五"), {}));
  EXPECT_EQ(texts(nf.by_class(QStringLiteral("title"))), QStringList{"⚠️ 没搜到这个客户的工商信息"});
  EXPECT_EQ(texts(nf.by_class(QStringLiteral("info")))[0], QStringLiteral("我搜的是：— · 王五"));
  EXPECT_EQ(button_clicks(nf).first(), QStringLiteral("我手输全称=console.log('__VM__confirm_manual__12')"));
}

TEST(EvidenceBar, LabelsAndEscaping) {
  // The bar needs both a name and a confidence value; either one missing gives an empty string.
  EXPECT_EQ(evidence_bar_html(5, {}, QStringLiteral("high")), QString());
  EXPECT_EQ(evidence_bar_html(5, QStringLiteral("甲公司"), {}), QString());
  // A value outside the known three is shown as it is, but escaped: the parsed text still reads
  // <b>人工</b>.
  const std::pair<const char*, const char*> labels[] = {
      {"high", "✅ 高置信"}, {"ambiguous", "⚠️ 曾多候选"}, {"not_found", "❌ 未确认"}, {"<b>人工</b>", "<b>人工</b>"}};
  for (const auto& [value, label] : labels) {
    Dom d(evidence_bar_html(5, QStringLiteral("A&B<公司>"), QString::fromUtf8(value)));
    EXPECT_EQ(texts(d.by_class(QStringLiteral("evidence-main"))),
              QStringList{QStringLiteral("📍 本次画像基于：A&B<公司>\u3000") + QString::fromUtf8(label)});
    EXPECT_EQ(button_clicks(d), (QStringList{"深挖=console.log('__VM__deepdig__5')",
                                             "企业不对？重新指定=console.log('__VM__respecify_name__5')"}));
  }
}

TEST(Streaming, RedrawMarkupAndBubbleText) {
  // A record with neither report nor thinking draws nothing.
  EXPECT_EQ(streaming_html(3, {}), QString());
  // While thinking runs, the box is open and its text escaped. Once thinking is marked done, as in
  // the next record, the box is closed and gets the class lt-done.
  StreamRecord think_only{{}, QStringLiteral("想<一想>"), false, 0};
  EXPECT_EQ(streaming_html(3, think_only),
            QStringLiteral("<details class='think' id='live-thinking-box' open><summary>⏳ 正在思考…</summary>"
                           "<div class='details-body' id='live-thinking-body'>想&lt;一想&gt;</div></details>"));
  StreamRecord done{QStringLiteral("正文\n<!-- ammo: blk-1 -->尾"), QStringLiteral("想"), true, 0};
  const QString both = streaming_html(3, done);
  EXPECT_TRUE(both.startsWith(QStringLiteral("<details class='think lt-done' id='live-thinking-box'><summary>💭 已思考，正在生成…")));
  // Everything from the machine comment on is cut, the 尾 after it included, and the cursor follows
  // the visible text directly.
  EXPECT_TRUE(both.endsWith(QStringLiteral("style='white-space:pre-wrap; word-break:break-word;'>正文"
                                           "<span class='streaming-cursor'></span></div></div>")));
  // A redraw while the report streams shows what the next flush would: no machine block.
  StreamRecord report{QStringLiteral("**结论**：可以跟进\n{\n  \"main_product\": \"车床\",\n  \"time_"), {}, false, 0};
  EXPECT_TRUE(streaming_html(3, report).contains(QStringLiteral("break-word;'>结论：可以跟进<span")));
  // Braces alone hide nothing: 规模{约200人} and the unclosed 价格{约 stay. A brace at the start of a
  // line goes when what follows is the beginning of the profile object, or may still become it.
  struct Case {
    const char* in;
    const char* shown;
  } cases[] = {
      {"好的\n```json\n{\"a\":1}\n```", "好的"},
      // What is still arriving is hidden as the finished page hides it: an open fence, a
      // profile object not yet closed (nested objects and all), a brace that may open it.
      {"好的\n```json\n{\"a\":1}", "好的"},
      {"好的\n```", "好的"},
      {"文本\n{\n\"main_product\": \"x\", \"n\": {\"a\": 1}}\n", "文本"},
      {"文本\n{\n  \"main_product\": \"车床\",\n  \"time_logic\": \"下周", "文本"},
      {"文本\n{\n  \"main_pr", "文本"},
      {"文本\n{ ", "文本"},
      {"规模{约200人}继续\n价格{约", "规模{约200人}继续<br>价格{约"},
      {"## 标题\n**重点**\n\n- 一\n- 二", "标题<br>重点<br>· 一<br>· 二"},
      {"a<b>&", "a&lt;b&gt;&amp;"},
  };
  // The shown text sits in a pre-wrap span with the cursor after it; bold marks are dropped, list
  // dashes turn into "· " and line ends into <br>.
  for (const Case& c : cases)
    EXPECT_EQ(stream_bubble_html(QString::fromUtf8(c.in)),
              QStringLiteral("<span style='white-space:pre-wrap; word-break:break-word;'>") + QString::fromUtf8(c.shown) +
                  QStringLiteral("</span><span class='streaming-cursor'></span>"))
        << c.in;
}

TEST(EarlyFacts, Points) {
  // At most three points come back, two of them award lines: 丙成交 is left out as a third award, 中标二
  // as a fourth point. A capital without 万 and staff counts of 8 or 1234567 give none.
  struct Case {
    const char* text;
    QStringList want;
  } cases[] = {
      {"注册资本：5,000万元人民币\n参保人数：132人", {"注册资本 5,000万元人民币", "参保 132 人"}},
      {"注册资本 300 万美元，成立于2010年", {"注册资本 300 万美元"}},
      {"注册资本：5000元", {}},
      {"参保 8 人\n参保 1234567 人", {}},
      {"甲中标A项目\n乙中标B项目\n丙成交候选人C", {"甲中标A项目", "乙中标B项目"}},
      {"注册资本：10万\n招聘销售", {"注册资本 10万"}},
      {"  常驻越南团队  \n招聘工程师", {"常驻越南团队"}},
      {"注册资本：1万\n参保：20人\n中标一\n中标二", {"注册资本 1万", "参保 20 人", "中标一"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(early_fact_points(QString::fromUtf8(c.text)), c.want) << c.text;
  // 70 + 1 = 71 characters, found through the 中标 at the very end, and cut to 60.
  EXPECT_EQ(early_fact_points(QString(70, QChar(0x4E2D)) + QStringLiteral("标")).first().size(), 60);
  Dom d(early_facts_card_html({QStringLiteral("<b>&")}));
  // The point is escaped in the card, so the parsed text returns the tag as plain characters.
  EXPECT_TRUE(Dom::text(d.body()).contains(QStringLiteral("· <b>&")));
}

}  // namespace
}  // namespace vm
