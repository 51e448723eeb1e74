// Competitor queries from the host organizer's entry among the per-company dictionaries.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "radar/competitor_queries.h"
#include "radar_fixture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

const QString kHost = QStringLiteral("测试会展");

class Competitors : public test::WorkFolderTest {
 protected:
  // In the custom edition the host is whatever host_company_name says, so the tests decide which
  // files match. Tests for the other editions set view_mode themselves.
  Competitors() {
    CONFIG.set("view_mode", "custom");
    CONFIG.set("host_company_name", kHost.toStdString());
    QDir().mkpath(COMPANY_DICTS_DIR);
  }
  // Takes raw bytes so that tests can write broken JSON, a byte-order mark or invalid UTF-8, which
  // the overload for documents could not produce.
  void file(const QString& name, const QByteArray& text) { wf.write(COMPANY_DICTS_DIR + "/" + name, text); }
  void file(const QString& name, const ojson& doc) { file(name, QByteArray::fromStdString(doc.dump())); }
  static ojson host(const ojson& industries, const char* company = "测试会展") {
    return {{"company", company}, {"industries", industries}};
  }
  static ojson brands(std::initializer_list<const char*> names) {
    ojson list = ojson::array();
    for (const char* n : names) list.push_back({{"brand", n}});
    return {{"competitors", list}};
  }
  // A result is either empty or exactly these two queries, both built on the same names joined by
  // a blank.
  static QStringList pair(const QString& names) { return {names + " 现场 买家 采购", names + " 展商名单 新品"}; }
};

TEST_F(Competitors, TheFirstTwoNamesOfTheHostsFiles) {
  using Files = std::vector<std::pair<QString, ojson>>;
  struct Case {
    Files files;
    QStringList want;
  };
  const auto one = [](const char* name, const ojson& doc) { return Files{std::make_pair(QString(name), doc)}; };
  const auto two = [](const char* n1, const ojson& d1, const char* n2, const ojson& d2) {
    return Files{std::make_pair(QString(n1), d1), std::make_pair(QString(n2), d2)};
  };
  const ojson by_alias = {{"company", "别家"}, {"alias", {"测试", "测试会展"}}, {"industries", {{"机床", brands({"A", "B"})}}}};
  // Neither alias equals the host name exactly. Names are compared without trimming, so this file
  // must not match.
  const ojson spaced_alias = {{"company", "别家"}, {"alias", {" 测试会展", "测试会展 "}}, {"industries", {{"机床", brands({"A"})}}}};
  // Collecting stops at two names, so A, B, C gives "A B". Repeats are kept, so A in two
  // industries gives "A A". A competitor without a brand still counts as an empty name, so it and
  // B join to " B". A brand outside a competitors list does not count.
  const std::vector<Case> cases = {
      {one("host.json", host({{"机床", brands({"A", "B", "C"})}})), pair("A B")},
      {one("host.json", host({{"机床", brands({"A"})}})), pair("A")},
      {one("host.json", by_alias), pair("A B")},
      {one("host.json", host({{"机床", brands({"A"})}, {"食品", brands({"B"})}})), pair("A B")},
      {one("host.json", host({{"机床", brands({"A"})}, {"食品", brands({"A"})}})), pair("A A")},
      {one("host.json", host({{"机床", {{"brand", "主品牌"}}}})), {}},
      {one("host.json", host({{"机床", {{"competitors", ojson::array({ojson::object(), {{"brand", "B"}}})}}}})), pair(" B")},
      {one("other.json", host({{"机床", brands({"A"})}}, "别家")), {}},
      {one("host.json", spaced_alias), {}},
      // Files in name order: b.json after a.json, whatever the listing says.
      {two("b.json", host({{"机床", brands({"B"})}}), "a.json", host({{"机床", brands({"A"})}})), pair("A B")},
      // A file that stops fitting keeps the names before the fault; later files still count.
      {two("a.json", host({{"机床", brands({"A"})}, {"坏", "x"}}), "b.json", host({{"机床", brands({"B"})}})), pair("A B")},
  };
  for (const Case& c : cases) {
    // Files left from the previous case would add their names to this one, so each case starts
    // with an empty folder.
    QDir(COMPANY_DICTS_DIR).removeRecursively();
    QDir().mkpath(COMPANY_DICTS_DIR);
    for (const auto& [name, doc] : c.files) file(name, doc);
    EXPECT_EQ(_get_competitor_queries(), c.want) << c.files.front().second.dump();
  }
}

TEST_F(Competitors, UnreadableAndOtherFilesAreLeftAlone) {
  const QByteArray valid = QByteArray::fromStdString(host({{"机床", brands({"B"})}}).dump());
  file("a.json", QByteArray("{not json"));
  // Apart from the byte-order mark this is a valid host file, so the mark alone makes it
  // unreadable here.
  file("b.json", QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(host({{"机床", brands({"BOM"})}}).dump()));
  file("c.json", QByteArray("{\"company\": \"\xff\"}"));
  file("d.json.bin", QByteArray::fromStdString(host({{"机床", brands({"TWIN"})}}).dump()));
  file("sub/e.json", QByteArray::fromStdString(host({{"机床", brands({"SUB"})}}).dump()));
  // Last in name order, so its name is found only if the bad files before it do not end the
  // search. Had the BOM, TWIN or SUB file been read, its name would stand beside B.
  file("z.json", valid);
  EXPECT_EQ(_get_competitor_queries(), pair("B"));
}

TEST_F(Competitors, NoHostOrNoFolderGivesNothing) {
  // The file's company is empty too, so a plain comparison with an empty host would match; no host
  // has to mean no queries.
  file("host.json", host({{"机床", brands({"A"})}}, ""));
  CONFIG.set("host_company_name", "");
  EXPECT_TRUE(_get_competitor_queries().isEmpty());  // the custom edition has no brand
  // The host is set again so that the second empty result comes from the missing folder alone.
  CONFIG.set("host_company_name", kHost.toStdString());
  QDir(COMPANY_DICTS_DIR).removeRecursively();
  EXPECT_TRUE(_get_competitor_queries().isEmpty());
}

TEST_F(Competitors, ANameThatIsNotTextReachesTheCaller) {
  // An industry of the wrong type merely ends its own file, but a brand that is a number throws
  // out of the call, so callers have to be ready for an exception.
  file("host.json", host({{"机床", {{"competitors", {{{"brand", 7}}}}}}}));
  EXPECT_THROW(_get_competitor_queries(), std::exception);
}

// The host files shipped beside the organizer schedules give both editions their queries.
TEST_F(Competitors, ShippedHostFilesOfBothEditions) {
  QString root = qEnvironmentVariable("VM_SOURCE_DIR");
  // Without the variable the root is found from this source file, two folders up from tests/radar.
  if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..");
  const QDir shipped(root + QStringLiteral("/resources/config/company_dicts"));
  ASSERT_TRUE(shipped.exists());
  for (const QString& name : shipped.entryList({QStringLiteral("*.json")}, QDir::Files)) {
    QFile in(shipped.filePath(name));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The queries are read from the work folder, so the shipped files are copied there first.
    file(name, in.readAll());
  }
  // With no configured name the edition's own brand is the host, so the same files give different
  // queries once view_mode changes.
  CONFIG.set("host_company_name", "");
  CONFIG.set("view_mode", "project");
  EXPECT_EQ(_get_competitor_queries(), pair("华东国际机床博览会 南方工业装备展"));
  CONFIG.set("view_mode", "industry");
  EXPECT_EQ(_get_competitor_queries(), pair("环球出海工业展 丝路国际展览"));
}

}  // namespace
}  // namespace vm
