// The window's deletions: the question names what goes and answers "取消" by default, a
// declined question changes nothing, a failed one says why, and a deletion ends with no
// customer open and, for several customers, the toast with the count of those it removed.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "db/db_driver.h"
#include "deletion/customer_deleter.h"
#include "deletion/customer_deletion.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "widgets/toast_widget.h"
#include "window/main_window.h"

namespace vm {
namespace {

class DeletionWindowTest : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  qint64 customer(const char* full_name) { return add_customer({{QStringLiteral("full_name"), QString::fromUtf8(full_name)}}); }
  qint64 count() { return scalar(QStringLiteral("SELECT COUNT(*) FROM customers")); }
};

TEST_F(DeletionWindowTest, AskThenDeleteAndLeaveNoCustomerOpen) {
  const qint64 a = customer("第一家删除客户有限公司");
  const qint64 b = customer("第二家删除客户有限公司");
  const qint64 open = customer("打开着的客户有限公司");
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  w.select_customer_by_id(open);

  QString asked;
  bool cancel_is_default = false;
  const auto answer = [&](bool yes) {
    return [&, yes](QWidget* d) {
      auto* box = qobject_cast<MsgBox*>(d);
      if (!box) return false;
      asked = box->windowTitle() + QLatin1Char('|') + box->text_lbl->text();
      cancel_is_default = box->btn_cancel && box->btn_cancel->isDefault();
      (yes ? box->btn_ok : box->btn_cancel)->click();
      return true;
    };
  };

  test::ModalScript declined;
  declined.then(answer(false));
  w._delete_customer(a);
  EXPECT_TRUE(asked.startsWith(QStringLiteral("确认删除|确定彻底删除客户「第一家删除客户有限公司」吗？")));
  EXPECT_TRUE(cancel_is_default);
  EXPECT_EQ(count(), 3);

  // Another program holds the database: the deletion says why, and the customer stays.
  {
    auto holder = open_file(DB_PATH, true);
    holder->execute(QStringLiteral("BEGIN IMMEDIATE"));
    test::ModalScript held;
    QString told;
    held.then(answer(true)).then([&told](QWidget* d) {
      auto* box = qobject_cast<MsgBox*>(d);
      if (!box) return false;
      told = box->windowTitle() + QLatin1Char('|') + box->text_lbl->text();
      box->btn_ok->click();
      return true;
    });
    w._delete_customer(a);
    ASSERT_TRUE(test::wait_until([&] { return held.done(); }, 30000));
    EXPECT_EQ(told, QStringLiteral("删除失败|客户「第一家删除客户有限公司」没有删除：数据库正被其他程序占用，等待后仍无法写入。\n"
                                   "客户和资料都原样保留，可以稍后再删。"));
    EXPECT_EQ(count(), 3);
  }

  test::ModalScript single;
  single.then(answer(true));
  w._delete_customer(a);
  ASSERT_TRUE(test::wait_until([&] { return count() == 2 && !w.customer_deleter().busy(); }, 20000));
  EXPECT_FALSE(w.window_state().current_customer_id.has_value());

  w.select_customer_by_id(open);
  test::ModalScript bulk;
  bulk.then(answer(true));
  w._delete_customers_bulk({b, b, 0, open});
  EXPECT_TRUE(asked.startsWith(QStringLiteral("确认删除|确定彻底删除选中的 2 个客户吗？\n\n聊天记录、事件、情报会一并删除，不可恢复。")));
  ASSERT_TRUE(test::wait_until([&] { return !w.customer_deleter().busy() && w.current_toast(); }, 20000));
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(w.window_state().current_customer_id.has_value());
  EXPECT_EQ(w.current_toast()->label->text(), QStringLiteral("已删除 2 个客户"));

  // A customer that goes while the question is up (an import's undo that ends behind the
  // box takes it) is not counted among those the deletion removed.
  const qint64 c = customer("框后被撤销的客户有限公司");
  const qint64 d = customer("框后仍在的客户有限公司");
  bool ended = false;
  const auto heard = QObject::connect(&w.customer_deleter(), &CustomerDeleter::deletion_done,
                                      [&ended](const QList<qint64>&, int, bool, const QString&) { ended = true; });
  test::ModalScript behind;
  behind.then([&](QWidget* box) {
    if (!qobject_cast<MsgBox*>(box)) return false;
    delete_customers({c}, true);
    return answer(true)(box);
  });
  w._delete_customers_bulk({c, d});
  ASSERT_TRUE(test::wait_until([&] { return ended; }, 20000));
  QObject::disconnect(heard);
  EXPECT_TRUE(asked.startsWith(QStringLiteral("确认删除|确定彻底删除选中的 2 个客户吗？")));
  EXPECT_EQ(count(), 0);
  ASSERT_TRUE(w.current_toast());
  EXPECT_EQ(w.current_toast()->label->text(), QStringLiteral("已删除 1 个客户"));

  // Nothing to delete: no question at all.
  asked.clear();
  w._delete_customers_bulk({0, -1});
  EXPECT_TRUE(asked.isEmpty());
  w.stop_and_wait_for_threads();
}

}  // namespace
}  // namespace vm
