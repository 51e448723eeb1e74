// The window's working-context forwards: the material window's opener and its exhibition
// switch, the radar requests of a switch, the search box and the tree slots.
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config_store.h"
#include "core/timings.h"
#include "customers/exhibition_selector.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "window/main_window.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

// Stands in for the material library window: its switch signal and its tab reload.
class FakeAmmoWindow : public QWidget {
  Q_OBJECT
 public:
  int reloads = 0;
 public Q_SLOTS:
  // The type is local to this file, so the main window can reach this slot and the signal below
  // only by name, through the meta-object. Renaming either one breaks the connection.
  void _load_tab_data() { ++reloads; }
 Q_SIGNALS:
  void switch_exhibition_signal(const QString& name);
};

class ContextWindowTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    CONFIG.set("view_mode", "custom");
    CONFIG.set("current_industry", "机床");
    Timings t;
    // Set before any window is built; the short delay keeps the search test's wait brief.
    t.search_debounce = 10ms;
    set_timings(t);
  }
  void TearDown() override {
    // The hooks write to members declared after w, which are destroyed before it. Dropping the
    // window here means no hook can run on a dead member.
    w.reset();
    set_timings(Timings{});
  }
  MainWindow& make() {
    WindowHooks h;
    h._show_welcome = [] {};
    h._refresh_all_ui = [](const CustomerId&, const RefreshAllOptions&) {};
    h._refresh_tree_by_mode = [this](const QString& f) { trees << f; };
    h.make_ammo_window = [this](MainWindow*) {
      ++built;
      made = new FakeAmmoWindow();
      return made.data();
    };
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    return *w;
  }
  std::unique_ptr<MainWindow> w;
  QStringList trees;
  int built = 0;
  // Turns null by itself when the window is deleted.
  QPointer<FakeAmmoWindow> made;
};

TEST_F(ContextWindowTest, OneMaterialWindowWhoseSwitchTakesTheSelectorsPath) {
  MainWindow& mw = make();
  mw.open_ammo_window();
  mw.open_ammo_window();
  ASSERT_EQ(built, 1);
  FakeAmmoWindow* first = made;
  EXPECT_TRUE(first->isVisible());
  // Opening again must bring back the same window, not only leave it in the taskbar.
  first->showMinimized();
  mw.open_ammo_window();
  EXPECT_FALSE(first->windowState() & Qt::WindowMinimized);

  // The emit is a direct call in the same thread, so the checks below need no waiting.
  Q_EMIT first->switch_exhibition_signal(QStringLiteral("越南国际机床展"));
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("越南国际机床展"));
  EXPECT_EQ(first->reloads, 1);
  ASSERT_EQ(mw.radar_requests().size(), 1);
  EXPECT_EQ(mw.radar_requests()[0].force_ex, QStringLiteral("越南国际机床展"));
  // The signal carries only the exhibition; the industry is the one SetUp stored.
  EXPECT_EQ(mw.radar_requests()[0].force_ind, QStringLiteral("机床"));

  // A destroyed window is built again and connected again.
  delete first;
  mw.open_ammo_window();
  ASSERT_EQ(built, 2);
  Q_EMIT made->switch_exhibition_signal(QStringLiteral("印尼机床展"));
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("印尼机床展"));
  // One request from each of the two windows' switches.
  EXPECT_EQ(mw.radar_requests().size(), 2);
  delete made.data();
}

TEST_F(ContextWindowTest, TheSearchBoxAndTheTreeSlotsReachTheTreeOfTheEdition) {
  MainWindow& mw = make();
  // Drops what building the window may have recorded.
  trees.clear();
  mw.left_column().search_box->setText(QStringLiteral(" 华为 "));
  ASSERT_TRUE(test::wait_until([&] { return !trees.isEmpty(); }));
  // The filter arrives with its outer spaces trimmed.
  EXPECT_EQ(trees, QStringList{QStringLiteral("华为")});

  trees.clear();
  // Invoked by name with no argument, the slot must still be found, and it passes on an empty
  // filter.
  ASSERT_TRUE(QMetaObject::invokeMethod(&mw, "_refresh_tree_by_mode"));
  ASSERT_TRUE(QMetaObject::invokeMethod(&mw, "_refresh_tree_by_mode", Q_ARG(QString, QStringLiteral("李"))));
  EXPECT_EQ(trees, (QStringList{QString(), QStringLiteral("李")}));
}

}  // namespace
}  // namespace vm

#include "context_window_test.moc"
