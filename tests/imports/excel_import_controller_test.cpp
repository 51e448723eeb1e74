// The Excel import's window side on a real offscreen page: the pills' display modes, the
// two pills reached through the dispatcher's trigger_pill route, the hub, the import run
// with its throttled progress and summary, and the records dialog with its undo.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <unistd.h>

#include "chat/action_dispatcher.h"
#include "chat/action_ops.h"
#include "chat/chat_view.h"
#include "core/config_store.h"
#include "core/text.h"
#include "core/themes.h"
#include "db/write_lock.h"
#include "imports/excel_import_controller.h"
#include "imports/excel_import_worker.h"
#include "records/records_fixture.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"

namespace vm::test {
namespace {

// Drives ExcelImportController against a live ChatView page, with FakeWindow recording what the
// controller asks of its window. Clicks enter through ActionDispatcher, pass PillActions and reach
// the controller, which answers with page scripts, toasts and modal dialogs. A dialog blocks its
// caller, so the ModalScript step that answers it has to be queued before the call that opens it.
// An import runs in a worker thread; tests that must catch it half way hold WriteGuard while they
// connect to its signals, then release it and wait for import_ended. Time comes from the fixture's
// clock, which moves only when a test moves it.
QString U(const char* s) { return QString::fromUtf8(s); }

// The inline colour is what the rest constants expect: #1E293B reads back from style.color as
// rgb(30, 41, 59). pills() finds the two elements by their class names inside .placeholder, so
// both must stay there.
const char* kPage =
    "<html><body><div class='placeholder'><div style='display:flex; gap:16px; margin:16px 0 24px 0;'>"
    "<div class='vm-pill-long' style='padding:8px 24px; border:1px solid #E2E8F0; color:#1E293B;' "
    "onclick=\"console.log('__VM__trigger_pill__long_image')\">📸 微信长图导入</div>"
    "<div class='vm-pill-excel' style='padding:8px 24px; border:1px solid #E2E8F0; color:#1E293B;' "
    "onclick=\"console.log('__VM__trigger_pill__excel')\">📊 Excel 批量导入</div>"
    "</div></div></body></html>";

// A step that keeps the title and text of the program's message box and closes it.
ModalScript::Step read_box(QString& box) {
  // The step keeps a reference to box, so the string must outlive the script. A window that is not
  // a MsgBox is left untouched and answered with false.
  return [&box](QWidget* w) {
    auto* m = qobject_cast<MsgBox*>(w);
    if (!m) return false;
    // Title and text are joined by "|" so that one comparison covers both.
    box = w->windowTitle() + U("|") + m->text_lbl->text();
    m->accept();
    return true;
  };
}

// Scripts are both kept and run on the page, so a test can check the order of the calls as well as
// what the pills look like afterwards. The other calls are only stored or counted.
struct FakeWindow : ExcelImportOps {
  explicit FakeWindow(ChatView& v) : view(v) {}
  QWidget* import_window() override { return &view; }
  void run_page_js(const QString& js) override {
    scripts << js;
    view.run_js(js);
  }
  bool long_image_mode() const override { return long_mode; }
  void set_long_image_mode(bool on) override { long_mode = on; }
  void set_composer_placeholder(const QString& text) override { placeholder = text; }
  void show_toast(const QString& text) override { toasts << text; }
  void refresh_without_customer() override { ++refreshes; }
  void _show_new_customer_hint() override { ++hints; }
  void _update_enrich_pill() override { ++enrich_pills; }

