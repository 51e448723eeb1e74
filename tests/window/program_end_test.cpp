// Every way the program ends, with an answer being written on a vendor that hangs: the
// window's close, a quit signal, the settings dialog's restart, a quit signal over the
// restart's box or during the restart's end. Each stores the answer with its stop mark,
// ends within the close's bound and leaves a next start that is not refused; the
// restart's new program takes the single-instance lock, and so opens the database, only
// once the old process has ended, and no quit signal is a restart. Nothing on the way
// holds the exit past the bound either: a network probe whose lookup or connect hangs,
// a box that comes up after the close, a deletion that waits on a database another
// program holds (whose customers all stay). The program runs in a child process (this
// test program again), since it ends the process; its new program after a restart too.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

#include "ai/ai_http.h"
#include "ai/ai_worker.h"
#include "chat/send_tasks_fixture.h"
#include "core/config_store.h"
#include "core/log.h"
#include "core/timings.h"
#include "db/db_driver.h"
#include "deletion/customer_deleter.h"
#include "enrichment/enrich_controller.h"
#include "platform/single_instance.h"
#include "records/records_fixture.h"
#include "settings/restart.h"
#include "settings/settings_dialog.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "widgets/multi_line_input.h"
#include "window/centre_column.h"
#include "window/composer_wiring.h"
#include "window/main_window.h"
#include "window/send_wiring.h"
#include "window/top_bar.h"
#include "window/window_exit.h"

namespace vm {
namespace {

// close, signal, restart, restart_signal (over its box), restart_then_signal (during its end),
// probe_lookup, probe_connect, box_after_close, delete_bulk, delete_single, card_restart_page
// and card_restart_away (a screenshot's run still reading, its page on screen or another)
constexpr char WAY[] = "VM_PROGRAM_END_WAY";
constexpr char NEXT[] = "VM_PROGRAM_END_NEXT";  // a next start in this folder
constexpr char OLD[] = "VM_PROGRAM_END_OLD";    // the process the next start follows
constexpr int CLOSE_WAIT_MS = 4000;
// What a loaded machine may add to the bound: building nothing, waiting for nothing.
constexpr int MARGIN_MS = 8000;
const QString LINE = QStringLiteral("在吗");
const QString CARD_LINE = QStringLiteral("看这张截图");
const QString SHOT = QStringLiteral("data/uploads/shot.png");

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// A process that has ended (gone, or a zombie, which holds no file and no lock).
bool ended(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray s = stat.readAll();
  const qsizetype close = s.lastIndexOf(')');
  return close < 0 || close + 2 >= s.size() || s[close + 2] == 'Z' || s[close + 2] == 'X';
}

class ProgramEnd : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }

  // The next start in `folder`: its lock, whether the process before it had ended by then,
  // and the answers it finds.
  void next_start(const QString& folder) {
    const qint64 old = qEnvironmentVariable(OLD).toLongLong();
    QDir::setCurrent(folder);
    SingleInstance lock(folder);
    const SingleInstance::State state = acquire_start_lock(lock);
    const bool old_ended = old <= 0 || ended(old);
    say(QStringLiteral("NEXT LOCK ") + (state == SingleInstance::State::First ? "taken" : "refused"));
    say(QStringLiteral("NEXT OLD ") + (old_ended ? "ended" : "running"));
    if (state == SingleInstance::State::First) {
      _db_pool_close_all();
      const QStringList rows = column(QStringLiteral("SELECT content FROM messages WHERE role='assistant'"));
      say(QStringLiteral("NEXT ROWS %1").arg(rows.size()));
      say(QStringLiteral("NEXT CUSTOMERS %1").arg(scalar(QStringLiteral("SELECT COUNT(*) FROM customers"))));
      for (const QString& r : rows)
        say(QStringLiteral("NEXT ROW ") + QString(r).replace(QLatin1Char('\n'), QLatin1Char(' ')));
      // What was kept for the first customer's page, as "line|pictures".
      say(QStringLiteral("NEXT KEPT ") + text(QStringLiteral("SELECT line || '|' || pictures FROM page_drafts WHERE "
                                                            "customer_id = (SELECT MIN(id) FROM customers)")));
      _db_pool_close_all();
    }
    say(QStringLiteral("NEXT DONE"));
    QDir::setCurrent(wf.work());
  }
};

