// The material library where it meets the rest of the window: the show the top bar works
// on, a fact sent from its dialog marked for its customer, the open customer's list after
// a library change, the detail pane after deletions and failures, rows that read alike,
// outside text on the material window's labels, changes that show while another writer
// holds the lock, and the close that waits for the library's saves. One case a row, each
// in a window of its own over the real library, the real send record and a scripted reader.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "ammo/ammo_dates.h"
#include "ammo/ammo_detail_dialog.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "ammo/ammo_worker.h"
#include "ammo/source_tree.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/text.h"
#include "core/timings.h"
#include "db/write_lock.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "widgets/send_confirm_dialog.h"
#include "window/main_window.h"

// Failure messages show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Kept outside vm because gtest finds PrintTo through the namespace of the argument's type, which
// for Qt's types is the global one.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << "[" << l.join("|").toStdString() << "]"; }

namespace vm {
namespace {

using test::ModalScript;
using test::wait_until;

// Turns the UTF-8 literals of this test into QString.
QString u(const char* s) { return QString::fromUtf8(s); }

// The configured current show, under which the customers' facts are looked for. OTHER is listed
// too but is not current.
const char* WORKING = "越南国际机床展";
const char* OTHER = "泰国机床展";
// Part of the text the detail pane shows when no material is open.
const char* GUIDE = "把招展函、价格表、买家名单扔进来";

// Another thread holding DB_WRITE_LOCK, as a long save would, until this goes.
class LockHolder {
 public:
  // Returns only after the thread has the write lock, so the code after the construction is sure
  // to meet a held lock.
  LockHolder()
      : thread_([this] {
          WriteGuard held;
          std::unique_lock<std::mutex> lk(m_);
          held_ = true;
          cv_.notify_all();
          // The predicate covers a wake-up without cause and a release that came before the wait
          // began.
          cv_.wait(lk, [this] { return released_; });
        }) {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return held_; });
  }
  // Sets the flag, wakes the thread and joins it. The guard is destroyed as the thread's function
  // ends, so the write lock is free again once this returns.
  ~LockHolder() {
    {
      std::lock_guard<std::mutex> g(m_);
      released_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Both flags are read and written under m_.
  bool held_ = false, released_ = false;
  // Declared last so that the mutex, the condition and the flags exist before the thread starts
  // using them.
  std::thread thread_;
};

// Needed ahead of its definition: Case names the fixture in its function's signature, and the
// fixture's base takes Case as its parameter.
class AmmoLibraryWindow;

// One row of the suite. The name becomes part of the gtest name, so it must be unique and made of
// letters, digits and underscores.
struct Case {
  const char* name;
  std::function<void(AmmoLibraryWindow&)> run;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gives every row a fresh main window over the test database. A row usually stores materials with
// library(), opens a customer or the material window, acts, and then compares the window with the
// store. The members are public because the rows are lambdas outside the class.
class AmmoLibraryWindow : public test::RecordsDbTest, public ::testing::WithParamInterface<Case> {
 public:
  // Chromium refuses to start as root with its sandbox on. The variable is set before the suite's
  // first window, because the web engine reads it when it starts.
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The clock is fixed so that nothing shown depends on the day the test runs. It comes after
    // the base SetUp, and TearDown undoes it.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 11, 20), QTime(10, 0), Qt::UTC));
    // All the settings are in place before the main window is built, so it starts in project view
    // with the working show selected.
    CONFIG.set("view_mode", "project");
    CONFIG.set("exhibitions", ojson::array({WORKING, OTHER}));
    CONFIG.set("my_markets", ojson::array({WORKING, OTHER}));
    CONFIG.set("current_exhibition", WORKING);
    CONFIG.set("current_industry", "工业/机床展");
    QDir().mkpath(QStringLiteral("up"));
    QDir().mkpath(QStringLiteral("config"));
    install_ammo_library(nullptr);
    w = std::make_unique<MainWindow>(MainWindowServices{}, WindowHooks{});
  }
  // The window goes first, since it uses the library and the database. The event loop then runs
  // for 50 ms, and only after that are the library, the clock and the database let go.
  void TearDown() override {
    w.reset();
    wait_until([] { return false; }, 50);  // lets deleteLater run
    forget_ammo_library();
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }

  // The library as stored, with one source per (show, id, title, facts).
  struct Src {
    const char* ex;
    const char* sid;
    const char* title;
    std::vector<const char*> facts;
    // Appears in front of the fact in a customer's list, as in 【买家】.
    const char* dimension = "买家";
  };
  // Builds the stored form by hand. A source s1 with two facts gets the blocks s1-1 and s1-2; the
  // same ids go into the source's own list and into the show's block table, and the two have to
  // agree.
  void library(const std::vector<Src>& sources) {
    ojson lib = {{"exhibitions", ojson::object()}};
    for (const Src& s : sources) {
      ojson& ex = lib["exhibitions"][s.ex];
      ojson ids = ojson::array();
      int n = 0;
      for (const char* f : s.facts) {
        const std::string bid = std::string(s.sid) + "-" + std::to_string(++n);
        ids.push_back(bid);
        ex["blocks"][bid] = {{"id", bid}, {"source_id", s.sid}, {"content", f}, {"dimension", s.dimension},
                             {"industry", "工业/机床展"}, {"exhibition", s.ex}, {"created_at", "2026-11-01 08:00:00"}};
      }
      const QString path = QDir::currentPath() + QStringLiteral("/up/") + u(s.title);
      // The file is really written, so the stored path leads to something that exists.
      wf.write(QStringLiteral("up/") + u(s.title), "事实");
      ex["sources"][s.sid] = {{"id", s.sid}, {"title", s.title}, {"path", to_utf8(path)}, {"blocks", ids},
                              {"exhibition", s.ex}, {"industry", "工业/机床展"}, {"mode", "project"}};
    }
    // The cases begin from a stored library, so anything but Saved is a failure. An ASSERT in a
    // helper leaves the helper and not the calling test.
    ASSERT_EQ(save_ammo_library(lib), AmmoSave::Saved);
  }

  // The customer of the working show, opened as the tree opens one.
  qint64 open_customer() {
    // The id is also kept in the fixture's cid for later use by a case.
    cid = add_customer({{"name", u("王总")}, {"company", u("青岛某机械")}});
    w->select_customer_by_id(cid);
    EXPECT_EQ(w->window_state().current_customer_id, cid);
    return cid;
  }
  QStringList list() const {
    // Row texts from top to bottom, including the tick of a sent fact or the single note of an
    // empty list.
    QStringList out;
    for (int i = 0; i < w->right_column().ammo_list->count(); ++i) out << w->right_column().ammo_list->item(i)->text();
    return out;
  }

  // The material window from the top bar, its reader scripted: each file gives one fact of
  // its text and names the show its first line names; a text with "坏" fails.
  AmmoWindow& ammo() {
    // Opens the window by clicking the real button, then replaces its worker factory, which has to
    // happen before the first upload.
    w->top_row().btn_ammo->click();
    auto* a = qobject_cast<AmmoWindow*>(w->ammo_window());
    EXPECT_NE(a, nullptr);
    a->make_worker = [](int idx, const QString& path, const QString& title) {
      // Starts from the regular reader and replaces the splitting step alone, so the rest of the
      // reader stays as it is.
      AmmoReader r = ammo_reader();
      r._decompose_to_blocks = [](const QString& text, const CancelToken*) {
        if (text.contains(QStringLiteral("坏"))) throw std::runtime_error("读不出");
        Decomposition d;
        d.exhibition = py_strip(text.section(QLatin1Char('\n'), 0, 0));
        d.blocks.push_back({{"content", to_utf8(text.section(QLatin1Char('\n'), 1))}, {"dimension", "买家"}, {"quote", ""}});
        return d;
      };
      return new AmmoWorker(idx, path, title, r);
    };
    return *a;
  }
  // Uploads the files through the upload button and its preview, and waits for the batch.
  void upload(AmmoWindow& a, const std::vector<std::pair<const char*, const char*>>& files) {
    // Writes the files first, then stands in for the two dialogs a user would go through: the file
    // choice and the preview.
    QStringList paths;
    for (const auto& [name, text] : files) {
      wf.write(QStringLiteral("up/") + u(name), text);
      paths << QDir::currentPath() + QStringLiteral("/up/") + u(name);
    }
    // The paths are captured by value, because the hook stays in the window after this function
    // has returned.
    a.choose_files = [paths](QWidget*) { return paths; };
    // Armed before the upload starts, so the step is ready when the preview opens. It finds the
    // button by its text and returns false while there is none.
    ModalScript script;
    script.then([](QWidget* m) {
      for (QPushButton* b : m->findChildren<QPushButton*>())
        if (b->text() == u("确认上传")) {
          b->click();
          return true;
        }
      return false;
    });
    a._on_upload_clicked();
    // Two waits, in this order. The workers, the queue and the batch total are also idle before a
    // batch begins, so the second condition alone could pass too early; the first makes sure the
    // preview was confirmed and the checking is over.
    ASSERT_TRUE(wait_until([&] { return script.done() && !a.upload_checking(); }, 30000));
    ASSERT_TRUE(wait_until(
        [&] {
          for (const auto& wk : a._workers)
            if (wk) return false;
          return a._worker_queue.isEmpty() && a._batch_total == 0;
        },
        30000));
  }
  // Compares the source's title and not the text of the row, which can differ from it. A null
  // result is how the cases tell that a material is gone.
  QTreeWidgetItem* row(AmmoWindow& a, const char* title) const {
    for (QTreeWidgetItem* it : iter_rows(a.list_src))
      if (row_source_title(a, it) == u(title)) return it;
    return nullptr;
  }
  int index(AmmoWindow& a, const char* title) const { return row_index(_get(row(a, title), Qt::UserRole)).value_or(-1); }
  // The material's show in the stored library.
  QString filed_under(const char* title) {
    // The library in memory is dropped first, so the answer comes from what was stored. An empty
    // string means that no show has the material.
    forget_ammo_library();
    const ojson& exs = (*load_ammo_library())["exhibitions"];
    for (auto ex = exs.begin(); ex != exs.end(); ++ex)
      for (const auto& [sid, src] : lib_member(*ex, "sources").items())
        if (ammo_text(lib_member(src, "title")) == u(title)) return from_utf8(ex.key());
    return {};
  }
  // The show the tables file a material under, read straight from them.
  QString stored_show(const char* sid) {
    // Goes past the library's own loading code, for the cases that check what a closing window
    // left in the tables.
    return text(QStringLiteral("SELECT exhibition_name FROM vm_source WHERE id = ?"), {u(sid)});
  }
  qint64 usage_rows(qint64 customer) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM ammo_usage WHERE customer_id = ?"), {customer});
  }
  // The item's data and not its label: the data is what holds the show's name.
  QString bar() const { return w->top_row().cmb_view_mode->currentData().toString(); }
  // Answers the next question with "确定".
  static ModalScript::Step yes() {
    return [](QWidget* m) {
      auto* box = qobject_cast<MsgBox*>(m);
      if (!box) return false;
      box->btn_ok->click();
      return true;
    };
  }

  // Held by pointer so that TearDown can destroy it before the things it uses.
  std::unique_ptr<MainWindow> w;
  qint64 cid = 0;
};

// The single test body; what is checked lies in the rows below.
TEST_P(AmmoLibraryWindow, Case) { GetParam().run(*this); }

const Case CASES[] = {
    {"ANewShowNamedByAnUploadJoinsTheListAndTheBarKeepsTheWorkingShow",
     [](AmmoLibraryWindow& t) {
       AmmoWindow& a = t.ammo();
       ASSERT_EQ(t.bar(), u(WORKING));
       // The first line names a show that the settings don't list, so filing it must add the show
       // to the bar's list without switching to it.
       t.upload(a, {{"青机展.txt", "青岛国际机床展\n青岛的买家"}});
       EXPECT_EQ(t.filed_under("青机展.txt"), u("青岛国际机床展"));
       EXPECT_GE(t.w->top_row().cmb_view_mode->findData(u("青岛国际机床展")), 0) << "the new show is listed";
       EXPECT_EQ(t.bar(), u(WORKING));
       EXPECT_EQ(CONFIG.get_string("current_exhibition"), u(WORKING));
       // The material is now under the new show while the bar still has the working one, so this
       // move shows which of the two counts as current.
       a._move_source_to_current(t.index(a, "青机展.txt"));
       EXPECT_EQ(t.filed_under("青机展.txt"), u(WORKING)) << "filed under the show the bar shows";
       EXPECT_EQ(t.bar(), u(WORKING));
     }},
    {"AFactSentFromItsDialogIsTickedForTheCustomerAtOnceAndAfterReopening",
     [](AmmoLibraryWindow& t) {
       t.library({{WORKING, "s1", "买家名单.pdf", {"越南买家名单"}}});
       const qint64 cid = t.open_customer();
       ASSERT_EQ(t.list(), QStringList{u("【买家】越南买家名单...")});
       // Three steps for three modal windows: the detail dialog, the send confirmation above it,
       // and the detail dialog once more to close it.
       ModalScript script;
       script
           .then([](QWidget* m) {
             auto* dlg = qobject_cast<AmmoDetailDialog*>(m);
             if (!dlg) return false;
             // The saying is handed in directly, so no text has to be generated.
             dlg->_on_saying_generated(u("王总，越南这边的买家名单给您|||"));
             // The click opens the confirmation and would block here. Queued with a zero timer, it
             // runs after this step has returned, which leaves the script free to answer the next
             // window. With the dialog as context, the timer is dropped if the dialog goes.
             QTimer::singleShot(0, dlg, [dlg] { dlg->btn_copy_saying->click(); });
             return true;
           })
           .then([](QWidget* m) {
             if (!qobject_cast<SendConfirmDialog*>(m)) return false;
             for (QPushButton* b : m->findChildren<QPushButton*>())
               if (b->text() == u("✅ 已发送")) b->click();
             return true;
           })
           .then([](QWidget* m) {
             auto* dlg = qobject_cast<AmmoDetailDialog*>(m);
             if (!dlg) return false;
             dlg->btn_close->click();
             return true;
           });
       // Stays inside the dialog until the third step closes it, so everything below sees the
       // finished state.
       t.w->_on_ammo_item_clicked(t.w->right_column().ammo_list->item(0));
       EXPECT_TRUE(script.done());
       EXPECT_EQ(t.usage_rows(cid), 1);
       EXPECT_EQ(t.list(), QStringList{u("✓ 【买家】越南买家名单...")});
       forget_ammo_library();
       t.w->select_customer_by_id(cid);
       EXPECT_EQ(t.list(), QStringList{u("✓ 【买家】越南买家名单...")}) << "read again from the store";
     }},
    {"AMoveToTheWorkingShowRefreshesTheOpenCustomersList",
     [](AmmoLibraryWindow& t) {
       // The fact starts under the other show, so the customer's list can hold it only after the
       // move.
       t.library({{OTHER, "s1", "泰国买家.pdf", {"泰国买家名单"}}});
       t.open_customer();
       AmmoWindow& a = t.ammo();
       a._move_source_to_current(t.index(a, "泰国买家.pdf"));
       EXPECT_EQ(t.list(), QStringList{u("【买家】泰国买家名单...")});
     }},
    {"ABatchDeletionOfTheOpenMaterialLeavesTheGuideInThePane",
     [](AmmoLibraryWindow& t) {
       // A third material stays behind, so the guide is expected because nothing is open and not
       // because the library is empty.
       t.library({{WORKING, "s1", "甲.pdf", {"甲的事实"}}, {WORKING, "s2", "乙.pdf", {"乙的事实"}}, {WORKING, "s3", "丙.pdf", {"丙的事实"}}});
       AmmoWindow& a = t.ammo();
       a.list_src->setCurrentItem(t.row(a, "甲.pdf"));
       a._on_source_clicked(t.row(a, "甲.pdf"));
       // Makes sure the pane did show the material about to be deleted; without that the later
       // check would prove little.
       ASSERT_TRUE(a.lbl_detail->toPlainText().contains(u("甲的事实")));
       ModalScript script;
       script.then(AmmoLibraryWindow::yes());
       a._delete_source_batch({t.index(a, "甲.pdf"), t.index(a, "乙.pdf")});
       ASSERT_EQ(t.row(a, "甲.pdf"), nullptr);
       EXPECT_TRUE(a.lbl_detail->toPlainText().contains(u(GUIDE))) << a.lbl_detail->toPlainText().toStdString();
       EXPECT_EQ(a.lbl_status->text(), u("已删除 2 个素材"));
     }},
    {"ABatchWhoseEveryFileFailedShowsNoWaitingPage",
     [](AmmoLibraryWindow& t) {
       t.library({{WORKING, "s1", "甲.pdf", {"甲的事实"}}});
       AmmoWindow& a = t.ammo();
       // Both texts contain the word that makes the scripted reader throw, so the batch ends with
       // two failures and no success.
       t.upload(a, {{"坏一.txt", "坏一"}, {"坏二.txt", "坏二"}});
       EXPECT_TRUE(a.lbl_status->text().contains(u(" · 失败 2："))) << a.lbl_status->text().toStdString();
       EXPECT_FALSE(a.lbl_detail->toPlainText().contains(u("正在拆解")));
       EXPECT_TRUE(a.lbl_detail->toPlainText().contains(u(GUIDE))) << "no row is open";
       // A failed row opened shows why it failed.
       a.list_src->setCurrentItem(t.row(a, "坏一.txt"));
       a._on_source_clicked(t.row(a, "坏一.txt"));
       EXPECT_TRUE(a.lbl_detail->toPlainText().contains(u("读不出"))) << a.lbl_detail->toPlainText().toStdString();
     }},
    {"TwoMaterialsUnderOneLabelAreToldApartByTheirFileNames",
     [](AmmoLibraryWindow& t) {
       // The names differ in nothing but the extension and the facts are equal, so the file name
       // is all that can tell the rows apart.
       t.library({{WORKING, "s1", "青机展介绍.docx", {"展会介绍"}}, {WORKING, "s2", "青机展介绍.pdf", {"展会介绍"}}});
       AmmoWindow& a = t.ammo();
       QTreeWidgetItem* docx = t.row(a, "青机展介绍.docx");
       QTreeWidgetItem* pdf = t.row(a, "青机展介绍.pdf");
       ASSERT_TRUE(docx && pdf);
       // The same parent means that they stand side by side in one group, where equal texts would
       // be confusing.
       EXPECT_EQ(docx->parent(), pdf->parent());
       EXPECT_NE(docx->text(0), pdf->text(0));
       EXPECT_TRUE(docx->text(0).endsWith(u("青机展介绍.docx"))) << docx->text(0).toStdString();
       EXPECT_TRUE(docx->toolTip(0).contains(u("青机展介绍.docx")));
       EXPECT_TRUE(pdf->toolTip(0).contains(u("青机展介绍.pdf")));
     }},
    {"TheEmptyListOfACustomerSaysWhenFactsWaitUnfiled",
     [](AmmoLibraryWindow& t) {
       // One source with five facts, none under the working show: the note counts facts and not
       // materials, hence 5.
       t.library({{"未归类", "s1", "报告.pdf", {"一", "二", "三", "四", "五"}}});
       t.open_customer();
       EXPECT_EQ(t.list(), QStringList{u("（这个展会下还没有弹药，库里另有 5 条在其他展会或待归类）")});
     }},
    {"ATitleWithMarkupShowsAsWrittenOnTheMaterialWindowsLabels",
     [](AmmoLibraryWindow& t) {
       // Unclosed tags in a title: a label that guessed the format would take it for rich text and
       // hide the tags.
       t.library({{WORKING, "s1", "<b>粗体<i>斜体.txt", {"事实"}}, {WORKING, "s2", "别的.txt", {"别的事实"}}});
       AmmoWindow& a = t.ammo();
       ModalScript script;
       script.then(AmmoLibraryWindow::yes());
       a._delete_source(t.index(a, "<b>粗体<i>斜体.txt"));
       EXPECT_EQ(a.lbl_status->text(), u("已删除：<b>粗体<i>斜体.txt"));
       // Checks all the window's labels and not just the status line, so a label added later has
       // to be set to plain text too.
       for (QLabel* l : a.findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
     }},
    {"AMoveAndADeletionShowAtOnceWhileAnotherWriterHoldsTheLockAndAreStoredAfter",
     [](AmmoLibraryWindow& t) {
       t.library({{OTHER, "s1", "泰国买家.pdf", {"泰国买家名单"}}, {WORKING, "s2", "甲.pdf", {"甲的事实"}}});
       t.open_customer();
       AmmoWindow& a = t.ammo();
       {
         LockHolder saving;  // the window never waits for it
         // The move and the deletion both run under the held lock. They must show in the window's
         // lists from memory, while the storing is left to wait.
         a._move_source_to_current(t.index(a, "泰国买家.pdf"));
         ModalScript script;
         script.then(AmmoLibraryWindow::yes());
         a._delete_source(t.index(a, "甲.pdf"));
         EXPECT_TRUE(script.done());
         EXPECT_EQ(t.list(), QStringList{u("【买家】泰国买家名单...")}) << "the open customer's list at once";
         EXPECT_EQ(t.row(a, "甲.pdf"), nullptr);
         EXPECT_NE(t.row(a, "泰国买家.pdf"), nullptr);
         // With a limit of 0 this only asks whether the saves are done. It has to stay inside the
         // block, because the lock is released at its end.
         EXPECT_FALSE(wait_for_ammo_saves(0)) << "both still to be stored";
       }
       // The lock is free now, so both saves can finish, and the checks below read the stored
       // library.
       ASSERT_TRUE(wait_for_ammo_saves());
       EXPECT_EQ(t.filed_under("泰国买家.pdf"), u(WORKING));
       // Empty: the deleted material is in no show.
       EXPECT_EQ(t.filed_under("甲.pdf"), QString());
     }},
    {"TheCloseWaitsForTheLibrarysSavesAndKeepsTheDatabaseOpenWhileOneCannotEnd",
     [](AmmoLibraryWindow& t) {
       t.library({{OTHER, "s1", "泰国买家.pdf", {"泰国买家名单"}}, {OTHER, "s2", "越南买家.pdf", {"越南买家名单"}}});
       AmmoWindow& a = t.ammo();
       // The close's bound passes while another writer holds the lock.
       Timings short_wait = timings();
       // Short enough for the close to give up while the lock is held, without making the test
       // wait for the normal limit.
       short_wait.window_close_wait = std::chrono::milliseconds(200);
       set_timings(short_wait);
       {
         test::LogCapture log;
         LockHolder saving;
         a._move_source_to_current(t.index(a, "泰国买家.pdf"));
         // Returns although the library's writer is still waiting for the lock; the writer is then
         // reported by name and the database stays open for it.
         t.w->stop_and_wait_for_threads();
         EXPECT_TRUE(t.w->left_running_threads().contains(QStringLiteral("AmmoLibraryWriter")));
         EXPECT_TRUE(log.contains(u("[退出] 线程未在时限内结束，保持数据库打开：AmmoLibraryWriter")));
       }
       // The default timings come back before the wait below, so the short limit doesn't reach
       // later cases.
       set_timings(Timings{});
       ASSERT_TRUE(wait_for_ammo_saves());
       // The save that outlived the close must still land in the tables once the lock is free.
       EXPECT_EQ(t.stored_show("s1"), u(WORKING));
     }},
    {"TheCloseReturnsOnceTheLibrarysSaveIsStored",
     [](AmmoLibraryWindow& t) {
       t.library({{OTHER, "s1", "泰国买家.pdf", {"泰国买家名单"}}});
       AmmoWindow& a = t.ammo();
       // Held by pointer so that the callback below can take it over and end it in the middle of
       // the close.
       auto saving = std::make_unique<LockHolder>();
       a._move_source_to_current(t.index(a, "泰国买家.pdf"));
       // The close's stop request lets the other writer go; the library's save comes after.
       t.w->window_state().hold_jobs(QStringLiteral("probe"), [&saving](int) {
         // Destroying the holder joins its thread, so that is done on a detached thread and the
         // close is not held up by it. The move empties the pointer, and a second call finds
         // nothing to release.
         if (saving) std::thread([s = std::move(saving)]() mutable { s.reset(); }).detach();
         return true;
       });
       // Unlike the case before, the lock is let go while the close is waiting, so it must end
       // with no thread left running.
       t.w->stop_and_wait_for_threads();
       EXPECT_TRUE(t.w->left_running_threads().isEmpty());
       EXPECT_EQ(t.stored_show("s1"), u(WORKING)) << "stored before the close ended";
     }},
};

// Names every test after its row, so a single case can be chosen with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Rows, AmmoLibraryWindow, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vm
