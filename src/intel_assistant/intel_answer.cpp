/*
 * Decides how a question to the assistant is handled and builds the messages for its answer. The
 * intent rules work on keywords and length; the source label then selects the system prompt and
 * whether search text goes along. Nothing is sent or stored here.
 */
#include "intel_assistant/intel_answer.h"

#include "core/text.h"

namespace vm {

namespace {

// A plain substring test in which case counts: "hi" is found, "HI" is not.
bool contains_any(const QString& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (text.contains(QString::fromUtf8(w))) return true;
  return false;
}

// Every label other than the two without a search gets the prompt for searched answers.
QString system_prompt(const QString& source, const QString& time_text) {
  QStringList lines;
  if (source == SOURCE_CHITCHAT) {
    lines << QStringLiteral("你是一个友好的展会销售 AI 助手，当前系统时间：") + time_text + QStringLiteral("。")
          << QStringLiteral("用户正在和你闲聊。请像朋友一样简单、自然、幽默地回答，**绝对不要生成长篇大论**，"
                            "不用强制用 Markdown 表格，聊两句就好。");
  } else if (source == SOURCE_OWN_KNOWLEDGE) {
    lines << QStringLiteral("你是一个全能的 AI 助手，当前系统时间：") + time_text + QStringLiteral("。")
          << QStringLiteral("请直接回答用户的问题，如果涉及专业知识可以详细一点，但排版要清晰易读（使用 Markdown）。");
  } else {
    lines << QStringLiteral("你是澜帆软件的顶级 AI 智囊。当前系统时间：") + time_text + QStringLiteral("。")
          << QStringLiteral("请根据下方提供的【全网搜索原文】，自然、流畅、详尽地解答用户的问题。")
          << QStringLiteral("1. 【专业降维翻译】复杂的政策/参数，先给硬核解析，再用大白话总结。")
          << QStringLiteral("2. 【时间铁律】涉及新闻，只提取真实的最新信息，忽略旧闻。")
          << QStringLiteral("3. 【排版要求】严格使用 Markdown 格式，适当加粗，内容多时用表格对比。")
          << QStringLiteral("4. 【溯源要求】回答末尾，尽量附带来源链接：[来源网页](URL)。");
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

IntelIntent detect_general_search_intent(const QString& text, bool search_on) {
  // Sales-talk phrases are tested first and switch the search off even when the toggle is on.
  if (contains_any(text, {"怎么回", "嫌贵", "没定", "不搭理", "嫌远", "不回复", "逼单", "要定金", "怎么聊"}))
    return {false, false};
  const qsizetype len = cp_len(text);
  // A short greeting counts as small talk whatever the toggle says; from 8 characters on the words
  // no longer matter.
  if (len < 8 && contains_any(text, {"你好", "hi", "在吗", "谢谢", "哈哈", "天气"})) return {false, true};
  if (!search_on && len < 15) return {false, true};
  // What is left is searched. With the toggle off that starts at 15 characters; one of 14 was
  // taken as small talk above.
  return {true, false};
}

QString intel_search_text_or_notice(const QString& search_text) {
  return py_strip(search_text).isEmpty() ? QStringLiteral("（未搜到实时信息，请凭自身知识库回答）") : search_text;
}

ojson intel_answer_messages(const IntelAnswerRequest& req) {
  QString prompt = system_prompt(req.source, req.time_text);
  // The card joins the system prompt under all three sources, so the thread's turns stay as they
  // were.
  if (!req.situation_card.isEmpty())
    prompt += QStringLiteral("\n\n【当前选中客户的局面卡（与问题相关时据此作答，无关则忽略）】\n") + req.situation_card;
  // Must agree with the last branch of system_prompt, whose text refers to the search block added
  // below.
  const bool searched = req.source != SOURCE_CHITCHAT && req.source != SOURCE_OWN_KNOWLEDGE;
  // Only the search text is cut, to 8000 characters; the question follows it and stays whole.
  const QString user = searched ? QStringLiteral("【全网搜索原文】\n") + cp_left(req.search_text, 8000) +
                                      QStringLiteral("\n\n【我的问题】\n") + req.query
                                : req.query;
  ojson list = ojson::array();
  list.push_back({{"role", "system"}, {"content", prompt.toStdString()}});
  for (const auto& [role, content] : req.turns)
    list.push_back({{"role", role.toStdString()}, {"content", content.toStdString()}});
  list.push_back({{"role", "user"}, {"content", user.toStdString()}});
  return list;
}

// One condition is enough: with the toggle off, a question of 21 characters switches thinking on
// and one of 20 does not.
bool intel_answer_thinks(bool think_on, const QString& query, const QString& search_text) {
  return think_on || cp_len(query) > 20 || cp_len(search_text) > 3000;
}

}  // namespace vm
