/*
 * Checks the accessors of the working context against the raw entries of CONFIG, from both sides.
 * Two tests put raw values into CONFIG and read them back through the getters; the last one writes
 * through the setters and looks at the raw entries. The getters run through tables that pair a
 * config key with its accessors, so one loop body covers each of them. Cases for one key follow
 * each other on the same stored entry, so each step overwrites what the step before it left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "core/config_store.h"
#include "core/working_context.h"
#include "support/work_folder.h"

using namespace vm;

namespace {
class WorkingContextTest : public vm::test::WorkFolderTest {};
}  // namespace

// Each getter with its default fallback and with a fallback of the caller: a missing
// key or a value that is no text gives the fallback, a blank value stays blank.
TEST_F(WorkingContextTest, FallbacksForUnsetBlankAndSet) {
  struct Key {
    const char* key;
    // Lambdas pin the call without an argument and the call with one, because a plain function
    // pointer carries no default argument.
    std::function<QString()> plain;
    std::function<QString(const QString&)> with;
    QString default_fallback;
  };
  const Key keys[] = {
      {"current_exhibition", [] { return current_show(); }, [](const QString& f) { return current_show(f); }, {}},
      {"current_industry", [] { return current_industry(); }, [](const QString& f) { return current_industry(f); },
       {}},
      {"view_mode", [] { return view_mode_setting(); }, [](const QString& f) { return view_mode_setting(f); },
       QStringLiteral("project")},
      {"theme", [] { return theme_setting(); }, [](const QString& f) { return theme_setting(f); },
       QStringLiteral("classic_blue")},
  };
  // Differs from each default in the table, so for view_mode it shows that the caller's fallback
  // wins over "project".
  const QString other = QStringLiteral("上海机床展");
  for (const Key& k : keys) {
    CONFIG.erase(k.key);
    EXPECT_EQ(k.plain(), k.default_fallback) << k.key << " unset";
    EXPECT_EQ(k.with(other), other) << k.key << " unset";
    // The key exists here but holds null, which is a different state from the erased key above and
    // has to end in the same fallback.
    CONFIG.set(k.key, nullptr);
    EXPECT_EQ(k.with(other), other) << k.key << " null";
    CONFIG.set(k.key, 7);
    EXPECT_EQ(k.with(other), other) << k.key << " a number";
    CONFIG.set(k.key, "");
    // Qt's == holds a null and an empty QString equal, so this tells a blank value from the
    // defaults "project" and "classic_blue" only; for the keys with an empty default the next
    // check does that work.
    EXPECT_EQ(k.plain(), QString()) << k.key << " blank";
    EXPECT_EQ(k.with(other), QString()) << k.key << " blank";
    CONFIG.set(k.key, " 越南展 ");
    EXPECT_EQ(k.plain(), QStringLiteral(" 越南展 ")) << k.key << " set";
    EXPECT_EQ(k.with(other), QStringLiteral(" 越南展 ")) << k.key << " set";
  }
}

// The stored forms tell a missing or broken value apart from a blank one.
TEST_F(WorkingContextTest, StoredFormsAreNoneUnlessText) {
  const std::pair<const char*, std::function<std::optional<QString>()>> keys[] = {
      {"current_exhibition", stored_current_show},
      {"current_industry", stored_current_industry},
      {"view_mode", stored_view_mode},
  };
  for (const auto& [key, stored] : keys) {
    CONFIG.erase(key);
    EXPECT_EQ(stored(), std::nullopt) << key << " unset";
    CONFIG.set(key, ojson::array());
    EXPECT_EQ(stored(), std::nullopt) << key << " a list";
    CONFIG.set(key, "");
    // An empty optional is unequal to any value, so a blank entry has to come back as an optional
    // that holds an empty string.
    EXPECT_EQ(stored(), QString()) << key << " blank";
    CONFIG.set(key, "industry");
    EXPECT_EQ(stored(), QStringLiteral("industry")) << key << " set";
  }
}

TEST_F(WorkingContextTest, SettersWriteTheirOwnKey) {
  set_current_show(QStringLiteral("越南机床展"));
  set_current_industry(QStringLiteral("工业/机床展"));
  set_view_mode(QStringLiteral("industry"));
  set_theme_setting(QStringLiteral("dark"));
  EXPECT_EQ(CONFIG.get("current_exhibition"), ojson("越南机床展"));
  EXPECT_EQ(CONFIG.get("current_industry"), ojson("工业/机床展"));
  EXPECT_EQ(CONFIG.get("view_mode"), ojson("industry"));
  EXPECT_EQ(CONFIG.get("theme"), ojson("dark"));
  // An empty name is stored as blank text and does not erase the key.
  set_current_show({});
  EXPECT_EQ(CONFIG.get("current_exhibition"), ojson(""));
}
