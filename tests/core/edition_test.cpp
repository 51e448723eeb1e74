/*
 * Checks what is derived from the two settings view_mode and host_company_name: brand, legal name,
 * aliases, tenant id, and the host name that is written back. The fixture's mode() stores both
 * settings and the functions then read them, so a case sets them before it calls. Scrubbing
 * differs in that it covers the names of both organizers whatever the mode.
 */
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "core/edition.h"
#include "support/work_folder.h"

using namespace vm;

namespace {
class EditionTest : public vm::test::WorkFolderTest {
 protected:
  // Leaving out host stores an empty name, which clears one set by an earlier row; otherwise
  // host_company() would return that name instead of the brand.
  void mode(const char* m, const char* host = "") {
    CONFIG.set("view_mode", m);
    CONFIG.set("host_company_name", host);
  }
};
}  // namespace

TEST_F(EditionTest, ResultsByEdition) {
  struct Case {
    const char* mode;
    const char* brand;
    const char* legal;
    QStringList aliases;
    const char* tenant;
  };
  // The mode is matched without regard to case or surrounding space, including the wide space
  // U+3000, but as a whole word: "projects" gives empty names and the tenant "custom".
  const Case cases[] = {
      {"project", "青柯集团", "江城栖禾会展有限公司", {"江城栖禾会展有限公司", "青柯集团", "青柯"}, "qingke"},
      {" Project ", "青柯集团", "江城栖禾会展有限公司", {"江城栖禾会展有限公司", "青柯集团", "青柯"}, "qingke"},
      {"\u3000INDUSTRY", "岚途汇展", "江南岚途商务会展股份有限公司",
       {"江南岚途商务会展股份有限公司", "岚途汇展", "岚途", "Lantour"}, "lantour"},
      {"projects", "", "", {}, "custom"},
      {"", "", "", {}, "custom"},
  };
  for (const Case& c : cases) {
    mode(c.mode);
    EXPECT_EQ(mode_host_company(), QString::fromUtf8(c.brand)) << c.mode;
    EXPECT_EQ(host_company(), QString::fromUtf8(c.brand)) << c.mode;
    EXPECT_EQ(host_company_legal(), QString::fromUtf8(c.legal)) << c.mode;
    EXPECT_EQ(host_company_aliases(), c.aliases) << c.mode;
    EXPECT_EQ(current_tenant_id(), QString::fromUtf8(c.tenant)) << c.mode;
  }
}

TEST_F(EditionTest, ExplicitModeAndUserName) {
  mode("project", "  我的会展公司 ");
  // An explicit null string is a mode that matches nothing; only leaving the argument out reads
  // the setting.
  EXPECT_EQ(_mode_meta(QString()).brand, QString());
  EXPECT_EQ(_mode_meta().brand, QStringLiteral("青柯集团"));
  EXPECT_EQ(mode_host_company(QStringLiteral("industry")), QStringLiteral("岚途汇展"));
  // The user's name is trimmed and replaces the brand, while the legal name still follows the
  // mode.
  EXPECT_EQ(host_company(), QStringLiteral("我的会展公司"));
  EXPECT_EQ(host_company_legal(), QStringLiteral("江城栖禾会展有限公司"));
  CONFIG.erase("view_mode");
  EXPECT_EQ(current_tenant_id(), QStringLiteral("custom"));
}

TEST_F(EditionTest, ScrubReplacesEveryNameOfBothOrganizers) {
  mode("industry");
  struct Case { QString in, out; };
  // Long names have to go before the short ones they contain: replacing 青柯 first would leave 集团
  // behind from 青柯集团. Matches inside a longer word count too, as "SuperLantourX" shows.
  const Case cases[] = {
      {QStringLiteral("岚途汇展和LANTOUR、lantour、LanTour"), QStringLiteral("主办方和主办方、主办方、主办方")},
      {QStringLiteral("江南岚途商务会展股份有限公司的青柯集团"), QStringLiteral("主办方的主办方")},
      {QStringLiteral("青柯和江城栖禾会展有限公司"), QStringLiteral("主办方和主办方")},
      {QStringLiteral("SuperLantourX"), QStringLiteral("Super主办方X")},
      {QStringLiteral("我的会展公司"), QStringLiteral("我的会展公司")},
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub_brand_words(c.in), c.out) << c.in.toStdString();
}

TEST_F(EditionTest, ApplyModeHostCompany) {
  struct Case {
    const char* mode;
    const char* stored;
    std::optional<QString> arg;
    const char* result;
    const char* after;
  };
  // The other edition's brand is replaced, but an alias of the current edition or a name of the
  // user's own stays. An unknown mode returns an empty name and leaves the stored one alone; an
  // explicit argument outranks the setting.
  const Case cases[] = {
      {"project", "", std::nullopt, "青柯集团", "青柯集团"},
      {"project", "岚途汇展", std::nullopt, "青柯集团", "青柯集团"},
      {"project", "青柯", std::nullopt, "青柯", "青柯"},
      {"project", "我的公司", std::nullopt, "我的公司", "我的公司"},
      {"other", "岚途汇展", std::nullopt, "", "岚途汇展"},
      {"project", "", QStringLiteral("industry"), "岚途汇展", "岚途汇展"},
  };
  for (const Case& c : cases) {
    mode(c.mode, c.stored);
    EXPECT_EQ(apply_mode_host_company(c.arg), QString::fromUtf8(c.result)) << c.mode << c.stored;
    EXPECT_EQ(CONFIG.get_string("host_company_name"), QString::fromUtf8(c.after)) << c.mode << c.stored;
  }
}
