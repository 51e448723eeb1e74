/*
 * Turns stored conversation rows, single questions and radar items into HTML strings for the
 * assistant's page, and sorts the history list into day groups. Questions, reasoning and error
 * texts go through escape_plain, while answers go through md_to_html and, on the conversation and
 * replay pages, then through apply_intel_title_blocks. No page state is kept between calls:
 * colours are read from the theme at each build, so HTML built earlier keeps its old colours until
 * it is built again. Both thread builders lay rows out in the order given, and the conversation
 * page takes the last row for the newest.
 */
#include "intel_assistant/intel_pages.h"

#include <QHash>

#include "ai/ai_worker.h"
#include "core/html_escape.h"
#include "core/markdown.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {

namespace {

QString colour(const char* key) { return T()[QString::fromLatin1(key)]; }

// Reasoning lines: empty lines dropped, each escaped behind a bullet.
QString reasoning_lines(const QString& thinking) {
  // Only truly empty lines are dropped, so a line of spaces still gets its bullet: "a", "" and "b"
  // give two bullets. Escaping works on one line at a time, before the breaks are joined in, so
  // the breaks stay real markup.
  QStringList out;
  for (const QString& line : thinking.split(QLatin1Char('\n')))
    if (!line.isEmpty()) out << QStringLiteral("• ") + escape_plain(line);
  return out.join(QStringLiteral("<br>"));
}

QString title_block(const QString& title) {
  const QString p = colour("primary");
  return QStringLiteral("<div style='margin-top:28px; margin-bottom:12px; font-size:16px; font-weight:bold; color:") +
         p + QStringLiteral("; border-left:4px solid ") + p + QStringLiteral("; padding-left:10px;'>") +
         escape_plain(title) + QStringLiteral("</div>");
}

// A click writes a console line made of the action's prefix and the row id: message 12 logs
// __VM__copy__12 or __VM__save_intel__12. The script holds just the number, not the answer's text,
// so quotes in an answer cannot end the handler early.
QString button_bar(qint64 msg_id) {
  const QString id = QString::number(msg_id);
  const QString primary = colour("primary"), border = colour("border"), gray = colour("text_gray");
  const QString common = QStringLiteral("border-radius:6px; padding:6px 12px; font-size:12px; cursor:pointer;");
  return QStringLiteral("<div style='margin-top:12px; display:flex; gap:12px;'>") +
         QStringLiteral("<button style='background:transparent; border:1px solid ") + border +
         QStringLiteral("; color:") + gray + QStringLiteral("; ") + common +
         QStringLiteral("' onmouseover=\"this.style.color='") + primary + QStringLiteral("';this.style.borderColor='") +
         primary + QStringLiteral("'\" onmouseout=\"this.style.color='") + gray +
         QStringLiteral("';this.style.borderColor='") + border + QStringLiteral("'\" onclick=\"console.log('__VM__copy__") +
         id + QStringLiteral("')\">📋 复制正文</button>") +
         QStringLiteral("<button style='background:transparent; border:1px solid ") + primary +
         QStringLiteral("; color:") + primary + QStringLiteral("; ") + common +
         QStringLiteral("' onmouseover=\"this.style.background='") + colour("primary_light") +
         QStringLiteral("'\" onmouseout=\"this.style.background='transparent'\" "
                        "onclick=\"console.log('__VM__save_intel__") +
         id + QStringLiteral("')\">💾 存入弹药库</button></div>");
}

bool is_user(const IntelMessage& m) { return m.role == QLatin1String("user"); }

}  // namespace

const QStringList& intel_section_titles() {
  // Longer forms must come first: 📊【产业链推演】 contains the bare 【产业链推演】 further down. With the bare
  // one first, it would be cut out of the longer title and the emoji left outside the block.
  static const QStringList titles{
      QStringLiteral("📰【原文核心事实（销售中文提炼）】"), QStringLiteral("📊【产业链推演】"),
      QStringLiteral("🎯【适配画像与分发策略】"),           QStringLiteral("🛡\uFE0F【展会现场截胡战术】"),
      QStringLiteral("【事实提炼】"),                       QStringLiteral("【产业链推演】"),
      QStringLiteral("【适配画像与分发策略】"),             QStringLiteral("【展会现场截胡战术】")};
  return titles;
}

