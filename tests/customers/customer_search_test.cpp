// The customer search box: one search once typing pauses, at once on Enter, and the hint
// while a search waits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "core/timings.h"
#include "customers/customer_search.h"
#include "print_qstring.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

class CustomerSearchTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.search_debounce = 20ms;
    set_timings(t);
    search.reset(new CustomerSearch(&box, &hint));
    search->_refresh_tree_by_mode = [this](const QString& f) { searches << f; };
    hint.hide();
  }
  void TearDown() override { set_timings(Timings{}); }
  bool hint_shown() const { return !hint.isHidden(); }

  QLineEdit box;
  QLabel hint;
  std::unique_ptr<CustomerSearch> search;
  QStringList searches;
};

TEST_F(CustomerSearchTest, OneSearchForTheLastTextAfterTypingPauses) {
  struct Case {
    const char* name;
    QStringList typed;
    QString searched;
  };
  const std::vector<Case> cases = {
      {"quick_typing", {"a", "ab", "abc"}, "abc"},
      {"cleared", {"abc", ""}, ""},
      {"blanks_only", {"   "}, ""},
      {"pasted_with_blanks", {"  华为 "}, "华为"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    searches.clear();
    for (const QString& t : c.typed) {
      search->_on_search_text_changed(t);
      EXPECT_TRUE(hint_shown());
      EXPECT_EQ(hint.text(), QStringLiteral("⏳ 正在极速检索..."));
    }
    ASSERT_TRUE(test::wait_until([&] { return !searches.isEmpty(); }));
    EXPECT_FALSE(search->debounce_timer()->isActive());  // nothing else waits
    EXPECT_EQ(searches, QStringList{c.searched});
    EXPECT_FALSE(hint_shown());
  }
}

TEST_F(CustomerSearchTest, EnterSearchesAtOnce) {
  // Before any typing: one search with the box's text, no timer involved.
  box.setText(QStringLiteral(" 张三 "));
  search->_on_search_return_pressed();
  EXPECT_EQ(searches, QStringList{QStringLiteral("张三")});
  EXPECT_EQ(search->debounce_timer(), nullptr);

  // While a search waits: it is dropped for one with the box's current text.
  searches.clear();
  search->_on_search_text_changed(QStringLiteral("李"));
  box.setText(QStringLiteral("李四"));
  search->_on_search_return_pressed();
  EXPECT_EQ(searches, QStringList{QStringLiteral("李四")});
  EXPECT_FALSE(search->debounce_timer()->isActive());
  EXPECT_FALSE(hint_shown());
}

}  // namespace
}  // namespace vm
