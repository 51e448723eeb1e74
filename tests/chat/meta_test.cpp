// The signals other code connects to across threads or by name.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/main_window.h"

namespace vm {
namespace {

TEST(ChatMeta, SignalsAreDeclaredWithTheirArguments) {
  EXPECT_GE(ChatPage::staticMetaObject.indexOfSignal("action(QString,QString)"), 0);
  EXPECT_GE(ChatView::staticMetaObject.indexOfSignal("action(QString,QString)"), 0);
  EXPECT_GE(DbSetupThread::staticMetaObject.indexOfSignal("setup_done(bool)"), 0);
  EXPECT_GE(MainWindow::staticMetaObject.indexOfSignal("db_setup_finished(bool)"), 0);
}

}  // namespace
}  // namespace vm