QString apply_intel_title_blocks(const QString& html) {
  // Each block made is held as a mark (two noncharacters around its number) until every
  // title is done, so no later, shorter title is found inside a block again.
  const QChar open(0xFDD0), close(0xFDD1);
  QString out = html;
  // Taken out of the input first, so an answer that happens to contain these characters cannot be
  // read as a mark.
  out.remove(open);
  out.remove(close);
  const QStringList& titles = intel_section_titles();
  for (int i = 0; i < titles.size(); ++i) {
    const QString& t = titles[i];
    if (!out.contains(t)) continue;
    // For 📊【产业链推演】 in an h3, i is 1 and the whole heading shrinks to the mark around 1. When i
    // reaches 5, the bare 【产业链推演】 is no longer found there.
    const QString mark = open + QString::number(i) + close;
    // Wrapped forms go before the bare title, or the block would end up inside the heading or
    // strong tag. A heading matches when it holds exactly the title and has no attributes;
    // otherwise the title alone is replaced and the heading stays around it.
    for (int level = 1; level <= 6; ++level) {
      const QString h = QStringLiteral("h") + QString::number(level);
      out.replace(QLatin1Char('<') + h + QLatin1Char('>') + t + QStringLiteral("</") + h + QLatin1Char('>'), mark);
    }
    out.replace(QStringLiteral("<strong>") + t + QStringLiteral("</strong>"), mark);
    out.replace(t, mark);
  }
  for (int i = 0; i < titles.size(); ++i) out.replace(open + QString::number(i) + close, title_block(titles[i]));
  return out;
}

QString intel_question_bubble(const QString& text) {
  return QStringLiteral("<div class='row user'><div class='bubble user'>") + escape_plain(text) +
         QStringLiteral("</div></div>");
}

QString intel_waiting_body(const QString& text) {
  return intel_question_bubble(text) +
         QStringLiteral("<div class='row ai' id='live-thinking-row'><details class='think' id='live-thinking-box' open>"
                        "<summary>💭 正在深度分析并检索...</summary><div class='details-body' id='live-thinking-body'>"
                        "🔍 正在分析您的意图并重构搜索词...</div></details></div>");
}

QString intel_failed_body(const QString& question, const QString& error) {
  return intel_question_bubble(question) +
         QStringLiteral("<div class='row ai'><div class='bubble ai'>❌ 本次回答失败，请检查网络或 API 余额后重新提问。<br>"
                        "错误详情：") +
         escape_plain(error) + QStringLiteral("</div></div>");
}

// Needs nothing but the answer text: no theme colours, title blocks or message id.
QString intel_answer_only_body(const QString& answer) {
  return QStringLiteral("<div class='row ai'><div class='bubble ai'>") + md_to_html(answer) +
         QStringLiteral("</div></div>");
}

// `detail_html` goes in as it is, so the caller must have escaped it.
QString intel_library_body(const QString& detail_html) {
  return QStringLiteral("<div class='row ai'><div class='bubble ai' style='width:100%;max-width:95%;'>") + detail_html +
         QStringLiteral("</div></div>");
}

IntelReplyMarkdown intel_prewritten_reply_markdown(const QString& text) {
  return {QStringLiteral("**📡 澜帆雷达为您捕获以下情报：**\n\n") + text +
          QStringLiteral("\n\n> 💡 **下一步动作**：您可以直接复制上方内容发给客户，或者点击下方输入框，让我帮您生成一套专属话术。")};
}