  ChatView& view;
  QStringList scripts, toasts;
  // The hub test expects this very text at its end, which shows that leaving long mode by way of
  // the Excel pill sets no placeholder.
  QString placeholder = U("原来的提示");
  bool long_mode = false;
  int refreshes = 0, hints = 0, enrich_pills = 0;
};

// The page's clicks reach the controller as the window's actions do.
struct PillActions : ChatActionOps {
  explicit PillActions(ExcelImportController& c) : ctl(c) {}
  void _handle_pill_long_image() override { ctl._handle_pill_long_image(); }
  void _handle_pill_excel() override { ctl._handle_pill_excel(); }
  ExcelImportController& ctl;
};

// gtest builds a new fixture for each test, so the page, the counters, the kept scripts and the
// clock start over every time.
class ExcelImportControllerTest : public RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium does not start as root with its sandbox on. The variable has to be set before the
    // first ChatView exists, and views are members of the fixture, so SetUp would be too late for
    // it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The hint is shown only while this flag is missing; a flag left by an earlier test would keep
    // it away.
    CONFIG.erase("has_shown_long_image_hint");
    view.resize(800, 400);
    load_page();
    // The controller's progress throttle and the dispatcher's repeat limit read the same clock, so
    // a test decides how much time passes for both.
    ctl.now_seconds = [this] { return clock; };
  }
  void TearDown() override {
    // The worker has to end before the base class tears down and before the controller and the
    // fake window are destroyed.
    ctl.stop_and_wait(std::chrono::seconds(30));
    RecordsDbTest::TearDown();
  }
  void load_page(const char* html = kPage) {
    bool loaded = false;
    // Connected before set_html so that the signal cannot be missed, and disconnected at the end
    // because the lambda refers to a local of this call.
    auto c = QObject::connect(&view, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
    view.set_html(U(html));
    ASSERT_TRUE(wait_until([&] { return loaded; }, 30000));
    QObject::disconnect(c);
  }
  // Each pill as "display|text|colour"; "" for a missing one.
  QStringList pills() {
    QStringList out;
    bool done = false;
    // runJavaScript returns at once and delivers its result later, while wait_until runs the event
    // loop. The array has four entries: the long pill, the Excel pill, the text of the hint or "",
    // and the number of <b> elements on the page.
    view.page()->runJavaScript(
        "['.vm-pill-long','.vm-pill-excel'].map(function(s){var p=document.querySelector('.placeholder '+s);"
        "return p ? p.style.display+'|'+p.textContent+'|'+p.style.color : '';}).concat("
        "[document.getElementById('vm-pill-hint') ? document.getElementById('vm-pill-hint').textContent : '',"
        "String(document.querySelectorAll('b').length)])",
        [&](const QVariant& v) {
          out = v.toStringList();
          done = true;
        });
    EXPECT_TRUE(wait_until([&] { return done; }, 10000));
    return out;
  }
  void c_delete_customers() {
    auto c = conn();
    c->execute(U("DELETE FROM customers"));
    // Committed so that other connections, the worker's among them, see the empty table and no
    // write lock stays behind.
    c->commit();
  }
  // Hands the dispatcher the action and value directly, so no mouse event and no console message
  // of the page is involved.
  void click(const char* action) { dispatcher._on_chat_action(U("trigger_pill"), U(action)); }
  // The busy texts the Excel pill was given, in order ("" for the default text).
  QStringList busy_texts() const {
    QStringList out;
    // Captures the argument list of a script that ends in "})(...);". Put between brackets it
    // parses as JSON: "excel_busy","x" becomes ["excel_busy","x"]. Scripts with another ending are
    // passed over.
    static const QRegularExpression args(QStringLiteral("\\}\\)\\((.*)\\);$"));
    for (const QString& s : fake.scripts) {
      const auto m = args.match(s);
      if (!m.hasMatch()) continue;
      const QJsonArray a = QJsonDocument::fromJson((QLatin1Char('[') + m.captured(1) + QLatin1Char(']')).toUtf8()).array();
      // The default busy text is folded back to an empty string, so an expected list spells out
      // only the texts that carry numbers.
      if (a.at(0).toString() == U("excel_busy")) out << (a.at(1).toString() == U("⏳ 正在导入...") ? QString() : a.at(1).toString());
    }
    return out;
  }

  // The order of these members matters: fake refers to view, ctl to fake, actions to ctl and
  // dispatcher to actions. They are built from top to bottom and destroyed in reverse.
  ChatView view;
  FakeWindow fake{view};
  ExcelImportController ctl{fake};
  PillActions actions{ctl};
  // In seconds. A second click at the same value is dropped by the dispatcher, one made 1.5 later
  // gets through.
  double clock = 100.0;
  ActionDispatcher dispatcher{actions, [this] { return clock; }};
  LogCapture log;
};

// A pill at rest has an empty inline display, its own label and the page's colour. The empty
// display gives the leading "|", so a hidden pill is written as "none" in front of the same
// constant.
const QString kLongRest = U("|📸 微信长图导入|rgb(30, 41, 59)");
const QString kExcelRest = U("|📊 Excel 批量导入|rgb(30, 41, 59)");
const QString kLit = U("rgb(77, 107, 254)");

// The modes of a case are applied in order to one page and both pills are compared at the end.
// long_on hides the Excel pill, excel_pick and excel_busy hide the long one, and a name that is
// none of these, such as "anything", brings both back to rest just as long_off does.
TEST_F(ExcelImportControllerTest, PillModesChangeOnlyWhatTheyNameAndComeBackToRest) {
  const struct {
    std::vector<std::pair<const char*, const char*>> modes;
    QString long_pill, excel_pill;
  } cases[] = {
      {{{"long_on", ""}}, U("|✅ 长图模式已开启|") + kLit, U("none") + kExcelRest},
      {{{"excel_pick", ""}}, U("none") + kLongRest, kExcelRest},
      {{{"excel_busy", ""}}, U("none") + kLongRest, U("|⏳ 正在导入...|") + kLit},
      {{{"excel_busy", "⏳ 正在导入并匹配产品线 (1/3)..."}, {"long_off", ""}}, kLongRest, kExcelRest},
      {{{"long_on", ""}, {"long_on", ""}, {"long_off", ""}}, kLongRest, kExcelRest},
      {{{"excel_busy", "x"}, {"anything", ""}}, kLongRest, kExcelRest},
      // Text from anywhere is shown as text: quotes, a line break and markup stay inert.
      {{{"excel_busy", "a'b\"c\n<b>d</b>');x("}}, U("none") + kLongRest, U("|a'b\"c\n<b>d</b>');x(|") + kLit},
  };
  for (const auto& c : cases) {
    // Loaded anew for each case, since the modes change style and text in place and would show
    // through in the next one.
    load_page();
    for (const auto& [mode, text] : c.modes) ctl._pills_js(U(mode), U(text));
    const QStringList p = pills();
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0], c.long_pill) << c.modes.front().first;
    EXPECT_EQ(p[1], c.excel_pill) << c.modes.front().first;
    // kPage has no <b> element, so a count above 0 would mean that a pill's text was parsed as
    // HTML.
    EXPECT_EQ(p[3], U("0"));
  }
  // A page without pills: nothing happens and nothing breaks.
  load_page("<html><body><p>客户对话</p></body></html>");
  ctl._pills_js(U("long_on"));
  // mid(0, 2) leaves out the hint and the count. That pills() gets an answer at all shows that the
  // page still runs scripts.
  EXPECT_EQ(pills().mid(0, 2), QStringList({QString(), QString()}));
}

