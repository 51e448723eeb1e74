// The intel assistant's headless rules: which questions are searched, the answer's
// message list, the conversation and replay pages (escaped and inert whatever the
// answer holds), the list's day groups and the labels of an answer filed as material.
#include <QRegularExpression>
#include <type_traits>
#include <gtest/gtest.h>

#include "core/themes.h"
#include "intel_assistant/intel_answer.h"
#include "intel_assistant/intel_material.h"
#include "ai/ai_worker.h"
#include "intel_assistant/intel_pages.h"

namespace vm {
namespace {

// Each row fixes which rule wins when several could apply. A help phrase beats an enabled search
// toggle, and so does a greeting such as "hi 你好吗". With the toggle off, length decides for the
// plain text used here: 14 characters stay chat and 15 are searched.
TEST(IntelRules, TheIntentRulesTakeTheFirstThatMatches) {
  struct Case {
    QString text;
    bool search_on;
    IntelIntent want;
  };
  // Of the two flags, the first asks for a search and the second marks small talk. Help is the
  // state with neither set, so a help question is answered without searching.
  const IntelIntent help{false, false}, chat{false, true}, search{true, false};
  const std::vector<Case> cases = {
      {QStringLiteral("客户嫌贵怎么回"), true, help},
      {QStringLiteral("你好，客户不回复"), true, help},  // help words before greetings
      {QStringLiteral("你好"), true, chat},
      {QStringLiteral("hi 你好吗"), true, chat},
      {QStringLiteral("Hi 今天忙吗"), true, search},      // "hi" is case-sensitive
      {QStringLiteral("hi越南机床展最新消息"), true, search},  // 10 characters, toggle on
      {QStringLiteral("一二三四五六七八九十一二三四"), false, chat},     // 14, toggle off
      {QStringLiteral("一二三四五六七八九十一二三四五"), false, search},  // 15, toggle off
  };
  // The rows share one assertion, so the question is streamed to show which row failed.
  for (const Case& c : cases)
    EXPECT_EQ(detect_general_search_intent(c.text, c.search_on), c.want) << c.text.toStdString();
}

// The checked at() calls throw on a missing message or key, so a list of the wrong shape fails the
// test instead of reading past the end.
std::string content(const ojson& list, size_t i) { return list.at(i).at("content").get<std::string>(); }

// One request is filled in two stages. Chit-chat gives two messages, the prompt and the bare
// question; the second stage adds search text, earlier turns and a customer card to the same
// object.
TEST(IntelRules, TheAnswerListPicksItsPromptBySourceAndBoundsWhatItSends) {
  IntelAnswerRequest req;
  req.query = QStringLiteral("越南机床展今年有什么新政策？");
  req.time_text = QStringLiteral("2026年03月05日 14:07");
  req.source = SOURCE_CHITCHAT;
  ojson list = intel_answer_messages(req);
  // Fatal on purpose, since the lines below index into the list.
  ASSERT_EQ(list.size(), 2u);
  // rfind with position 0 matches only at the start, so this checks that the prompt opens with
  // this sentence and the time text exactly as passed in.
  EXPECT_EQ(content(list, 0).rfind("你是一个友好的展会销售 AI 助手，当前系统时间：2026年03月05日 14:07。\n", 0), 0u);
  EXPECT_EQ(content(list, 1), req.query.toStdString()) << "no search block for chit-chat";

  req.source = QString();
  // 9000 characters go past the bound, and the last check on this list expects exactly 8000 of
  // them to remain.
  req.search_text = QString(9000, QLatin1Char('x'));
  req.turns = {{QStringLiteral("user"), QStringLiteral("上一问")}, {QStringLiteral("assistant"), QStringLiteral("上一答")}};
  req.situation_card = QStringLiteral("王总｜报价中");
  list = intel_answer_messages(req);
  // Four messages: the prompt, the two earlier turns in their given order, then the new question
  // last.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_NE(content(list, 0).find("你是澜帆软件的顶级 AI 智囊。"), std::string::npos);
  // The card is joined to the prompt after a blank line, not sent as a message of its own.
  EXPECT_NE(content(list, 0).find("\n\n【当前选中客户的局面卡（与问题相关时据此作答，无关则忽略）】\n王总｜报价中"),
            std::string::npos);
  EXPECT_EQ(list.at(1).at("role"), "user");
  EXPECT_EQ(list.at(2).at("role"), "assistant");
  // Full equality covers the cut, both headings and their order at once. The question comes after
  // the search text and is not shortened.
  EXPECT_EQ(content(list, 3), ("【全网搜索原文】\n" + std::string(8000, 'x') + "\n\n【我的问题】\n") +
                                  req.query.toStdString());

  // Text of only spaces and newlines counts as no result, so the model is told to rely on its own
  // knowledge rather than being handed an empty block.
  EXPECT_EQ(intel_search_text_or_notice(QStringLiteral("  \n")), QStringLiteral("（未搜到实时信息，请凭自身知识库回答）"));
  // Both limits are exclusive: 20 characters of question with 3000 of search text stay below them,
  // while 21 or 3001 alone turns thinking on. A true first argument turns it on whatever the
  // lengths.
  EXPECT_FALSE(intel_answer_thinks(false, QString(20, QLatin1Char('q')), QString(3000, QLatin1Char('s'))));
  EXPECT_TRUE(intel_answer_thinks(false, QString(21, QLatin1Char('q')), QString()));
  EXPECT_TRUE(intel_answer_thinks(false, QString(), QString(3001, QLatin1Char('s'))));
  EXPECT_TRUE(intel_answer_thinks(true, QString(), QString()));
}

// The time is fixed because the page tests look for this same text in the HTML.
IntelMessage msg(qint64 id, const QString& role, const QString& content, const QString& thinking = {}) {
  return IntelMessage{id, role, content, QStringLiteral("2026-03-05 14:07"), thinking};
}

// The rows hold two answers, one with reasoning and one without, so a single page shows both forms
// of the fold and proves that the older answer gets no buttons.
TEST(IntelPages, TheConversationPageEscapesQuestionsFoldsReasoningAndPutsButtonsUnderTheNewestAnswer) {
  const std::vector<IntelMessage> rows = {
      msg(7, QStringLiteral("user"), QStringLiteral("<b>报价</b>\n下一行")),
      msg(8, QStringLiteral("assistant"), QStringLiteral("第一答"), QStringLiteral("想一\n\n  \n想三")),
      msg(9, QStringLiteral("user"), QStringLiteral("再问")),
      msg(10, QStringLiteral("assistant"), QStringLiteral("第二答")),
  };
  const QString html = intel_conversation_html(rows);
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;报价&lt;/b&gt;<br>下一行</div><div class='meta'>2026-03-05 14:07")));
  // Reasoning is split at newlines and truly empty lines are dropped, but the line of two spaces
  // survives as a bullet of its own. Four pieces therefore give three bullets.
  EXPECT_TRUE(html.contains(QStringLiteral("<summary>💭 💭 已思考</summary><div class='details-body'>• 想一<br>•   <br>• 想三<")));
  // The second answer has no reasoning, so its fold shows this fixed sentence.
  EXPECT_TRUE(html.contains(QStringLiteral("<div class='details-body'>已完成深度解析。</div>")));
  // A count of one, together with the id 10 checked below, ties the save button to the newest
  // answer and not to answer 8.
  EXPECT_EQ(html.count(QStringLiteral("__VM__save_intel__")), 1);
  EXPECT_TRUE(html.contains(QStringLiteral("__VM__copy__10')")));
  EXPECT_TRUE(html.contains(QStringLiteral("__VM__save_intel__10')")));

  // A thread whose newest message is a question has no buttons at all.
  EXPECT_FALSE(intel_conversation_html({rows[0], rows[1], rows[2]}).contains(QStringLiteral("__VM__")));
  // Nor one whose newest answer was stopped or broke off: nothing to copy or file as whole.
  for (const QString& mark : {ANSWER_STOPPED_MARK, ANSWER_CUT_MARK}) {
    // The mark sits at the end of the stored answer text, after a blank line. It must stay visible
    // to the reader while suppressing the buttons.
    const QString html = intel_conversation_html({rows[0], msg(11, QStringLiteral("assistant"), QStringLiteral("半截答\n\n") + mark)});
    EXPECT_TRUE(html.contains(mark));
    EXPECT_FALSE(html.contains(QStringLiteral("__VM__"))) << mark.toStdString();
  }
  // An empty thread yields an empty string, not an empty page frame.
  EXPECT_TRUE(intel_conversation_html({}).isEmpty());
}

TEST(IntelPages, AnAnswerCannotActOnThePage) {
  // Four ways for an answer to act: a script element, a javascript: link, and a click handler on a
  // span and on a button. The handlers imitate the page's own console messages, which carry an
  // action and a row id.
  const QString answer = QStringLiteral(
      "<script>alert(1)</script>\n\n<a href='javascript:alert(2)'>点我</a>\n\n"
      "<span onclick=\"console.log('__VM__save_intel__1')\">x</span>\n\n"
      "<button onclick=\"console.log('__VM__save_intel__99')\">假按钮</button>");
  // The fixed reply holds outside text as it came: it reaches a page only through the
  // store and the answer renderer, never as HTML of its own.
  static_assert(!std::is_convertible_v<IntelReplyMarkdown, QString>);
  const QString prewritten = intel_prewritten_reply_markdown(answer).markdown;
  // The same text goes through the conversation page, the replay page and the fixed reply, so the
  // checks below hold for all three routes.
  for (const QString& html : {intel_conversation_html({msg(5, QStringLiteral("assistant"), answer)}),
                              intel_replay_html({msg(5, QStringLiteral("assistant"), answer)}),
                              intel_conversation_html({msg(6, QStringLiteral("assistant"), prewritten)})}) {
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript:")));
    // The rows have ids 5 and 6, so a save message for 1 or 99 could only come from the answer.
    // The closing quote keeps the match to id 1 exactly, not a longer id that starts with 1.
    EXPECT_FALSE(html.contains(QStringLiteral("__VM__save_intel__1'")));
    EXPECT_FALSE(html.contains(QStringLiteral("__VM__save_intel__99")));
    // An upper bound, not an exact count, because the loop also covers the replay page.
    EXPECT_LE(html.count(QStringLiteral("onclick")), 2) << "only the page's own two buttons";
  }
  // The replay escapes and bullets its reasoning and questions as well.
  const QString replay = intel_replay_html({msg(1, QStringLiteral("user"), QStringLiteral("<i>问</i>")),
                                            msg(2, QStringLiteral("assistant"), QStringLiteral("答"),
                                                QStringLiteral("<img src=x onerror=1>\n\n第二行"))});
  EXPECT_TRUE(replay.contains(QStringLiteral("&lt;i&gt;问&lt;/i&gt;")));
  EXPECT_TRUE(replay.contains(QStringLiteral("• &lt;img src=x onerror=1&gt;<br>• 第二行")));
  EXPECT_TRUE(replay.contains(QStringLiteral("2026-03-05 14:07 · AI 智囊")));
  // Without reasoning the replay leaves the fold out altogether, unlike the conversation page with
  // its fixed sentence.
  EXPECT_FALSE(intel_replay_html({msg(2, QStringLiteral("assistant"), QStringLiteral("答"))}).contains(QStringLiteral("think")));
}

TEST(IntelPages, EachSectionTitleBecomesOneTitleBlock) {
  // The colour is read from the current theme, so a palette change does not break the test. The
  // text stops right after the colour, enough to count opened blocks.
  const QString block_open = QStringLiteral("<div style='margin-top:28px; margin-bottom:12px; font-size:16px; "
                                            "font-weight:bold; color:") +
                             T()[QStringLiteral("primary")];
  struct Case {
    QString html;
    int blocks;
    QString title;
  };
  // A title is recognised in a heading, in a bold paragraph and in the middle of a sentence, with
  // a leading emoji kept as part of it. In the last row the same name appears twice and gives two
  // blocks, since repeats are not merged.
  const std::vector<Case> cases = {
      {QStringLiteral("<h3>📊【产业链推演】</h3><p>上游</p>"), 1, QStringLiteral("📊【产业链推演】")},
      {QStringLiteral("<p><strong>🛡\uFE0F【展会现场截胡战术】</strong></p>"), 1, QStringLiteral("🛡\uFE0F【展会现场截胡战术】")},
      {QStringLiteral("<p>先看【事实提炼】再说</p>"), 1, QStringLiteral("【事实提炼】")},
      {QStringLiteral("<h2>【产业链推演】</h2><p>📊【产业链推演】</p>"), 2, QStringLiteral("【产业链推演】")},
  };
  for (const Case& c : cases) {
    const QString out = apply_intel_title_blocks(c.html);
    EXPECT_EQ(out.count(block_open), c.blocks) << c.html.toStdString();
    // The closing tag directly after the title proves that the block holds nothing else: in
    // "先看【事实提炼】再说" the words on either side stay outside it.
    EXPECT_TRUE(out.contains(QStringLiteral("padding-left:10px;'>") + c.title + QStringLiteral("</div>")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("<h3>"))) << out.toStdString();
  }
}

TEST(IntelPages, TheListGroupsPinnedFirstThenByDay) {
  // Rows 2 and 3 are two minutes apart across midnight, so grouping goes by calendar date and not
  // by elapsed time. Row 1 would be among the oldest by date, but its pin decides first.
  std::vector<IntelHistoryRow> rows = {
      {1, QStringLiteral("上周置顶"), true, QStringLiteral("2026-05-10 09:00")},
      {2, QStringLiteral("今天的"), false, QStringLiteral("2026-05-20 00:01")},
      {3, QString(), false, QStringLiteral("2026-05-19 23:59")},
      {4, QStringLiteral("没时间"), false, QString()},
      {5, QStringLiteral("明天的"), false, QStringLiteral("2026-05-21 08:00")},
  };
  // Today and yesterday are passed in as text, which keeps the result independent of the clock.
  const auto groups = group_intel_history(rows, QStringLiteral("2026-05-20"), QStringLiteral("2026-05-19"));
  ASSERT_EQ(groups.size(), 4u);
  const auto ids = [](const IntelListGroup& g) {
    QList<qint64> out;
    for (const auto& r : g.rows) out << r.id;
    return out;
  };
  EXPECT_EQ(groups[0].name, QStringLiteral("置顶"));
  EXPECT_EQ(ids(groups[0]), QList<qint64>{1});
  EXPECT_EQ(ids(groups[1]), QList<qint64>{2});
  EXPECT_EQ(ids(groups[2]), QList<qint64>{3});
  // An empty title is replaced by a placeholder, so the row still has something to show.
  EXPECT_EQ(groups[2].rows[0].title, QStringLiteral("未命名对话"));
  EXPECT_EQ(groups[3].name, QStringLiteral("更早"));
  // The last group takes whatever fits no other: a row with no time and even one dated tomorrow.
  // They keep their input order.
  EXPECT_EQ(ids(groups[3]), (QList<qint64>{4, 5}));
}

TEST(IntelMaterial, TheLabelsOfBothSaves) {
  struct Keyword {
    QString text;
    IntelLabels want;
  };
  // Each pair is a product line and then a second label, with 待判断 and 市场 when nothing matches.
  // "磨床和加工中心" yields 加工中心 although 磨床 stands first in the text, so position in the text does not
  // decide.
  for (const Keyword& c : std::vector<Keyword>{
           {QStringLiteral("政策利好买家"), {QStringLiteral("待判断"), QStringLiteral("买家")}},
           {QStringLiteral("磨床和加工中心"), {QStringLiteral("加工中心"), QStringLiteral("市场")}},
           {QStringLiteral("竞品刀具降价"), {QStringLiteral("刀具"), QStringLiteral("同行")}},
           {QStringLiteral("无关"), {QStringLiteral("待判断"), QStringLiteral("市场")}}})
    EXPECT_EQ(intel_keyword_labels(c.text), c.want) << c.text.toStdString();

  // The product lines an answer may name. 通用 is accepted below without being listed here.
  const QStringList lines{QStringLiteral("加工中心"), QStringLiteral("磨床")};
  struct Tag {
    QString answer;
    std::optional<IntelLabels> want;  // after validation; none: refused
  };
  // Parts are trimmed and a third one is ignored. An unknown second part falls back to 市场 and
  // keeps the product line, but an answer with no separator loses both, even when it names a valid
  // line. A service error, an empty answer or a failure word is refused outright instead of
  // becoming labels.
  for (const Tag& c : std::vector<Tag>{
           {QStringLiteral("加工中心|同行"), IntelLabels{QStringLiteral("加工中心"), QStringLiteral("同行")}},
           {QStringLiteral(" 通用 | 买家 "), IntelLabels{QStringLiteral("通用"), QStringLiteral("买家")}},
           {QStringLiteral("待判断|市场"), IntelLabels{QStringLiteral("未分类"), QStringLiteral("市场")}},
           {QStringLiteral("加工中心"), IntelLabels{QStringLiteral("未分类"), QStringLiteral("市场")}},
           {QStringLiteral("加工中心|展会"), IntelLabels{QStringLiteral("加工中心"), QStringLiteral("市场")}},
           {QStringLiteral("加工中心|同行|补充说明"), IntelLabels{QStringLiteral("加工中心"), QStringLiteral("同行")}},
           {QStringLiteral("【AI服务繁忙】主备线路均超时，请稍后重试。"), std::nullopt},
           {QString(), std::nullopt},
           {QStringLiteral("失败|市场"), std::nullopt}}) {
    const auto parsed = parse_intel_label_answer(c.answer);
    // Must be fatal: if a refused answer were parsed after all, the comparison below would
    // dereference an empty optional.
    ASSERT_EQ(parsed.has_value(), c.want.has_value()) << c.answer.toStdString();
    if (parsed) {
      EXPECT_EQ(validate_intel_tags(*parsed, lines), *c.want) << c.answer.toStdString();
    }
  }
  // With no product lines configured, the prompt still offers the two built-in choices.
  const std::string prompt = intel_tag_messages(QStringLiteral("情报"), {}).at(0).at("content").get<std::string>();
  EXPECT_NE(prompt.find("可选产品线：未分类、待判断。"), std::string::npos);
}

// The block goes under its exhibition and into the exhibition's one source of saved
// answers, made on first use; an answer saved before that source existed joins it.
TEST(IntelMaterial, TheBlockIsFiledUnderTheExhibitionAndItsSourceOfSavedAnswers) {
  // The library starts with only another exhibition, so filing has to create the entry for 越南展 and
  // must leave b1 as it is.
  ojson library = {{"exhibitions", {{"别的展", {{"sources", ojson::object()}, {"blocks", {{"b1", 1}}}}}}}};
  // The content mixes both spellings of the line break with a stray closing div. Breaks become
  // newlines and the div goes, while the bold tags stay, as the content check below shows.
  const ojson block = intel_block(QStringLiteral("blk-0123abcd"), QStringLiteral("一<br>二<br/>三</div><b>四</b>"),
                                  {QStringLiteral("通用"), QStringLiteral("买家")}, QStringLiteral("越南展"),
                                  QStringLiteral("工业/机床展"), QStringLiteral("2026-05-20 12:00:00"));
  file_intel_block(library, QStringLiteral("越南展"), block, QStringLiteral("project"));
  // A reference into the library, so the later checks see what the second filing changes.
  ojson& entry = library["exhibitions"]["越南展"];
  ASSERT_EQ(entry["sources"].size(), 1u);
  const std::string sid = entry["sources"].begin().key();
  // Only the 13-character prefix is compared, because the rest of the id is generated.
  EXPECT_EQ(QString::fromStdString(sid).left(13), QStringLiteral("manual_intel-"));
  const ojson& src = entry["sources"][sid];
  EXPECT_EQ(src["title"], INTEL_SOURCE_TITLE.toStdString());
  EXPECT_EQ(src["blocks"], ojson::array({"blk-0123abcd"}));
  EXPECT_EQ(src["industry"], "工业/机床展");
  EXPECT_EQ(src["mode"], "project");
  EXPECT_EQ(entry["blocks"]["blk-0123abcd"]["content"], "一\n二\n三<b>四</b>");
  // The block was built before its source existed, so filing has to write the generated source id
  // into the stored block.
  EXPECT_EQ(entry["blocks"]["blk-0123abcd"]["source_id"], sid);
  EXPECT_EQ(library["exhibitions"]["别的展"]["blocks"]["b1"], 1);
  // An older block carries the bare id without a suffix and is listed in no source. The next
  // filing adopts it: it is listed before the new block and its source_id is rewritten.
  entry["blocks"]["blk-old"] = {{"id", "blk-old"}, {"source_id", "manual_intel"}};
  // Labels, industry and time are left empty and the mode argument is omitted, so filing must also
  // cope with a block that has little filled in.
  file_intel_block(library, QStringLiteral("越南展"), intel_block(QStringLiteral("blk-2"), QStringLiteral("二"), {},
                                                                  QStringLiteral("越南展"), std::nullopt, QString()));
  EXPECT_EQ(entry["sources"].size(), 1u);
  EXPECT_EQ(entry["sources"][sid]["blocks"], ojson::array({"blk-0123abcd", "blk-old", "blk-2"}));
  EXPECT_EQ(entry["blocks"]["blk-old"]["source_id"], sid);
  // Comparing the keys as a list fixes their order as well as their names, so adding or moving a
  // field in the block breaks this check.
  std::vector<std::string> keys;
  for (const auto& [k, v] : block.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "source_id", "content", "dimension", "exhibition", "industry",
                                            "product_line", "used_by", "reactions", "created_at"}));
  // Blocks are stored under their id, so two saves sharing one would compete for the same entry.
  // The id is "blk-" and exactly eight lowercase hex digits.
  const QString a = new_intel_block_id(), b = new_intel_block_id();
  EXPECT_NE(a, b);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^blk-[0-9a-f]{8}$")).match(a).hasMatch()) << a.toStdString();
}

}  // namespace
}  // namespace vm
