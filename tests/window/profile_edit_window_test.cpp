// The window's profile editing: the reset returns the skeleton's labels to the look the
// column gives them, the panel's pencils reach the editor, and the close waits for a
// running temperature recalculation.
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "customers/temperature_recalc.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/auto_fit_label.h"
#include "window/main_window.h"
#include "window/right_column.h"

namespace vm {
namespace {

// Drives a real MainWindow inside a scratch work folder. One test snapshots the profile labels'
// styles, runs skeleton and clear over them, then clicks a pencil whose hook records the key. The
// other swaps in a recalculation that ends only on its stop flag, so the window's shutdown has to
// raise it.
class ProfileEditWindowTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
};

TEST_F(ProfileEditWindowTest, ResetAfterSkeletonRestoresTheBuiltLookAndPencilsReachTheEditor) {
  WindowHooks hooks;
  QStringList edited;
  hooks._edit_customer_field = [&](const QString& key) { edited << key; };
  MainWindow w({}, hooks);
  QHash<QString, QString> built;
  // Read before the skeleton touches the labels, so the later comparison follows whatever style
  // the column builds, with no colours fixed here.
  for (auto it = w.right_column().profile_labels.cbegin(); it != w.right_column().profile_labels.cend(); ++it) built.insert(it.key(), it.value()->styleSheet());
  w._show_profile_skeleton();
  EXPECT_EQ(w.right_column().profile_labels.value("name")->text(), QStringLiteral("识别中…"));
  w._clear_profile();
  for (auto it = w.right_column().profile_labels.cbegin(); it != w.right_column().profile_labels.cend(); ++it) {
    EXPECT_EQ(it.value()->styleSheet(), built.value(it.key())) << it.key().toStdString();
    EXPECT_EQ(it.value()->full_text(), QStringLiteral("—"));
  }
  w.right_column().edit_buttons.value("status")->click();
  EXPECT_EQ(edited, QStringList{"status"});
  // Lets the background database setup finish before the window is destroyed; the result is not
  // checked.
  test::wait_until([&] { return !w.db_setup_running(); });
}

TEST_F(ProfileEditWindowTest, CloseAsksARunningRecalculationToStopAndWaitsForIt) {
  MainWindow w;
  // Atomic because the job's body sets them off the test's thread.
  std::atomic_bool stop_seen{false};
  std::atomic_bool started{false};
  auto* recalc = new TemperatureRecalc(&w, [&](std::optional<qint64>, const std::atomic_bool* stop) {
    started = true;
    while (!stop->load()) QThread::yieldCurrentThread();
    stop_seen = true;
    return 0;
  });
  w.use_temperature_job(recalc);
  w._recalc_temperatures();
  // Stopping before the body runs would not exercise a recalculation in progress.
  ASSERT_TRUE(test::wait_until([&] { return started.load(); }));
  w.stop_and_wait_for_threads();
  EXPECT_TRUE(stop_seen.load());
  // The flag shows the body saw the stop; this shows its thread also ended within the wait.
  EXPECT_FALSE(w.left_running_threads().contains(QStringLiteral("TemperatureRecalc")));
}

}  // namespace
}  // namespace vm