// Three clicks get through: on at 100, off at 101.5 and on again at 103. The repeat at 100 changes
// nothing.
TEST_F(ExcelImportControllerTest, TheLongImagePillTogglesTheModeAndShowsItsHintOnce) {
  click("long_image");
  EXPECT_TRUE(fake.long_mode);
  EXPECT_EQ(fake.placeholder, U("请直接 Ctrl+V 粘贴微信截图（支持多张）..."));
  QStringList p = pills();
  EXPECT_EQ(p[0], U("|✅ 长图模式已开启|") + kLit);
  EXPECT_EQ(p[1], U("none") + kExcelRest);
  EXPECT_EQ(p[2], U("按 Ctrl+V 粘贴截图即可"));
  // Written as soon as the hint has been shown; the last click of this test finds it and sends no
  // hint script.
  EXPECT_EQ(CONFIG.get("has_shown_long_image_hint"), ojson(true));

  click("long_image");  // within a second: dropped by the dispatcher
  EXPECT_TRUE(fake.long_mode);
  clock += 1.5;
  click("long_image");
  EXPECT_FALSE(fake.long_mode);
  EXPECT_EQ(fake.placeholder, U("粘贴单张截图极速建档，老客户请点上方胶囊导入..."));
  p = pills();
  EXPECT_EQ(p[0], kLongRest);
  EXPECT_EQ(p[1], kExcelRest);

  clock += 1.5;
  click("long_image");
  int hints = 0;
  // contains yields 0 or 1, so this counts the scripts that name the hint since the test began.
  // The second switching-on must not have added one.
  for (const QString& s : fake.scripts) hints += s.contains(U("vm-pill-hint"));
  EXPECT_EQ(hints, 1);
}

TEST_F(ExcelImportControllerTest, TheHubLeadsToItsCardsAndItsExitLeavesThePillsAtRest) {
  const struct {
    const char* card;  // "" leaves by Esc, "quit" by its button
    const char* mode;  // the records dialog expected, "" for none
  } cases[] = {{"", ""}, {"quit", ""}, {"records", "view"}, {"undo", "undo"}};
  for (const auto& c : cases) {
    QStringList opened;
    auto conn = QObject::connect(&ctl, &ExcelImportController::records_dialog_opened, [&opened](QDialog* d) {
      bool undo = false;
      // Only the undo form of the dialog has the button that deletes a batch, so finding it tells
      // the two forms apart.
      for (auto* b : d->findChildren<QPushButton*>()) undo |= b->text() == U("撤销选中批次（会删客户）");
      opened << (undo ? U("undo") : U("view"));
      // Queued, so that the dialog closes from its running event loop and not inside this handler.
      QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
    });
    // Each round starts in long mode, so the check below shows that the Excel pill turns it off.
    fake.long_mode = true;
    ModalScript script;
    script.then([&c](QWidget* w) {
      if (w->windowTitle() != U("Excel 导入中枢")) return false;
      EXPECT_EQ(w->size(), QSize(480, 400));
      EXPECT_EQ(w->findChildren<QPushButton*>().size(), 4);
      if (!*c.card) {
        // Sent straight to the dialog, so no keyboard focus is needed.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &esc);
      } else {
        // The cards are found by object name, hub_card_records or hub_card_undo; the exit is found
        // by its label.
        const QString name = U("hub_card_") + U(c.card);
        for (auto* b : w->findChildren<QPushButton*>())
          if (b->objectName() == name || (U(c.card) == U("quit") && b->text() == U("退出"))) b->click();
      }
      return true;
    });
    // Two seconds take the click past the dispatcher's repeat limit, counted from the round
    // before.
    clock += 2;
    click("excel");
    // The hub has been opened and closed within the call above. The clock has not moved since, so
    // the dispatcher drops this click.
    click("excel");  // a double click opens one hub
    EXPECT_TRUE(script.done());
    EXPECT_EQ(script.seen(), 1);
    EXPECT_FALSE(fake.long_mode);
    EXPECT_EQ(fake.placeholder, U("原来的提示"));
    EXPECT_EQ(opened, *c.mode ? QStringList({U(c.mode)}) : QStringList()) << c.card;
    const QStringList p = pills();
    EXPECT_EQ(p[0], kLongRest);
    EXPECT_EQ(p[1], kExcelRest);
    // The lambda refers to this round's opened, so the connection must not live into the next
    // round.
    QObject::disconnect(conn);
  }
}