// The child: the program's window with an answer in flight, ended one way, then the
// program's end as the program runs it.
TEST_F(ProgramEnd, ChildRun) {
  const QString way = qEnvironmentVariable(WAY);
  if (way.isEmpty()) GTEST_SKIP() << "run by the tests below";
  if (!qEnvironmentVariableIsEmpty(NEXT)) return next_start(qEnvironmentVariable(NEXT));
  SingleInstance instance(QDir::currentPath());
  ASSERT_EQ(acquire_start_lock(instance), SingleInstance::State::First);
  say(QStringLiteral("FOLDER ") + QDir::currentPath());
  Timings t = timings();
  t.window_close_wait = std::chrono::milliseconds(CLOSE_WAIT_MS);
  t.enrich_probe_timeout = std::chrono::minutes(10);  // only the close's stop ends a probe
  set_timings(t);
  QDir().mkpath(QStringLiteral("config"));
  CONFIG.set("zhipu_api_key", "zp-program-end-00001111");
  CONFIG.set("deepseek_api_key", "sk-program-end-00001111");
  test::FakeVendor vendor;
  vendor.start();
  CONFIG.set("deepseek_api_base", vendor.base_url().toStdString());
  // The answer's first piece, then nothing for ten minutes.
  test::ScriptedReply hang;
  hang.streamed = true;
  hang.content_type = "text/event-stream";
  const ojson piece = {{"choices", ojson::array({{{"delta", {{"content", "王总您好，"}}}}})}};
  hang.pieces = {{std::chrono::milliseconds(0), "data: " + piece.dump() + "\n\n"},
                 {std::chrono::minutes(10), "data: [DONE]\n\n"}};
  vendor.push_for("deepseek-reasoner", LINE.toStdString(), hang);
  vendor.set_default("/chat/completions", test::chat_reply("NO"));

  MainWindowServices services;
  services.restart = [&way] {
    end_program(true);  // as the program wires it
    if (way == QLatin1String("restart_then_signal")) ::raise(SIGTERM);  // a logout on the way
  };
  WindowHooks hooks;
  hooks._check_monthly_schedule = [] {};
  const qint64 cid = add_customer({{"name", "王总"}});
  auto w = std::make_unique<MainWindow>(services, hooks);
  ASSERT_TRUE(test::wait_until([&] { return !w->db_setup_running(); }, 60000));
  w->show();
  auto quit_watch = watch_quit_signals();
  ASSERT_TRUE(quit_watch);
  // `first` runs in the same step as the close, right before it.
  const auto close_and_end = [&w, &instance](const std::function<void()>& first = {}) {
    say(QStringLiteral("ENDING"));
    QTimer::singleShot(0, w.get(), [&w, first] {
      if (first) first();
      w->close();
    });
    const int code = QApplication::exec();
    say(QStringLiteral("ENDED ALL"));
    const int ended = finish_program(code, std::move(w), [&instance] { instance.release(); });
    log_flush();  // as the program's return from main does
    std::_Exit(ended);
  };
  const auto click_ok = [](QWidget* box) {
    auto* b = qobject_cast<MsgBox*>(box);
    if (!b) return false;
    QTimer::singleShot(0, b->btn_ok, &QPushButton::click);
    return true;
  };

  if (way.startsWith(QStringLiteral("probe"))) {
    // A lookup that never answers, or a connect that never completes.
    std::mutex m;
    std::condition_variable cv;
    bool asked = false;
    set_name_resolver([&](const std::string&) {
      std::unique_lock<std::mutex> l(m);
      asked = true;
      cv.wait(l, [] { return false; });
      return NameLookup{};
    });
    test::SilentListener silent;
    CONFIG.set("deepseek_api_base", way == QLatin1String("probe_lookup")
                                        ? std::string("http://probe-hang.test:80")
                                        : "http://127.0.0.1:" + std::to_string(silent.port()));
    w->enrich_controller().probe()->probe(1.0e9);
    if (way == QLatin1String("probe_lookup")) {
      ASSERT_TRUE(test::wait_until([&] {
        std::lock_guard<std::mutex> g(m);
        return asked;
      }, 30000)) << "the probe's lookup is the request's own";
    }
    close_and_end();
  }

  if (way == QLatin1String("box_after_close")) {
    // A result that the close's wait let through shows its box once the close is over.
    close_and_end([&w] {
      QMetaObject::invokeMethod(
          w.get(), [&w] { MsgBox::warning(w.get(), QStringLiteral("提示"), QStringLiteral("一项工作的结果")); },
          Qt::QueuedConnection);
    });
  }

  if (way.startsWith(QStringLiteral("delete"))) {
    // Another program holds the database's write lock: the deletion, asked and confirmed,
    // waits on it when the close comes.
    const QList<qint64> ids = {cid, add_customer({{"name", "李总"}}), add_customer({{"name", "张总"}})};
    auto holder = open_file(DB_PATH, true);
    holder->execute(QStringLiteral("BEGIN IMMEDIATE"));
    test::ModalScript confirm;
    confirm.then(click_ok);
    if (way == QLatin1String("delete_bulk")) {
      w->_delete_customers_bulk(ids);
    } else {
      w->_delete_customer(cid);
    }
    ASSERT_TRUE(w->customer_deleter().busy());
    close_and_end();
  }

  w->select_customer_by_id(cid);
  if (way.startsWith(QStringLiteral("card_"))) {
    // A screenshot sent on his page, still being read when the settings' restart comes.
    wf.write(SHOT, "png");
    w->window_send_tasks().queue.set_worker_factory(test::reading_run);
    w->window_state().pending_files = {SHOT};
    w->centre_column().input_area->setPlainText(CARD_LINE);
    w->window_sending().send.on_send_clicked();
    ASSERT_TRUE(test::wait_until([&] { return !w->window_state().answer_pipeline_workers.isEmpty(); }, 60000));
    if (way == QLatin1String("card_restart_away")) {
      w->select_customer_by_id(add_customer({{"name", "李总"}}));
      w->centre_column().input_area->setPlainText(QStringLiteral("给李总的"));
    }
  } else {
    w->centre_column().input_area->setPlainText(LINE);
    w->window_sending().send.on_send_clicked();
    ASSERT_TRUE(test::wait_until([&] { return vendor.count_for("deepseek-reasoner", LINE.toStdString()) == 1; }, 60000));
  }
  qputenv(NEXT, QDir::currentPath().toUtf8());  // the restart's new program is the next start
  qputenv(OLD, QByteArray::number(QCoreApplication::applicationPid()));

  test::ModalScript script;
  if (way == QLatin1String("close")) {
    QTimer::singleShot(0, w.get(), [&w] { w->close(); });
  } else if (way.startsWith(QStringLiteral("restart")) || way.startsWith(QStringLiteral("card_restart"))) {
    // Saved in the settings dialog: its box, then the restart; or, while the box is up, a
    // quit signal from the parent.
    script.then([](QWidget* d) {
      auto* s = qobject_cast<SettingsDialog*>(d);
      if (!s) return false;
      QTimer::singleShot(0, s->btn_ok, &QPushButton::click);
      return true;
    });
    if (way != QLatin1String("restart_signal")) {
      script.then(click_ok);
    } else {
      script.then([](QWidget* box) {
        if (!qobject_cast<MsgBox*>(box)) return false;
        say(QStringLiteral("ENDING"));
        return true;
      });
    }
    QTimer::singleShot(0, w.get(), [&w] { w->top_row().btn_settings->click(); });
  }
  if (way != QLatin1String("restart_signal")) say(QStringLiteral("ENDING"));  // a quit signal comes from the parent now
  const int code = QApplication::exec();
  std::_Exit(finish_program(code, std::move(w), [&instance] { instance.release(); }));
}

