// Pictures of the Excel import in the three themes for a person to compare with the
// layout: the pills in their four states, the hub's three cards, the summary box, the
// records dialog with its live counts and detail, the undo question and its completion
// box. Runs only when VM_SCREENSHOT_DIR names a folder, under a real display (xvfb-run
// with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_view.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "imports/excel_import_controller.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

// Puts the pills, dialogs and boxes of the Excel import on screen in three themes and saves a
// picture of each window. SetUp decides whether the test runs and prepares the database. Each
// theme then gets its own view and controller, made after the theme is picked, with PageWindow
// passing scripts to the page and dropping the calls an import would need. ModalScript steps take
// the picture and close the window, so each is queued before the call that opens it. No picture is
// compared with a stored one.
QString U(const char* s) { return QString::fromUtf8(s); }

struct PageWindow : ExcelImportOps {
  explicit PageWindow(ChatView& v) : view(v) {}
  QWidget* import_window() override { return &view; }
  void run_page_js(const QString& js) override { view.run_js(js); }
  bool long_image_mode() const override { return long_mode; }
  void set_long_image_mode(bool on) override { long_mode = on; }
  void set_composer_placeholder(const QString&) override {}
  void show_toast(const QString&) override {}
  void refresh_without_customer() override {}
  void _show_new_customer_hint() override {}
  void _update_enrich_pill() override {}
  ChatView& view;
  bool long_mode = false;
};

// The new-customer page's pill row in the theme's colours.
QString pill_page() {
  // The colours are written into the HTML as it is built, so this must be called after pick_theme;
  // a later change of theme does not reach the page.
  const Theme& t = T();
  const QString pill = QStringLiteral("padding:8px 24px; background:%1; border:1px solid %2; border-radius:20px; "
                                      "font-size:14px; font-weight:500; color:%3; cursor:pointer;")
                           .arg(t[QLatin1String("bg_left")], t[QLatin1String("border")], t[QLatin1String("text_main")]);
  // One arg call replaces all the markers in a single pass. %3 occurs twice, so both pills get the
  // same style.
  return QStringLiteral("<html><body style='background:%1; font-family:sans-serif;'><div class='placeholder' "
                        "style='text-align:center; padding-top:40px; color:%2;'><h3>新建客户</h3>"
                        "<div style='display:flex; justify-content:center; gap:16px; margin:16px 0 24px 0;'>"
                        "<div class='vm-pill-long' style='%3'>📸 微信长图导入</div>"
                        "<div class='vm-pill-excel' style='%3'>📊 Excel 批量导入</div></div></div></body></html>")
      .arg(t[QLatin1String("bg_chat")], t[QLatin1String("text_main")], pill);
}

class ExcelImportScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
  }
  void TearDown() override {
    // gtest calls TearDown even when SetUp skipped. An empty dir means that the base class was
    // never set up, so there is nothing to take down.
    if (dir.isEmpty()) return;
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  void shoot(QWidget* w, const QString& name) {
    // frameGeometry takes in the title bar and borders. A failed ASSERT leaves only this helper,
    // and the test goes on to the next picture.
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 600)) << name.toStdString();
  }
  QString dir;
};

TEST_F(ExcelImportScreenshots, PillsHubSummaryRecordsAndUndoInEveryTheme) {
  auto c = conn();
  c->execute(U("INSERT INTO import_batches (batch_no, file_name, created_at, total, success, skipped, missing_full, detail) "
               "VALUES ('IMP20260305_100000', '2025老客户名单.xlsx', '2026-03-05 10:00', 120, 100, 15, 5, "
               "'{\"skipped\": [\"某某科技\", \"华拓电子\"], \"missing_full\": [\"精工五金\"]}')"));
  c->execute(U("INSERT INTO import_batches (batch_no, file_name, created_at, total, success, skipped, missing_full, detail) "
               "VALUES ('IMP20260301_090000', '', '2026-03-01 09:00', 40, 40, 0, 0, '')"));
  c->commit();
  // Three customers carry the first batch, so its live count differs from the 100 successes on
  // record; the second batch has none.
  for (int i = 0; i < 3; ++i)
    add_customer({{"full_name", U("杭州第%1精密机械有限公司").arg(i)}, {"import_batch_id", U("IMP20260305_100000")}});

  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    ChatView view;
    view.resize(900, 360);
    view.move(0, 0);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
    view.set_html(pill_page());
    ASSERT_TRUE(test::wait_until([&] { return loaded; }, 30000));
    PageWindow win(view);
    ExcelImportController ctl(win);
    shoot(&view, theme + "_pills_rest");
    ctl._pills_js(U("long_on"));
    shoot(&view, theme + "_pills_long_on");
    ctl._pills_js(U("excel_pick"));
    shoot(&view, theme + "_pills_excel_pick");
    ctl._pills_js(U("excel_busy"), U("⏳ 正在导入并匹配产品线 (2/3)..."));
    shoot(&view, theme + "_pills_excel_busy");
    ctl._pills_js(U("long_off"));

    test::ModalScript script;
    script.then([&](QWidget* w) {
      if (w->windowTitle() != U("Excel 导入中枢")) return false;
      shoot(w, theme + "_hub");
      QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
      return true;
    });
    // Returns only after the step above has taken its picture and the queued reject has closed the
    // hub.
    ctl._open_excel_hub();

    script.then([&](QWidget* w) {
      auto* m = qobject_cast<MsgBox*>(w);
      if (!m) return false;
      shoot(w, theme + "_summary");
      QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
      return true;
    });
    // Shown directly with sample numbers, as no import runs here. They fit the first record: 100
    // created and 15 + 5 = 20 others make 120.
    MsgBox::info(&view, U("导入完成"), U("处理完毕。\n\n成功入库：100 个\n异常或重复：20 个（已自动降级为未分类或跳过）"));

    // The records dialog with a record chosen, then the question (cancelled).
    QPointer<QDialog> records;
    auto conn_open = QObject::connect(&ctl, &ExcelImportController::records_dialog_opened, [&](QDialog* d) {
      records = d;
      d->move(0, 0);
      // Waits for the dialog's event loop, so that the picture is taken after this handler has
      // returned.
      QTimer::singleShot(0, d, [&, d] {
        d->findChild<QListWidget*>(U("import_records"))->setCurrentRow(1);  // the record with names
        shoot(d, theme + "_records");
        for (auto* b : d->findChildren<QPushButton*>())
          if (b->text() == U("撤销选中批次（会删客户）")) QTimer::singleShot(0, b, &QPushButton::click);
      });
    });
    script.then([&](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box || box->windowTitle() != U("确认撤销")) return false;
      shoot(w, theme + "_undo_question");
      QTimer::singleShot(0, box->btn_cancel, &QPushButton::click);
      // The cancel is queued first, and the records dialog is closed 50 ms later, when the
      // question is gone. The captured records is still alive then, because _open_import_batches
      // does not return before that dialog closes.
      QTimer::singleShot(50, [&] {
        if (records) records->reject();
      });
      return true;
    });
    ctl._open_import_batches(U("undo"));
    QObject::disconnect(conn_open);

    script.then([&](QWidget* w) {
      auto* m = qobject_cast<MsgBox*>(w);
      if (!m) return false;
      shoot(w, theme + "_undo_done");
      QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
      return true;
    });
    // Filled in by hand: the question above was cancelled, so no undo took place that could supply
    // a result.
    ImportRevokeResult done;
    done.removed = 2;
    done.kept = 1;
    MsgBox::info(&view, U("完成"), import_revoke_message(done));
  }
}

}  // namespace
}  // namespace vm