// The test imports twice through the same file path: first a workbook whose rows are all created,
// which ends with a toast, then one with a repeated row, which ends with the summary box.
TEST_F(ExcelImportControllerTest, AnImportReadsTheWorkbookInTheWorkerThrottlesItsProgressAndSumsUp) {
  // 120 distinct rows and one repeat of the first: 3 chunks, 120 created.
  std::vector<std::vector<FixtureCell>> rows = {{U("公司名称"), U("联系人"), U("联系电话")}};
  for (int i = 0; i < 120; ++i)
    rows.push_back({U("杭州第%1精密机械有限公司").arg(i), U("联系人%1").arg(i), U("139%1").arg(i, 8, 10, QLatin1Char('0'))});
  const QString full = wf.work() + U("/老客户.xlsx");
  write_workbook(full, {{U("客户"), rows}});
  ctl.pick_workbook = [&full](QWidget*) { return full; };
  clock = 1000.0;  // the clock stands still: after the first chunk only the last is drawn
  bool ended = false;
  QObject::connect(&ctl, &ExcelImportController::import_ended, [&ended] { ended = true; });
  ctl._excel_do_import();
  ASSERT_TRUE(wait_until([&] { return ended; }, 60000));
  // The 120 rows make chunks of 50, 50 and 20. The texts are the default one at the start, 0 of
  // 120 rows once the file is read, then chunk 1 and chunk 3 of 3; chunk 2 is not drawn because
  // the clock still says 1000. The last chunk is drawn whatever the clock says.
  EXPECT_EQ(busy_texts(), QStringList({U(""), U("⏳ 正在导入并匹配产品线 (0/120)..."), U("⏳ 正在导入并匹配产品线 (1/3)..."),
                                       U("⏳ 正在导入并匹配产品线 (3/3)...")}));
  // As many customers were created as rows were read, so a toast takes the place of the summary
  // box. No ModalScript waits here to close a box.
  EXPECT_EQ(fake.toasts, QStringList({U("已读取 120 条数据，正在按官方字典匹配产品线..."), U("已导入 120 个老客户")}));
  EXPECT_EQ(fake.refreshes, 1);
  EXPECT_EQ(fake.hints, 1);
  EXPECT_EQ(fake.enrich_pills, 1);
  EXPECT_EQ(scalar(U("SELECT total FROM import_batches WHERE file_name = '老客户.xlsx'")), 120);
  const QStringList p = pills();
  EXPECT_EQ(p[0], kLongRest);
  EXPECT_EQ(p[1], kExcelRest);

  // Fewer created than read: the summary box, then the same return to the page.
  write_workbook(full, {{U("客户"), {rows[0], rows[1], rows[2], rows[1]}}});
  // With the first import's customers still stored, all three rows would be repeats. From an empty
  // table the first two are created and the third, which repeats the first, is the one counted as
  // a repeat.
  c_delete_customers();
  ended = false;
  QString box;
  ModalScript script;
  // Queued before the import starts, because the box is modal and stays open until a step answers
  // it.
  script.then(read_box(box));
  ctl._excel_do_import();
  ASSERT_TRUE(wait_until([&] { return ended; }, 60000));
  EXPECT_EQ(box, U("导入完成|处理完毕。\n\n成功入库：2 个\n异常或重复：1 个（已自动降级为未分类或跳过）"));
  EXPECT_EQ(fake.refreshes, 2);
}

TEST_F(ExcelImportControllerTest, ASecondImportIsRefusedWhileOneRunsAndAnUnreadableWorkbookWritesNoRecord) {
  const QString full = wf.work() + U("/名单.xlsx");
  write_workbook(full, {{U("客户"), {{U("公司名称"), U("联系人")}, {U("杭州甲方机械有限公司"), U("张三")}}}});
  ctl.pick_workbook = [&full](QWidget*) { return full; };
  bool ended = false;
  QObject::connect(&ctl, &ExcelImportController::import_ended, [&ended] { ended = true; });
  {
    WriteGuard hold;  // the worker waits at its first chunk
    ctl._excel_do_import();
    ASSERT_TRUE(ctl.import_running());
    // This call adds a toast and starts no second worker; the single row in import_batches below
    // confirms it.
    ctl._excel_do_import();
    EXPECT_TRUE(fake.toasts.contains(U("上一份 Excel 还在导入中，请等它完成后再导入")));
  }
  // The guard's scope has to end first: the worker cannot write while it is held, and a wait
  // inside the scope would only run into its timeout.
  ASSERT_TRUE(wait_until([&] { return ended; }, 60000));
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM import_batches")), 1);

  // Cancelled: both pills at rest, nothing else.
  ctl.pick_workbook = [](QWidget*) { return QString(); };
  const int toasts = int(fake.toasts.size());
  ctl._excel_do_import();
  // Compared with the whole script as the controller builds it. long_off brings both pills to rest
  // whichever mode was set before the file dialog.
  EXPECT_EQ(fake.scripts.last(), ExcelImportController::pills_script(U("long_off"), {}));
  EXPECT_EQ(fake.toasts.size(), toasts);

  // Not a workbook at all.
  const QString bad = wf.work() + U("/坏文件.xlsx");
  wf.write(bad, "not a zip");
  ctl.pick_workbook = [&bad](QWidget*) { return bad; };
  ended = false;
  QString box;
  ModalScript script;
  script.then(read_box(box));
  ctl._excel_do_import();
  ASSERT_TRUE(wait_until([&] { return ended; }, 60000));
  EXPECT_TRUE(box.startsWith(U("导入失败|解析出现异常："))) << box.toStdString();
  // This is still the record of the first import; a file that cannot be parsed adds none.
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM import_batches")), 1);
  EXPECT_TRUE(log.contains(U("[Excel启动失败] ")));
}

// Rows of a sheet "客户" whose cells are inline strings (no string table), so only the
// sheet grows with the rows: the header, and `n` companies from row `from`.
std::string inline_cell(const std::string& ref, const QString& text) {
  // The text goes into the XML unescaped, so callers must keep "<" and "&" out of it.
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text.toStdString() + "</t></is></c>";
}
// The header takes row 1, so data begins at row 2, which is the default start of company_rows.
std::string header_row() { return "<row r=\"1\">" + inline_cell("A1", U("公司名称")) + inline_cell("B1", U("联系人")) + "</row>"; }
// Companies are numbered by sheet row and contacts by index: company_rows(3, 5) writes rows 5 to 7
// with companies 5 to 7 and contacts 0 to 2. Calls that cover different rows therefore never
// repeat a company.
std::string company_rows(int n, int from = 2) {
  std::string xml;
  for (int i = 0; i < n; ++i) {
    const std::string r = std::to_string(from + i);
    xml += "<row r=\"" + r + "\">" + inline_cell("A" + r, U("杭州第%1精密机械有限公司").arg(from + i)) +
           inline_cell("B" + r, U("联系人%1号，负责华东区域的设备采购与售后对接").arg(i)) + "</row>";
  }
  return xml;
}