struct Child {
  QProcess process;
  QString out_path;
  QElapsedTimer since_end;
  qint64 pid = 0;
  bool started = false;

  void start(const QString& out, const QString& way, const QString& next_folder = {}) {
    out_path = out;
    started = true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(WAY), way);
    // In the environment, which the restart's new program inherits: the test framework
    // takes its own arguments out of the ones the program sees.
    env.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("ProgramEnd.ChildRun"));
    if (!next_folder.isEmpty()) env.insert(QString::fromLatin1(NEXT), next_folder);
    process.setProcessEnvironment(env);
    // A file, not a pipe: the restart's new program writes into it after this child ended.
    process.setStandardOutputFile(out, QIODevice::Append);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/proc/self/exe"), {});
  }
  // Starts the child and waits, with a generous cap (a loaded machine builds the window
  // slowly), until its program is about to end: true when it got there.
  bool start_until_ending(const QString& out, const QString& way) {
    start(out, way);
    if (!process.waitForStarted()) return false;
    pid = process.processId();
    return wait_for(QStringLiteral("ENDING"), 180000);
  }
  // Waits for the end, past the close's bound at most (a loaded machine's margin with it),
  // and ends the child when it got no further: whether it ended by itself.
  bool ends_within_bound() {
    const bool finished = process.waitForFinished(CLOSE_WAIT_MS + MARGIN_MS);
    if (!finished) process.kill();
    process.waitForFinished(60000);
    return finished;
  }
  QString out() const {
    QFile f(out_path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Until the line is out, or the child has ended without it.
  bool wait_for(const QString& line, int ms) {
    const auto seen = [&] { return out().contains(line + QLatin1Char('\n')); };
    test::wait_until([&] { return seen() || (started && process.state() == QProcess::NotRunning); }, ms);
    return seen();
  }
  QString value(const QString& key) const {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^") + key + QStringLiteral(" (.*)$"), QRegularExpression::MultilineOption)
            .match(out());
    return m.hasMatch() ? m.captured(1) : QString();
  }
};

// Whether the child was followed by a new program of the restart: one running, whose
// environment names the child, or one that got through its start already (its lines are
// in the child's output, which it inherits). Asked once the child has ended, when a
// restart would have started its program.
bool restarted(const Child& child) {
  const QByteArray mark = QByteArray(RESTART_OF_ENV) + '=' + QByteArray::number(child.pid);
  for (const QString& p : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile env(QStringLiteral("/proc/") + p + QStringLiteral("/environ"));
    if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(mark)) return true;
  }
  return child.out().contains(QStringLiteral("NEXT LOCK"));
}

