// Lead files: the name rule, the lead text, the merge that keeps other keys in order,
// the private file modes and two writers of one file.
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

#include <sys/stat.h>

#include "cards/lead_files.h"
#include "search_workers_fixture.h"

namespace vm::test {
namespace {

using ojson = nlohmann::ordered_json;

class LeadFilesTest : public WorkFolderTest {
 protected:
  // Writes the bytes directly, past the saving code, so a test can plant damaged or foreign
  // content.
  void put(const QString& full_name, const QByteArray& bytes) { wf.write(lead_file_path(full_name), bytes); }
  QByteArray raw(const QString& full_name) const { return wf.read(lead_file_path(full_name)); }
  // Parsing throws on invalid JSON and so fails the test. The ordered type keeps the keys as they
  // stand in the file, which lets dump() be compared with a literal.
  ojson json(const QString& full_name) const {
    const QByteArray b = raw(full_name);
    return ojson::parse(b.constData(), b.constData() + b.size());
  }
  // The mask drops the file type bits. A path that can't be examined gives 0, which matches none
  // of the expected modes.
  static unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
  }
  LogCapture log;
};

TEST_F(LeadFilesTest, NameRuleKeepsEveryFileInTheFolder) {
  const struct {
    QString full_name, file;
  } cases[] = {
      {U("A/B:C有限公司"), U("A_B_C有限公司.json")},
      {U(" 甲有限公司 "), U(" 甲有限公司 .json")},
      {U("../x有限公司"), U(".._x有限公司.json")},
      {U("\\/:*?\"<>|"), U("_________.json")},
  };
  for (const auto& c : cases) EXPECT_EQ(lead_file_path(c.full_name), LEAD_FILES_DIR + U("/") + c.file);

  _save_company_dict(U("../x有限公司"), U("x"));
  EXPECT_TRUE(QFileInfo::exists(LEAD_FILES_DIR + U("/.._x有限公司.json")));
  EXPECT_FALSE(QFileInfo::exists(U("config/company_dicts/x有限公司.json")));
}

// The lines come in a fixed order, not the file's: role stands first in the fourth case and is
// printed last. Null, 0, false, "", [] and {} count as empty. An alias list is joined with 、 while
// a product list is printed as JSON. Wrong shapes, a number among the aliases and invalid UTF-8
// are misses that log one line; a merely thin file is a miss without a log line.
TEST_F(LeadFilesTest, ReadGivesOneLinePerNonEmptyKey) {
  const struct {
    QByteArray file;
    bool hit;
    QString text;  // after the header line
    bool damaged = false;
  } cases[] = {
      {R"({"company":"X有限公司","phone":"1","alias":["X","XX"]})", true,
       U("\n公司全称：X有限公司\n联系电话：1\n别名/简称：X、XX")},
      // The names a card run records itself are no evidence: a miss, quietly.
      {R"({"company":"X有限公司","phone":"","alias":["X","XX"]})", false, {}},
      {"{}", false, QString()},
      {R"({"role":"代理","legal_person":"张三","industries":{"a":1},"phone":null,"address":0,"registration":false,
          "product_line":[],"product_subline":{},"business_type":"终端"})",
       true, U("\n法定代表人/对接人：张三\n身份判定：终端\n关注点/代理：代理")},
      {R"({"phone":13800000000,"product_line":["车床","铣床"],"alias":"甲"})", true,
       U("\n联系电话：13800000000\n产品线：[\"车床\",\"铣床\"]\n别名/简称：甲")},
      {R"(["X有限公司"])", false, {}, true},
      {"{not json", false, {}, true},
      {R"({"company":"X","alias":["X",3]})", false, {}, true},
      {"{\"company\":\"\xff\xfe\"}", false, {}, true},
  };
  for (const auto& c : cases) {
    // Cleared for each case, since the count below must cover one read alone.
    log.clear();
    put(U("X有限公司"), c.file);
    const auto [hit, text] = _try_local_leads(U("X有限公司"));
    EXPECT_EQ(hit, c.hit) << c.file.toStdString();
    EXPECT_EQ(text, c.hit ? U("【系统极速读取：本地企业资产库】") + c.text : QString()) << c.file.toStdString();
    EXPECT_EQ(log.count(U("[本地资产库读取失败] ")), c.damaged ? 1 : 0) << c.file.toStdString();
  }
  log.clear();
  EXPECT_EQ(_try_local_leads(U("没有文件的公司")), std::make_pair(false, QString()));
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(LeadFilesTest, SaveCreatesAndExtendsThePrivateFile) {
  // A name of three characters creates the folder but no file; the four characters used next are
  // enough.
  _save_company_dict(U("甲乙丙"), U("甲"));
  EXPECT_TRUE(QFileInfo(LEAD_FILES_DIR).isDir());
  EXPECT_TRUE(QDir(LEAD_FILES_DIR).isEmpty());

  _save_company_dict(U("甲乙丙丁"), QString());
  EXPECT_EQ(json(U("甲乙丙丁")).dump(), R"({"company":"甲乙丙丁","alias":[],"industries":{}})");
  EXPECT_TRUE(raw(U("甲乙丙丁")).contains("{\n  \"company\": \"甲乙丙丁\",\n  \"alias\": [],"));
  EXPECT_EQ(mode_of(LEAD_FILES_DIR), 0700u);
  EXPECT_EQ(mode_of(lead_file_path(U("甲乙丙丁"))), 0600u);
  EXPECT_TRUE(log.contains(U("[自我进化] 已自动沉淀本地资产库：") + lead_file_path(U("甲乙丙丁"))));

  // Repeating an alias stores it once, and the full name itself is accepted as an alias.
  _save_company_dict(U("华锐精密机械有限公司"), U("华锐"));
  _save_company_dict(U("华锐精密机械有限公司"), U("华锐"));
  _save_company_dict(U("华锐精密机械有限公司"), U("华锐精密机械有限公司"));
  EXPECT_EQ(json(U("华锐精密机械有限公司"))["alias"].dump(), R"(["华锐","华锐精密机械有限公司"])");
  EXPECT_FALSE(QFileInfo::exists(lead_file_path(U("华锐精密机械有限公司")) + U(".tmp")));

  _save_company_dict(U("华锐精密机械厂有限公司"), U("华锐"));  // 11 characters and a 2-character alias
  // The file the card run writes is its name dictionary, never evidence that a later run
  // would have to refuse as too thin and write again.
  EXPECT_EQ(_try_local_leads(U("华锐精密机械厂有限公司")), std::make_pair(false, QString()));
}