// Every case runs the same way: write the file, read it here under the same caps to learn the
// expected count and error, put the fault in place while the worker waits, then compare the box,
// the stored customers and the batch record.
TEST_F(ExcelImportControllerTest, EveryRowIsAccountedForWhenTheWorkbookOrTheDiskGivesOut) {
  const QString file = wf.work() + U("/名单.xlsx");
  // The rows that reach the import as the reader reads them: the import keeps them all,
  // and the summary and the record name the first row it could not take.
  auto rows_read = [&file](const DocumentCaps& caps) { return parse_excel_workbook(file, caps); };
  const QString lumped = U("个（已自动降级为未分类或跳过）");
  // Both chunk numbers count from 1, and 0 means that the fault is not used. No case sets both.
  struct Case {
    const char* name;
    std::function<void()> write;
    std::function<void(DocumentCaps&)> caps = [](DocumentCaps&) {};
    int full_from_chunk = 0;  // the database is full from this chunk on
    int busy_from_chunk = 0;  // another connection holds the write lock from this chunk on, past the busy wait
  };
  auto sheet = [&file](const std::string& rows) {
    RawWorkbook wb;
    wb.sheets = {{"客户", header_row() + rows, "", false}};
    wb.write(file);
  };
  // The first four cases stop the reading, the last three stop the writing. 128 << 10 is 131072
  // bytes, and row 1048577 is one past the last row an Excel sheet can have.
  const Case cases[] = {
      {"a sheet that ends at the member cap", [&] { sheet(company_rows(1500)); },
       [](DocumentCaps& c) { c.zip_max_member_bytes = 128 << 10; }},
      {"more rows than the row cap", [&] { sheet(company_rows(130)); },
       [](DocumentCaps& c) { c.excel_max_rows = 100; }},
      {"a cell past the last row",
       [&] { sheet(company_rows(2) + R"(<row r="4"><c r="A1048577"><v>1</v></c></row>)" + company_rows(3, 5)); }},
      {"a sheet damaged at its first byte",
       [&] {
         sheet(company_rows(20));
         // No part of the sheet comes before this byte, so no row can have been read when the
         // damage is met.
         set_zip_member_byte(file, "xl/worksheets/sheet1.xml", 0, char(0xFF));
       }},
      {"a disk that is full from the third chunk", [&] { sheet(company_rows(150)); }, [](DocumentCaps&) {}, 3},
      {"a database held by another connection from the start", [&] { sheet(company_rows(150)); },
       [](DocumentCaps&) {}, 0, 1},
      {"a database held by another connection from the third chunk", [&] { sheet(company_rows(150)); },
       [](DocumentCaps&) {}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks below count whole tables, so what the previous case stored has to go first.
    c_delete_customers();
    conn()->execute(U("DELETE FROM import_batches"));
    conn()->commit();
    c.write();
    // Reset before the case sets its own caps, so that those of an earlier case do not carry over.
    ctl.workbook_caps = DocumentCaps{};
    c.caps(ctl.workbook_caps);
    const ExcelParseResult read = rows_read(ctl.workbook_caps);
    ctl.pick_workbook = [&file](QWidget*) { return file; };
    bool ended = false;
    auto done = QObject::connect(&ctl, &ExcelImportController::import_ended, [&ended] { ended = true; });
    QString box;
    ModalScript script;
    script.then(read_box(box));
    // Another opener of the file (a second program, a backup tool) that keeps the file's
    // write lock until the import has ended.
    std::shared_ptr<DbConnection> holder;
    auto hold = [&holder] {
      holder = open_file(DB_PATH, true);
      // BEGIN IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would take no lock until
      // its first write, and this connection never writes.
      holder->execute(U("BEGIN IMMEDIATE"));
    };
    // Taken before the import starts, so that not even the first chunk can be written.
    if (c.busy_from_chunk == 1) hold();
    {
      WriteGuard hold_lock;  // the worker waits at its first chunk until the fault is in place
      ctl._excel_do_import();
      ASSERT_TRUE(ctl.import_running());
      // The signal for chunk n comes before that chunk is written. The blocking connection keeps
      // the worker waiting until the window's thread has taken the lock, so chunk n is sure to
      // meet it; with a plain queued one the chunk could be stored first. It relies on ctl and the
      // worker's signal being in different threads, as it would deadlock within one.
      if (c.busy_from_chunk > 1)
        QObject::connect(ctl.excel_worker, &ExcelImportWorker::progress, &ctl,
                         [n = c.busy_from_chunk, &hold](int curr, int) {
                           if (curr == n) hold();
                         }, Qt::BlockingQueuedConnection);
      // A direct connection runs the lambda in the thread that emits, so get_connection is called
      // from the worker. max_page_count applies to a single connection, so setting it on another
      // one would not stop the worker's writes.
      if (c.full_from_chunk)
        QObject::connect(ctl.excel_worker, &ExcelImportWorker::progress, ctl.excel_worker.data(),
                         [n = c.full_from_chunk](int curr, int) {
                           if (curr != n) return;
                           // The worker's own connection: no page may be added from now on.
                           auto own = get_connection();
                           const int pages = own->execute(U("PRAGMA page_count")).fetchone()->values()[0].toInt();
                           // With the limit at the present size, SQLite reports the database as
                           // full on the next write that needs a new page.
                           own->execute(U("PRAGMA max_page_count=%1").arg(pages)).fetchall();
                           own->close();
                         }, Qt::DirectConnection);
    }
    ASSERT_TRUE(wait_until([&] { return ended; }, 60000));
    QObject::disconnect(done);
    if (holder) {
      holder->rollback();
      holder->close();
    }
    const qint64 stored = scalar(U("SELECT COUNT(*) FROM customers"));
    const qint64 records = scalar(U("SELECT COUNT(*) FROM import_batches"));
    if (read.count == 0) {
      // Nothing read: nothing imported, the reader's own words, no record.
      ASSERT_FALSE(read.error.isEmpty());
      EXPECT_EQ(box, U("导入失败|解析出现异常：") + read.error);
      EXPECT_EQ(stored, 0);
      EXPECT_EQ(records, 0);
      continue;
    }
    // A workbook that could not be read to its end still has all the rows read so far imported;
    // only a failed write lowers this number.
    qint64 expected = read.count;
    QString note;
    // The record as the last stored chunk left it, when the lock outlasts the import.
    QString record_note;
    if (c.full_from_chunk || c.busy_from_chunk) {
      // The chunks before the fault are stored whole: a fault at chunk 3 leaves (3 - 1) * 50 = 100
      // customers, one at chunk 1 leaves none. The max picks whichever of the two fields is set.
      expected = qint64(std::max(c.full_from_chunk, c.busy_from_chunk) - 1) * ExcelImportWorker::BATCH_SIZE;
      // With the header in row 1, the k-th customer sits in row k + 1. When 100 of 150 are stored,
      // the last one is in row 101, and the box names row 102 and 50 rows not imported.
      note = (c.full_from_chunk ? U("导入已停止，数据库写入失败：磁盘空间已满，数据库无法写入。")
                                : U("导入已停止，数据库写入失败：数据库正被其他程序占用，等待后仍无法写入。")) +
             U("\n工作表“客户”第 %1 行起的 %2 行没有导入。").arg(expected + 2).arg(read.count - expected);
      // Only a held lock leaves this earlier wording behind. On the full disk the record still
      // receives the same note as the box.
      if (c.busy_from_chunk && expected > 0)
        record_note = U("导入没有正常结束：工作表“客户”第 %1 行之后的行没有导入。").arg(expected + 1);
    } else {
      ASSERT_FALSE(read.error.isEmpty());
      note = U("工作簿没有读完：") + read.error + U("。\n") + excel_place_text(read.unread_from) + U("起的行没有导入。");
    }
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(box, U("导入未完成|成功入库：%1 个\n异常或重复：0 ").arg(expected) + lumped + U("\n\n") + note);
    // The record says the same. A lock held from the start let nothing be written, the
    // record neither; held later, the record is as the last stored chunk left it: the
    // rows after that chunk not imported.
    if (c.busy_from_chunk == 1) {
      EXPECT_EQ(records, 0);
      continue;
    }
    // From here on note is compared with the record, which differs from the box in the case of the
    // lock taken later.
    if (!record_note.isEmpty()) note = record_note;
    ASSERT_EQ(records, 1);
    EXPECT_EQ(scalar(U("SELECT success FROM import_batches")), expected);
    // total counts the rows read, not those stored: 150 in a case that stored 100.
    EXPECT_EQ(scalar(U("SELECT total FROM import_batches")), read.count);
    const ojson detail = ojson::parse(to_utf8(text(U("SELECT detail FROM import_batches"))));
    // If the record had no "unread" entry, the default would be an empty string and the comparison
    // would fail, since note is never empty here.
    EXPECT_EQ(from_utf8(detail.value("unread", std::string())), note);
    const ImportBatchList list = read_import_batches();
    ASSERT_EQ(list.records.size(), 1u);
    // The line in the list only flags that rows are left; the detail text ends with the full note.
    EXPECT_TRUE(import_batch_item_text(list.records[0]).endsWith(U("条　有未导入的行")));
    EXPECT_TRUE(import_batch_detail_text(list.records[0]).endsWith(U("\n") + note));
  }
}

// Nine rows name only two companies: rows 2, 3, 5, 7 and 9 the first, rows 4, 6, 8 and 10 the
// second. Two are created and the other seven count as repeats.
TEST_F(ExcelImportControllerTest, InvisibleCharactersDoNotSplitOneCompanyInTwo) {
  const QString file = wf.work() + U("/名单.xlsx");
  auto row = [](int r, const char* company) {
    const std::string n = std::to_string(r);
    return "<row r=\"" + n + "\">" + inline_cell("A" + n, U(company)) + inline_cell("B" + n, U("张三")) + "</row>";
  };
  RawWorkbook wb;
  wb.sheets = {{"客户",
                header_row() + row(2, "甲方科技有限公司") +
                    row(3, "甲方\xE2\x80\xAE科技\x07有限公司\x1b") +               // U+202E, BEL, ESC
                    row(4, "\xE2\x81\xA6乙方\x01贸易\xE2\x81\xA9有限公司") +  // U+2066 … U+2069
                    // One row for each character of nothing: zero-width space, non-joiner
                    // and joiner, word joiner, byte-order mark, soft hyphen.
                    row(5, "甲方\xE2\x80\x8B科技有限公司") + row(6, "乙方\xE2\x80\x8C贸易有限公司") +
                    row(7, "甲方科技\xE2\x80\x8D有限公司") + row(8, "乙方贸易\xE2\x81\xA0有限公司") +
                    row(9, "\xEF\xBB\xBF甲方科技有限公司") + row(10, "乙方\xC2\xAD贸易有限公司"),
                "", false}};
  wb.write(file);
  ctl.pick_workbook = [&file](QWidget*) { return file; };
  bool ended = false;
  QObject::connect(&ctl, &ExcelImportController::import_ended, [&ended] { ended = true; });
  QString box;
  ModalScript script;
  script.then(read_box(box));
  ctl._excel_do_import();
  ASSERT_TRUE(wait_until([&] { return ended; }, 60000));
  EXPECT_EQ(box, U("导入完成|处理完毕。\n\n成功入库：2 个\n异常或重复：7 个（已自动降级为未分类或跳过）"));
  // The second name was first met in row 4, which itself holds three such characters, so this also
  // shows that they are removed from what is stored and not just ignored when names are compared.
  EXPECT_EQ(column(U("SELECT full_name FROM customers ORDER BY id")),
            QStringList({U("甲方科技有限公司"), U("乙方贸易有限公司")}));
}

// The boxes come in a fixed order, and the steps are queued in the same one: nothing selected, the
// question answered with cancel, the question answered with the undo, the result. The customer
// without messages is deleted; the one with a message stays and loses its batch number.
TEST_F(ExcelImportControllerTest, TheRecordsDialogUndoesTheSelectedBatchAsAJob) {
  auto c = conn();
  c->execute(U("INSERT INTO import_batches (batch_no, file_name, created_at, total, success, skipped, missing_full, detail) "
               "VALUES ('IMP20260305_100000', '老客户.xlsx', '2026-03-05 10:00', 3, 2, 1, 0, '{\"skipped\": [\"某某科技\"]}')"));
  c->commit();
  const qint64 gone = add_customer({{U("full_name"), U("未跟进客户有限公司")}, {U("import_batch_id"), U("IMP20260305_100000")}});
  const qint64 kept = add_customer({{U("full_name"), U("已跟进客户有限公司")}, {U("import_batch_id"), U("IMP20260305_100000")}});
  c->execute(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', '在吗')"), {kept});
  c->commit();

  QString detail, info, no_pick;
  int questions = 0;
  // Filled by the records_dialog_opened handler, which runs before the steps that press it again.
  // The steps hold a reference to this variable, so they see the button although they are queued
  // earlier.
  QPointer<QPushButton> undo;
  ModalScript script;
  script.then([&no_pick](QWidget* w) {
    auto* m = qobject_cast<MsgBox*>(w);
    if (!m) return false;
    no_pick = m->windowTitle() + U("|") + m->text_lbl->text();
    m->accept();
    return true;
  });
  // The first question is answered "取消": nothing changes and the dialog stays, so the
  // undo button is pressed again.
  for (const char* answer : {"取消", "确定撤销"})
    script.then([&questions, &undo, answer](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);  // the program's themed box
      if (!box || box->windowTitle() != U("确认撤销")) return false;
      EXPECT_EQ(box->text_lbl->text(), U("确定撤销批次「IMP20260305_100000」吗？\n\n"
                                         "只会删除【没有深挖过、没有聊天记录】的客户；\n已经跟进过的客户会被保留，只解除批次标记。"));
      EXPECT_TRUE(box->btn_cancel->isDefault()) << "Enter does not destroy";
      ++questions;
      for (auto* b : box->findChildren<QPushButton*>())
        if (b->text() == U(answer)) b->click();
      // Presses undo again once this step has returned and the cancelled box can close. Without it
      // the second question would not come.
      if (questions == 1) QTimer::singleShot(0, undo, &QPushButton::click);
      return true;
    });
  script.then([&info](QWidget* w) {
    auto* m = qobject_cast<MsgBox*>(w);
    if (!m) return false;
    info = m->text_lbl->text();
    m->accept();
    return true;
  });
  QObject::connect(&ctl, &ExcelImportController::records_dialog_opened, [&](QDialog* d) {
    auto* list = d->findChild<QListWidget*>(U("import_records"));
    auto* label = d->findChild<QLabel*>(U("import_detail"));
    for (auto* b : d->findChildren<QPushButton*>())
      if (b->text() == U("撤销选中批次（会删客户）")) undo = b;
    ASSERT_TRUE(list && label && undo);
    // The record's own columns give 2/3, 1 and 0. The closing 2 matches the two customers tied to
    // the batch above.
    EXPECT_EQ(list->item(0)->text(), U("2026-03-05 10:00　老客户.xlsx　成功 2/3　重复 1　缺全称 0　库内现存 2 条"));
    // The notice opens and is answered within this call, so the list still has no selection while
    // it shows.
    undo->click();  // nothing selected: it says so, and nothing else happens
    list->setCurrentRow(0);
    detail = label->text();
    // Left to the event loop, so that the question opens after this handler has returned.
    QTimer::singleShot(0, undo, &QPushButton::click);
  });
  ctl._open_import_batches(U("undo"));
  EXPECT_EQ(no_pick, U("提示|请先在列表中选中要撤销的导入批次。"));
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(detail, U("批次 IMP20260305_100000\n重复跳过的公司：某某科技\n缺全称的公司：无"));
  EXPECT_TRUE(info.startsWith(U("已删除 1 个未跟进客户。\n保留 1 个已跟进客户（已解锁批次标记，数据都在）。"))) << info.toStdString();
  EXPECT_EQ(ctl._last_revoke_kept, 1);
  EXPECT_EQ(fake.refreshes, 1);
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM customers WHERE id = ?"), {gone}), 0);
  EXPECT_EQ(text(U("SELECT import_batch_id FROM customers WHERE id = ?"), {kept}), QString());
}

// The record of an import is listed from its first chunk on; while the import still adds
// customers to the batch, its undo is refused and says why.
TEST_F(ExcelImportControllerTest, TheUndoRefusesABatchWhoseImportStillRuns) {
  // The 150 rows make three chunks of 50, so 100 customers are stored when the dialog opens ahead
  // of the third.
  const QString file = wf.work() + U("/名单.xlsx");
  RawWorkbook wb;
  wb.sheets = {{"客户", header_row() + company_rows(150), "", false}};
  wb.write(file);
  ctl.pick_workbook = [&file](QWidget*) { return file; };
  bool ended = false;
  QObject::connect(&ctl, &ExcelImportController::import_ended, [&ended] { ended = true; });
  QString refusal, listed;
  int questions = 0;
  ModalScript script;
  script.then([&](QWidget* w) {
    auto* m = qobject_cast<MsgBox*>(w);
    if (!m) return false;
    // The question is not expected here, but it is closed all the same, so that an undo which got
    // this far ends in a failed check and not in a modal box that nobody answers.
    if (m->windowTitle() == U("确认撤销")) {
      ++questions;
      m->reject();
      return true;
    }
    refusal = m->windowTitle() + U("|") + m->text_lbl->text();
    m->accept();
    return true;
  });
  script.then([](QWidget* w) {
    if (w->windowTitle() != U("导入记录")) return false;
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    return true;
  });
  QObject::connect(&ctl, &ExcelImportController::records_dialog_opened, [&](QDialog* d) {
    auto* list = d->findChild<QListWidget*>(U("import_records"));
    ASSERT_TRUE(list);
    listed = list->item(0)->text();
    list->setCurrentRow(0);
    for (auto* b : d->findChildren<QPushButton*>())
      if (b->text() == U("撤销选中批次（会删客户）")) QTimer::singleShot(0, b, &QPushButton::click);
  });
  {
    WriteGuard hold;  // the worker waits at its first chunk until the undo is wired
    ctl._excel_do_import();
    ASSERT_TRUE(ctl.import_running());
    // Between the second and the third chunk, the user opens the undo list.
    QObject::connect(ctl.excel_worker, &ExcelImportWorker::progress, &ctl, [this](int curr, int) {
      if (curr == 3) ctl._open_import_batches(U("undo"));
    }, Qt::BlockingQueuedConnection);
  }
  ASSERT_TRUE(wait_until([&] { return ended; }, 60000));
  EXPECT_TRUE(listed.contains(U("库内现存 100 条"))) << listed.toStdString();
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(refusal, U("无法撤销|这批客户还在导入中，请等导入完成后再撤销。\n没有删除任何客户。"));
  // The refusal neither removed a customer nor kept the third chunk from being imported.
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM customers WHERE import_batch_id <> ''")), 150);
}

// The records list takes the dark theme's background like the rest of the dialog.
TEST_F(ExcelImportControllerTest, TheRecordsDialogFollowsTheTheme) {
  pick_theme(QStringLiteral("dark"));
  QColor list_bg;
  ModalScript script;
  script.then([&](QWidget* w) {
    if (w->windowTitle() != U("导入记录")) return false;
    auto* list = w->findChild<QListWidget*>(U("import_records"));
    // A point in the middle, just above the lower edge, shows the bare background: the test adds
    // no records whose rows could cover it.
    list_bg = list->grab().toImage().pixelColor(list->width() / 2, list->height() - 4);
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    return true;
  });
  ctl._open_import_batches(U("undo"));
  // QColor::name() gives lower-case #rrggbb, so the theme's value is lowered before the
  // comparison.
  EXPECT_EQ(list_bg.name(), T()["bg_main"].toLower());
  // The chosen theme outlives the fixture, so it is put back for the tests that follow.
  pick_theme(QStringLiteral("classic_blue"));
}

TEST_F(ExcelImportControllerTest, NoRecordIsChosenWhenTheDialogOpens) {
  auto c = conn();
  c->execute(U("INSERT INTO import_batches (batch_no, file_name, created_at) VALUES ('IMP20260305_100000', 'a.xlsx', '')"));
  c->commit();
  view.show();
  // Neither -2 nor "unset" can come from the dialog, so a step that never ran would not pass for a
  // correct result.
  int current = -2;
  QString detail = U("unset");
  ModalScript script;
  script.then([&](QWidget* w) {
    if (w->windowTitle() != U("导入记录")) return false;
    // An item view without a current item may choose its first one when it receives the focus, so
    // the window is made active to bring that about.
    QApplication::setActiveWindow(w);
    // The condition is never true, so this runs the event loop for the full 200 ms and lets the
    // focus events arrive.
    wait_until([] { return false; }, 200);
    current = w->findChild<QListWidget*>(U("import_records"))->currentRow();
    detail = w->findChild<QLabel*>(U("import_detail"))->text();
    QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    return true;
  });
  ctl._open_import_batches(U("undo"));
  EXPECT_EQ(current, -1);
  EXPECT_EQ(detail, QString());
}

}  // namespace
}  // namespace vm::test