// The child ended before its fixture could remove its folder: the working folder and the
// temporary folder around it, with the settings folders beside it.
void remove_child_folder(const QString& folder) {
  if (!folder.isEmpty()) QFileInfo(folder).dir().removeRecursively();
}

class ProgramEndRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsEmpty(WAY)) GTEST_SKIP();
    ASSERT_TRUE(dir.isValid());
  }
  QTemporaryDir dir;
};

TEST_F(ProgramEndRun, EveryWayToEndStoresTheAnswerInFlightEndsInTimeAndLeavesAStart) {
  const auto run = [this](const QString& way) {
    Child child;
    ASSERT_TRUE(child.start_until_ending(dir.filePath(way + QStringLiteral(".out")), way)) << child.out().toStdString();
    if (way == QLatin1String("signal") || way == QLatin1String("restart_signal")) ::kill(pid_t(child.pid), SIGTERM);
    child.since_end.start();
    ASSERT_TRUE(child.process.waitForFinished(120000)) << child.out().toStdString();
    const qint64 end_ms = child.since_end.elapsed();
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0) << child.out().toStdString();
    EXPECT_LT(end_ms, CLOSE_WAIT_MS + MARGIN_MS) << child.out().toStdString();
    const QString folder = child.value(QStringLiteral("FOLDER"));
    ASSERT_FALSE(folder.isEmpty()) << child.out().toStdString();

    Child next;  // the restart's own new program, or a start by hand
    if (way == QLatin1String("restart")) {
      next.out_path = child.out_path;
    } else {
      EXPECT_FALSE(restarted(child)) << "only the restart starts a new program\n" << child.out().toStdString();
      next.start(dir.filePath(way + QStringLiteral(".next")), way, folder);
      ASSERT_TRUE(next.process.waitForStarted());
    }
    ASSERT_TRUE(next.wait_for(QStringLiteral("NEXT DONE"), 180000)) << next.out().toStdString();
    if (next.process.state() != QProcess::NotRunning) next.process.waitForFinished(60000);
    EXPECT_EQ(next.value(QStringLiteral("NEXT LOCK")), QStringLiteral("taken")) << next.out().toStdString();
    EXPECT_EQ(next.value(QStringLiteral("NEXT OLD")), QStringLiteral("ended")) << next.out().toStdString();
    EXPECT_EQ(next.value(QStringLiteral("NEXT ROWS")), QStringLiteral("1")) << next.out().toStdString();
    EXPECT_TRUE(next.value(QStringLiteral("NEXT ROW")).endsWith(ANSWER_STOPPED_MARK)) << next.out().toStdString();
    remove_child_folder(folder);
  };
  for (const QString& way : {QStringLiteral("close"), QStringLiteral("signal"), QStringLiteral("restart"),
                            QStringLiteral("restart_signal"), QStringLiteral("restart_then_signal")}) {
    SCOPED_TRACE(way.toStdString());
    run(way);
  }
}