// Rows must come oldest first, because the last index decides where the buttons go. A role other
// than "user" is laid out as an answer.
QString intel_conversation_html(const std::vector<IntelMessage>& rows) {
  QString out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const IntelMessage& m = rows[i];
    if (is_user(m)) {
      out += QStringLiteral("<div class='row user'><div class='bubble user'>") + escape_plain(m.content) +
             QStringLiteral("</div><div class='meta'>") + escape_plain(m.created_at) + QStringLiteral("</div></div>");
      continue;
    }
    out += QStringLiteral("<div class='row ai'><details class='think lt-done'><summary>💭 💭 已思考</summary>"
                          "<div class='details-body'>") +
           (m.thinking.isEmpty() ? QStringLiteral("已完成深度解析。") : reasoning_lines(m.thinking)) +
           QStringLiteral("</div></details></div>");
    // Markdown is converted first because the heading and strong forms that the title search looks
    // for exist only in the converted HTML.
    out += QStringLiteral("<div class='row ai'><div class='bubble ai'>") + apply_intel_title_blocks(md_to_html(m.content)) +
           QStringLiteral("</div>");
    // An answer that was stopped or broke off is shown with its mark and nothing to copy or
    // file as if it were whole.
    if (i + 1 == rows.size() && answer_end(m.content) == AnswerEnd::Whole) out += button_bar(m.id);
    // Closes the row, which was left open after the bubble so that the buttons sit inside the row
    // but below the bubble.
    out += QStringLiteral("</div>");
  }
  return out;
}

QString intel_replay_html(const std::vector<IntelMessage>& rows) {
  QString out;
  for (const IntelMessage& m : rows) {
    const QString at = escape_plain(m.created_at);
    if (is_user(m)) {
      out += QStringLiteral("<div class='row user'><div class='bubble user'>") + escape_plain(m.content) +
             QStringLiteral("</div><div class='meta'>") + at + QStringLiteral("</div></div>");
      continue;
    }
    // Unlike the conversation page, which shows a stock sentence when no reasoning is stored, the
    // replay leaves the fold out.
    if (!m.thinking.isEmpty())
      out += QStringLiteral("<div class='row ai'><details class='think lt-done'><summary>💭 已思考并检索全网</summary>"
                            "<div class='details-body'>") +
             reasoning_lines(m.thinking) + QStringLiteral("</div></details></div>");
    out += QStringLiteral("<div class='row ai'><div class='bubble ai' style='width: 100%; max-width: 95%;'>"
                          "<div class='intel-report-card'>") +
           apply_intel_title_blocks(md_to_html(m.content)) +
           QStringLiteral("</div><div class='meta' style='text-align: right; margin-top: 8px;'>") + at +
           QStringLiteral(" · AI 智囊</div></div></div>");
  }
  return out;
}

// Rows keep their incoming order within a group, so the caller's sorting carries over. They are
// taken by value and moved into the groups.
std::vector<IntelListGroup> group_intel_history(std::vector<IntelHistoryRow> rows, const QString& today,
                                                const QString& yesterday) {
  // The positions 0 to 3 are used as indexes below, so the order here and the values of `g` must
  // change together.
  std::vector<IntelListGroup> groups{{QStringLiteral("置顶"), {}}, {QStringLiteral("今天"), {}},
                                     {QStringLiteral("昨天"), {}}, {QStringLiteral("更早"), {}}};
  for (IntelHistoryRow& r : rows) {
    if (r.title.isEmpty()) r.title = QStringLiteral("未命名对话");
    const QString date = r.created_at.left(10);
    // Anything not matched below, including a row without a date, lands in "更早". Being pinned wins
    // over the date: a pinned thread from today appears under "置顶" and not a second time under
    // "今天".
    size_t g = 3;
    if (r.pinned)
      g = 0;
    else if (!date.isEmpty() && date == today)
      g = 1;
    else if (!date.isEmpty() && date == yesterday)
      g = 2;
    groups[g].rows.push_back(std::move(r));
  }
  // Empty groups go only after all rows are placed, since removing one earlier would shift the
  // indexes.
  std::erase_if(groups, [](const IntelListGroup& g) { return g.rows.empty(); });
  return groups;
}

}  // namespace vm
