// The signals other code connects to across threads or by name.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/answer_regen.h"
#include "chat/answer_stream.h"
#include "chat/confirm_card.h"
#include "chat/customer_research.h"
#include "chat/handoff_controller.h"

namespace vm {
namespace {

TEST(ChatMeta, SignalsAreDeclaredWithTheirArguments) {
  EXPECT_GE(ChatPage::staticMetaObject.indexOfSignal("action(QString,QString)"), 0);
  EXPECT_GE(ChatView::staticMetaObject.indexOfSignal("action(QString,QString)"), 0);
  EXPECT_GE(AnswerStream::staticMetaObject.indexOfSignal("completion_done(qint64,qint64)"), 0);
  EXPECT_GE(AnswerStream::staticMetaObject.indexOfSignal("time_logic_done(qint64)"), 0);
  EXPECT_GE(HandoffController::staticMetaObject.indexOfSignal("writer_started(qint64,QObject*)"), 0);
  EXPECT_GE(ConfirmCardController::staticMetaObject.indexOfSignal("search_started(qint64,QObject*)"), 0);
  EXPECT_GE(CustomerResearch::staticMetaObject.indexOfSignal("research_started(qint64,QObject*)"), 0);
  EXPECT_GE(AnswerRegen::staticMetaObject.indexOfSignal("writer_started(qint64,QObject*)"), 0);
}

}  // namespace
}  // namespace vm
