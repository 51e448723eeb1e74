// The plan of an upload: size texts, content fingerprints, predicted kinds, actions, and
// the checks that refuse internal papers and rosters.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ammo/upload_plan.h"
#include "support/document_fixtures.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Runs the upload planner on real files in a work folder, from its small parts up to the full
// check. Sizes, fingerprints and predicted kinds are tested on their own, then build_upload_plan
// turns paths and existing materials into rows with an action, and last run_upload_checks sets
// refused files apart and plans the rest. The tests pass relative paths, which resolve inside the
// work folder, so a file has to be written before the call that reads it. The order of the paths
// matters, because an earlier row can make a later one a duplicate.
class UploadPlanTest : public test::WorkFolderTest {
 protected:
  // A sparse file of `size` bytes whose last byte is `last`.
  static void sparse(const QString& path, qint64 size, char last) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The resize leaves zeros up to the end, so two files of one size made here differ in their
    // last byte at most. The size must be at least 1 for the seek to land inside the file.
    ASSERT_TRUE(f.resize(size));
    ASSERT_TRUE(f.seek(size - 1));
    ASSERT_EQ(f.write(&last, 1), 1);
  }
};

TEST_F(UploadPlanTest, SizeTexts) {
  const struct {
    qint64 size;
    const char* text;
  } cases[] = {{0, "1 KB"},          {1023, "1 KB"},       {2048, "2 KB"},       {1048575, "1023 KB"},
               {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {1310720, "1.2 MB"}, {1835008, "1.8 MB"},
               {-1, "未知"}};
  // Below 1 MB the text is whole KB rounded down, but at least 1: 1048575 / 1024 is 1023.99 and
  // gives 1023. From 1048576 on it has one decimal, and exact halves go to the even digit: 1310720
  // is 1.25 MB and gives 1.2, 1835008 is 1.75 MB and gives 1.8.
  for (const auto& c : cases) EXPECT_EQ(upload_size_text(c.size), QString::fromUtf8(c.text)) << c.size;
}

TEST_F(UploadPlanTest, FingerprintsOfContentAndSize) {
  wf.write(QStringLiteral("abc.txt"), "abc");
  wf.write(QStringLiteral("empty.txt"), "");
  EXPECT_EQ(_file_fingerprint(QStringLiteral("abc.txt")), "8a8b3aea9e3ca257a31cf91db6d6ba12");
  EXPECT_EQ(_file_fingerprint(QStringLiteral("empty.txt")), "cfcd208495d565ef66e7dff9f98764da");
  // Without content to read, as for a missing file or a folder, the fingerprint falls back to the
  // path, so two such entries with different paths do not match each other.
  EXPECT_EQ(_file_fingerprint(QStringLiteral("gone.txt")), "path|gone.txt");
  EXPECT_EQ(_file_fingerprint(QStringLiteral(".")), "path|.");
  // The flag is set before the call, so even a readable file gets the path form instead of a
  // content fingerprint.
  std::atomic<bool> stop{true};
  EXPECT_EQ(_file_fingerprint(QStringLiteral("abc.txt"), &stop), "path|abc.txt");
}

// Two large files of one size and one head that differ further on are different content.
TEST_F(UploadPlanTest, LargeFilesThatDifferAfterTheirHeadAreNoDuplicates) {
  // Just over 100 MiB: 104857600 + 4096 bytes. A fingerprint made from the size and the first part
  // alone would be equal for a.pdf and b.pdf, and the second upload would be skipped as a
  // duplicate.
  const qint64 size = (qint64(100) << 20) + 4096;
  sparse(QStringLiteral("a.pdf"), size, 'a');
  sparse(QStringLiteral("b.pdf"), size, 'b');
  sparse(QStringLiteral("c.pdf"), size, 'a');
  EXPECT_NE(_file_fingerprint(QStringLiteral("a.pdf")), _file_fingerprint(QStringLiteral("b.pdf")));
  EXPECT_EQ(_file_fingerprint(QStringLiteral("a.pdf")), _file_fingerprint(QStringLiteral("c.pdf")));
  const UploadPlan plan = build_upload_plan({QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}, {});
  ASSERT_EQ(plan.size(), 2);
  EXPECT_EQ(plan[1].action, "拆弹药");
}

TEST_F(UploadPlanTest, PredictedKinds) {
  test::write_workbook(QStringLiteral("booth.xlsx"),
                       {{QStringLiteral("S"), {{QStringLiteral("电话"), QStringLiteral("展位")}}}});
  // The price word stands in the seventh row, after five empty ones, and the kind still comes out
  // as a plain 表格.
  test::write_workbook(QStringLiteral("plain.xlsx"), {{QStringLiteral("S"),
                                                        {{QStringLiteral("a")}, {}, {}, {}, {}, {}, {QStringLiteral("价格")}}}});
  test::write_workbook(QStringLiteral("intent.xlsx"), {{QStringLiteral("S"), {{QStringLiteral("意向")}}}});
  const struct {
    const char* path;
    const char* kind;
  } cases[] = {
      {"展位图.xlsx", "展位图"},        {"x/平面图.pdf", "展位图"},    {"booth.xlsx", "展位/价格表"},
      {"plain.xlsx", "表格"},           {"missing.xlsx", "表格"},      {"公司名录.xls", "公司名单"},
      {"报价补贴.PDF", "价格表/PDF"},   {"政策.pdf", "补贴政策/PDF"},  {"观众.pdf", "买家名单/PDF"},
      {"手册.pdf", "PDF文档"},          {"a.JPG", "图片/截图"},        {"a.webp", "图片/截图"},
      {"a.docx", "Word文档"},           {"a.md", "文本"},              {"a.doc", "文件"},
      {"a.csv", "文件"},                {"a.pptx", "文件"},            {"noext", "文件"},
      {"规格.xlsm", "价格表"},          {"补贴.xlsx", "补贴政策"},     {"联系人.xlsx", "买家/观众名单"},
  };
  // A telling word in the name decides the kind even when no such file exists, as for 规格.xlsm.
  // booth.xlsx has no such word, so its kind comes from its header cells. Extensions match in
  // either case, and one without a kind of its own, such as .csv, ends as 文件.
  for (const auto& c : cases) EXPECT_EQ(_preview_file_kind(QString::fromUtf8(c.path)), QString::fromUtf8(c.kind)) << c.path;
  EXPECT_EQ(_excel_preview_text(QStringLiteral("booth.xlsx")), "电话 展位");
  EXPECT_EQ(_excel_preview_text(QStringLiteral("missing.xlsx")), "");
  // The name holds no buyer word; the cell 意向 alone makes this a buyer file.
  EXPECT_TRUE(_looks_like_buyer_file(QStringLiteral("intent.xlsx")));
}

TEST_F(UploadPlanTest, Actions) {
  wf.write(QStringLiteral("old/a.pdf"), "A");
  wf.write(QStringLiteral("old/empty.txt"), "");
  wf.write(QStringLiteral("new/a.pdf"), "A");         // same title as a material
  wf.write(QStringLiteral("new/copy.pdf"), "A");      // a material's content
  wf.write(QStringLiteral("new/x1.txt"), "X");
  wf.write(QStringLiteral("new/x2.txt"), "X");        // same as the one before
  wf.write(QStringLiteral("new/e.txt"), "");          // an existing material's file is empty too
  wf.write(QStringLiteral("other/x1.txt"), "Y");      // same new name, other content
  // The third material's file is not on disk and the fourth has no path, so neither offers content
  // to compare. The title of the fourth still counts.
  const QList<SourceEntry> materials = {{QStringLiteral("src-1"), QStringLiteral("a.pdf"), QStringLiteral("old/a.pdf"), {}, {}},
                                        {QStringLiteral("src-2"), QStringLiteral("empty.txt"), QStringLiteral("old/empty.txt"), {}, {}},
                                        {QStringLiteral("src-3"), QStringLiteral("gone.pdf"), QStringLiteral("old/gone.pdf"), {}, {}},
                                        {QStringLiteral("src-4"), QStringLiteral("nofile.pdf"), QString(), {}, {}}};
  const QStringList paths = {"new/a.pdf", "new/copy.pdf", "new/x1.txt", "new/x2.txt",
                             "new/e.txt", "other/x1.txt", "new/missing.xlsx", "new/nofile.pdf"};
  // Has to exist before the plan is built, or its row would say that the file is missing instead
  // of being matched by title.
  wf.write(QStringLiteral("new/nofile.pdf"), "N");
  const UploadPlan plan = build_upload_plan(paths, materials);
  // The title is weighed before the content: new/a.pdf matches the first material in both and is
  // an overwrite, while new/copy.pdf matches in content only and is skipped.
  const QStringList actions = {"覆盖旧素材", "重复，跳过", "拆弹药", "本次重复，跳过",
                               "重复，跳过", "拆弹药", "文件不存在，跳过", "覆盖旧素材"};
  ASSERT_EQ(plan.size(), paths.size());
  for (qsizetype i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].path, paths[i]);
    EXPECT_EQ(plan[i].action, actions[i]) << paths[i].toStdString();
    EXPECT_EQ(plan[i].skipped(), actions[i].endsWith("跳过"));
  }
  // A missing file keeps its row, with the kind taken from its name and an unknown size, so rows
  // and paths stay aligned by index.
  EXPECT_EQ(plan[6], (UploadPlanRow{"new/missing.xlsx", "missing.xlsx", "表格", "未知", "文件不存在，跳过"}));
  EXPECT_EQ(plan[2].name, "x1.txt");
  EXPECT_EQ(plan[2].size, "1 KB");

  // An overwrite adds no fingerprint: a later file of the same content is new.
  const UploadPlan p2 = build_upload_plan({"new/a.pdf", "new/copy.pdf"}, {{{}, "a.pdf", {}, {}, {}}});
  // The material has no file here, so only the content of new/a.pdf could have made the second
  // path a duplicate.
  EXPECT_EQ(p2[1].action, "拆弹药");
}