// The settings' restart comes while a screenshot's run still reads, its page on screen or
// another: the new program finds the line and the picture kept for its page.
TEST_F(ProgramEndRun, TheRestartKeepsWhatARunInFlightWasSentWithForItsPage) {
  for (const QString& way : {QStringLiteral("card_restart_page"), QStringLiteral("card_restart_away")}) {
    SCOPED_TRACE(way.toStdString());
    Child child;
    ASSERT_TRUE(child.start_until_ending(dir.filePath(way + QStringLiteral(".out")), way)) << child.out().toStdString();
    ASSERT_TRUE(child.process.waitForFinished(120000)) << child.out().toStdString();
    EXPECT_EQ(child.process.exitCode(), 0) << child.out().toStdString();
    Child next;
    next.out_path = child.out_path;
    ASSERT_TRUE(next.wait_for(QStringLiteral("NEXT DONE"), 180000)) << next.out().toStdString();
    EXPECT_EQ(next.value(QStringLiteral("NEXT KEPT")), CARD_LINE + QStringLiteral("|[\"") + SHOT + QStringLiteral("\"]"))
        << next.out().toStdString();
    remove_child_folder(child.value(QStringLiteral("FOLDER")));
  }
}

TEST_F(ProgramEndRun, NeitherAProbeWhoseLookupOrConnectHangsNorABoxAfterTheCloseHoldsTheExitPastTheBound) {
  const auto run = [this](const QString& way) {
    Child child;
    ASSERT_TRUE(child.start_until_ending(dir.filePath(way + QStringLiteral(".out")), way)) << child.out().toStdString();
    EXPECT_TRUE(child.ends_within_bound()) << "the exit waited past its bound\n" << child.out().toStdString();
    EXPECT_EQ(child.process.exitCode(), 0) << child.out().toStdString();
    remove_child_folder(child.value(QStringLiteral("FOLDER")));
  };
  for (const QString& way : {QStringLiteral("probe_lookup"), QStringLiteral("probe_connect"), QStringLiteral("box_after_close")}) {
    SCOPED_TRACE(way.toStdString());
    run(way);
  }
}

// The deletion fails when the busy wait is over, during the close's own wait: the end
// shows no box and goes on, and what stayed is in the log.
TEST_F(ProgramEndRun, ACloseDuringADeletionThatWaitsOnAHeldDatabaseEndsInTimeAndKeepsEveryCustomer) {
  struct Case {
    const char* way;
    const char* logged;
  };
  for (const Case& c : {Case{"delete_bulk", "未显示提示「删除失败」：选中的 3 个客户都没有删除："},
                        Case{"delete_single", "未显示提示「删除失败」：客户「王总」没有删除："}}) {
    const QString way = QString::fromLatin1(c.way);
    SCOPED_TRACE(c.way);
    Child child;
    ASSERT_TRUE(child.start_until_ending(dir.filePath(way + QStringLiteral(".out")), way)) << child.out().toStdString();
    EXPECT_TRUE(child.ends_within_bound()) << "the end waited for a click\n" << child.out().toStdString();
    EXPECT_EQ(child.process.exitCode(), 0) << child.out().toStdString();
    EXPECT_TRUE(child.out().contains(QString::fromUtf8(c.logged))) << child.out().toStdString();
    const QString folder = child.value(QStringLiteral("FOLDER"));
    ASSERT_FALSE(folder.isEmpty()) << child.out().toStdString();
    Child next;
    next.start(dir.filePath(way + QStringLiteral(".next")), way, folder);
    ASSERT_TRUE(next.process.waitForStarted());
    ASSERT_TRUE(next.wait_for(QStringLiteral("NEXT DONE"), 180000)) << next.out().toStdString();
    next.process.waitForFinished(60000);
    EXPECT_EQ(next.value(QStringLiteral("NEXT LOCK")), QStringLiteral("taken")) << next.out().toStdString();
    EXPECT_EQ(next.value(QStringLiteral("NEXT CUSTOMERS")), QStringLiteral("3")) << next.out().toStdString();
    remove_child_folder(folder);
  }
}

}  // namespace
}  // namespace vm
