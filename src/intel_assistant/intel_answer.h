#pragma once
// The intel assistant's question rules, headless: whether a question is searched on the
// web, and the message list of its answer (one of three system prompts, the thread's
// earlier turns, the open customer's situation card).
#include <QList>
#include <QString>
#include <utility>

#include "core/config_store.h"

namespace vm {

struct IntelIntent {
  bool need_search = false;
  bool is_chitchat = false;
  bool operator==(const IntelIntent&) const = default;
};
// `search_on`: the composer's web-search toggle.
IntelIntent detect_general_search_intent(const QString& text, bool search_on);

// The source labels of an answer made without a search.
inline const QString SOURCE_CHITCHAT = QStringLiteral("闲聊模式");
inline const QString SOURCE_OWN_KNOWLEDGE = QStringLiteral("大模型自身知识库");
inline const QString NO_SEARCH_NEEDED = QStringLiteral("（系统判断当前提问无需联网）");

struct IntelAnswerRequest {
  QString query;
  QString search_text;  // after the empty-text replacement
  QString source;
  QString time_text;    // "%Y年%m月%d日 %H:%M"
  QList<std::pair<QString, QString>> turns;  // role, content; oldest first
  QString situation_card;                    // empty: none
};
// The empty-search replacement of the answer step.
QString intel_search_text_or_notice(const QString& search_text);
// The message list handed to the answer writer.
ojson intel_answer_messages(const IntelAnswerRequest& req);
// Thinking is on with the toggle, a question over 20 or a search text over 3000 characters.
bool intel_answer_thinks(bool think_on, const QString& query, const QString& search_text);

}  // namespace vm
