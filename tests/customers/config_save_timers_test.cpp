// The deferred settings saves of the working context, and what a close does with them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>

#include "core/config_store.h"
#include "core/settings.h"
#include "core/timings.h"
#include "customers/config_save_timers.h"
#include "print_qstring.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

class ConfigSaveTimersTest : public test::WorkFolderTest {
 protected:
  void SetUp() override { QDir().mkpath(QStringLiteral("config")); }
  // The timings are shared by the whole process, so the shortened debounce of one test would carry
  // over into the next without this.
  void TearDown() override { set_timings(Timings{}); }
  // Reads the file on disk and not CONFIG, so it shows what a save has really written. A missing
  // file, broken JSON or an absent key gives an empty string; the parse runs without exceptions
  // and a failed one is no object.
  QString stored(const char* key) {
    QFile f(CONFIG_PATH);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const ojson doc = ojson::parse(f.readAll().toStdString(), nullptr, false);
    return doc.is_object() && doc.contains(key) ? QString::fromStdString(doc[key].get<std::string>()) : QString();
  }
  // The loop has no time limit, so the condition must come true through the events it processes.
  void process_until(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
};

TEST_F(ConfigSaveTimersTest, ASaveStillWaitingRunsAtTheClose) {
  struct Case {
    const char* name;
    // A member pointer lets both kinds of request share the same checks.
    void (ConfigSaveTimers::*request)();
  };
  const std::vector<Case> cases = {{"debounced", &ConfigSaveTimers::_debounce_save_config},
                                   {"tab_switch", &ConfigSaveTimers::schedule_tab_switch_save}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigSaveTimers timers;
    CONFIG.set("current_industry", c.name);
    (timers.*c.request)();
    // No events are processed between the request and this line, so the timer cannot have fired
    // and flush() has a save left to do.
    ASSERT_TRUE(timers.pending());
    timers.flush();
    EXPECT_FALSE(timers.pending());
    EXPECT_EQ(stored("current_industry"), QString::fromUtf8(c.name));
  }
}

TEST_F(ConfigSaveTimersTest, RequestsInARowWriteOnceAfterTheLast) {
  Timings t;
  t.config_save_debounce = 20ms;
  set_timings(t);
  ConfigSaveTimers timers;
  CONFIG.set("current_exhibition", "A");
  timers._debounce_save_config();
  CONFIG.set("current_exhibition", "B");
  timers._debounce_save_config();
  // Still empty, as "A" was set and requested but the event loop has not run. The file later holds
  // "B", the value at the time of the save.
  EXPECT_EQ(stored("current_exhibition"), QString());
  process_until([&] { return !timers.pending(); });
  EXPECT_EQ(stored("current_exhibition"), "B");
}

}  // namespace
}  // namespace vm
