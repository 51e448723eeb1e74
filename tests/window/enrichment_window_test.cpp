// The window's enrichment: the pill opens the archive centre, the answer operations
// reach the enrichment, and a run whose real deep dig never starts (its full-name
// question cancelled) ends at once as a failed run.
#include <QPushButton>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "enrichment/archive_centre.h"
#include "enrichment/enrich_controller.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/manual_full_name_dialog.h"
#include "window/answer_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

class EnrichmentWindowTest : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
};

TEST_F(EnrichmentWindowTest, PillOpensTheCentreAndACancelledQuestionEndsTheRun) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  CONFIG.set("deepseek_api_base", ("http://127.0.0.1:" + QString::number(server.serverPort())).toStdString());
  CONFIG.set("deepseek_api_key", "sk-test");
  const qint64 cid = add_customer({{S("name"), S("王总")}, {S("company"), S("海达")}});
  {
    auto c = get_connection();
    c->execute(S("INSERT OR IGNORE INTO enrich_queue (customer_id, priority, status) VALUES (?, 1, 'pending')"), {cid});
    c->commit();
  }
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));
  ASSERT_NE(w.findChild<EnrichController*>(), nullptr);
  w.enrich_controller().set_clock({[] { return QDateTime(QDate(2026, 12, 16), QTime(12, 30), Qt::UTC); }, {}});
  EXPECT_EQ(w.window_answers().ops._enrich_quota(), 0);

  bool opened = false;
  test::ModalScript centre;
  centre.then([&](QWidget* d) {
    if (!qobject_cast<ArchiveCentre*>(d)) return false;
    opened = true;
    qobject_cast<QDialog*>(d)->reject();
    return true;
  });
  w.top_row().btn_enrich->click();
  EXPECT_TRUE(opened);

  test::LogCapture log;
  test::ModalScript question;
  question.then([](QWidget* d) {
    auto* dlg = qobject_cast<ManualFullNameDialog*>(d);
    if (!dlg) return false;
    dlg->reject();
    return true;
  });
  bool done = false;
  QObject::connect(&w.enrich_controller(), &EnrichController::tick_done, [&] { done = true; });
  w._enrich_tick();
  ASSERT_TRUE(test::wait_until([&] { return done; }, 20000));
  EXPECT_TRUE(question.done());
  EXPECT_FALSE(w.window_answers().answers._enrich_running);
  EXPECT_TRUE(log.contains(S("[自动补全] 失败 id=") + QString::number(cid) + S("，已重新排队")));
  EXPECT_EQ(scalar(S("SELECT tries FROM enrich_queue WHERE customer_id = ?"), {cid}), 1);
  EXPECT_EQ(w.top_row().btn_enrich->toolTip(), S("档案中心 · 空闲，待跑 1"));
  w.stop_and_wait_for_threads();
}

}  // namespace
}  // namespace vm