TEST_F(LeadFilesTest, SaveKeepsWhatOtherWritersStored) {
  // Covers what a merge could disturb: nested keys out of alphabetical order, industries as a
  // list, a number among the aliases and an unknown key holding null. The company is overwritten
  // and the new alias goes to the end.
  const QByteArray snapshot = R"({"profile":{"b":1,"a":2},"company":"旧","industries":["机床"],"alias":["旧",7],"zeta":null})";
  put(U("丁戊己庚有限公司"), snapshot);
  _save_company_dict(U("丁戊己庚有限公司"), U("丁戊"));
  EXPECT_EQ(json(U("丁戊己庚有限公司")).dump(),
            R"({"profile":{"b":1,"a":2},"company":"丁戊己庚有限公司","industries":["机床"],"alias":["旧",7,"丁戊"],"zeta":null})");

  // A big snapshot goes through whole.
  ojson big = ojson::object();
  big["chat_history"] = std::string(5 * 1024 * 1024, 'x');
  put(U("大文件有限公司"), QByteArray::fromStdString(big.dump()));
  _save_company_dict(U("大文件有限公司"), U("大"));
  EXPECT_EQ(json(U("大文件有限公司"))["chat_history"].get_ref<const std::string&>().size(), 5u * 1024 * 1024);

  // Text that doesn't parse is replaced by a fresh file.
  put(U("坏文件有限公司"), "{oops");
  _save_company_dict(U("坏文件有限公司"), U("坏"));
  EXPECT_EQ(json(U("坏文件有限公司")).dump(), R"({"company":"坏文件有限公司","alias":["坏"],"industries":{}})");

  // Valid JSON of the wrong shape is refused instead: the file keeps its bytes and one failure is
  // logged.
  for (const QByteArray& refused : {QByteArray(R"(["a"])"), QByteArray(R"({"alias":"甲"})")}) {
    log.clear();
    put(U("列表有限公司"), refused);
    _save_company_dict(U("列表有限公司"), U("列"));
    EXPECT_EQ(raw(U("列表有限公司")), refused);
    EXPECT_EQ(log.count(U("[字典沉淀失败] ")), 1);
  }
}

// The prefixes make the 2 * 25 aliases distinct, so exactly 50 must remain. If one writer could
// read the file between the other's read and write, an alias would be lost and the count would
// fall short.
TEST_F(LeadFilesTest, TwoWritersOfOneFileKeepBothAliases) {
  const QString name = U("并发写入有限公司");
  auto writer = [&](const QString& prefix) {
    for (int i = 0; i < 25; ++i) _save_company_dict(name, prefix + QString::number(i));
  };
  std::thread a(writer, U("甲")), b(writer, U("乙"));
  a.join();
  b.join();
  EXPECT_EQ(json(name)["alias"].size(), 50u);
  EXPECT_FALSE(log.contains(U("[原子替换失败]")));
  EXPECT_FALSE(log.contains(U("[临时文件写入失败]")));
}

}  // namespace
}  // namespace vm::test
