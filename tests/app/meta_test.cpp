// The slots the start-up invokes by timer and the signal of the reveal.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "app/guide_dialog.h"
#include "app/main_window_start.h"

namespace vm {
namespace {

TEST(AppMeta, NamedSlotsAndSignals) {
  const QMetaObject& m = MainWindowStart::staticMetaObject;
  EXPECT_GE(m.indexOfSlot("_init_main_window()"), 0);
  EXPECT_GE(m.indexOfSlot("_do_reveal()"), 0);
  EXPECT_GE(m.indexOfSignal("window_shown()"), 0);
  EXPECT_GE(GuideDialog::staticMetaObject.indexOfSlot("_on_ok()"), 0);
}

}  // namespace
}  // namespace vm