TEST_F(UploadPlanTest, InternalNamesAndRosters) {
  const struct {
    const char* path;
    bool internal;
  } names[] = {{"内部底价表.pdf", true}, {"合同/产品册.pdf", false}, {"成本说明.docx", false},
               {"x\\成本表.pdf", true},  {"返点.xlsx", true},        {"产品介绍.pdf", false}};
  // The folder does not count: 合同/产品册.pdf is judged by 产品册.pdf. The word 成本 is not enough by
  // itself, since 成本表 is internal and 成本说明 is not.
  for (const auto& c : names) EXPECT_EQ(upload_name_is_internal(QString::fromUtf8(c.path)), c.internal) << c.path;

  const auto roster = [](const QString& path, const QString& first_header) {
    test::FixtureSheet s{QStringLiteral("S"), {{first_header, QStringLiteral("展位号")}}};
    // Thirty different companies with their own booth numbers make the sheet look like a real
    // exhibitor list, so the outcome turns on the file name and the first header.
    for (int i = 0; i < 30; ++i)
      s.rows.push_back({QStringLiteral("深圳市第%1号精密机械有限公司").arg(i), QStringLiteral("A%1").arg(i)});
    test::write_workbook(path, {s});
  };
  roster(QStringLiteral("参展企业.xlsx"), QStringLiteral("采购"));  // exhibitor word in the name wins
  roster(QStringLiteral("采购商名单.xlsx"), QStringLiteral("公司名称"));
  roster(QStringLiteral("名单.XLSX"), QStringLiteral("公司名称"));
  roster(QStringLiteral("名单.xlsm"), QStringLiteral("公司名称"));
  wf.write(QStringLiteral("broken.xlsx"), "not a workbook");
  wf.write(QStringLiteral("a.pdf"), "A");
  const UploadChecks c = run_upload_checks({"参展企业.xlsx", "采购商名单.xlsx", "名单.XLSX", "名单.xlsm", "broken.xlsx", "a.pdf"}, {});
  // The buyer word in 采购商名单.xlsx lets it pass in spite of its exhibitor header. The same sheet is
  // refused as .XLSX but passes as .xlsm, and a workbook that cannot be read passes too.
  EXPECT_EQ(c.passing, (QStringList{"采购商名单.xlsx", "名单.xlsm", "broken.xlsx", "a.pdf"}));
  ASSERT_EQ(c.refused.size(), 2);
  EXPECT_EQ(c.refused[0].name, "参展企业.xlsx");
  EXPECT_TRUE(c.refused[0].verdict.is_roster);
  EXPECT_FALSE(c.refused[0].verdict.kind.isEmpty());
  // The plan covers the four passing files in their given order, so index 3 is a.pdf.
  ASSERT_EQ(c.plan.size(), 4);
  EXPECT_EQ(c.plan[3].path, "a.pdf");
}

}  // namespace
}  // namespace vm
