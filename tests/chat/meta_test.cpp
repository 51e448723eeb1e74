// The signals other code connects to across threads or by name.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "chat/chat_page.h"
#include "chat/chat_view.h"

namespace vm {
namespace {

TEST(ChatMeta, SignalsAreDeclaredWithTheirArguments) {
  EXPECT_GE(ChatPage::staticMetaObject.indexOfSignal("action(QString,QString)"), 0);
  EXPECT_GE(ChatView::staticMetaObject.indexOfSignal("action(QString,QString)"), 0);
}

}  // namespace
}  // namespace vm
