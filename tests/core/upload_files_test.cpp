/*
 * Checks which upload files may be deleted and how uploads are recognised in text. The fixture
 * tests lay out real files, call _discard_files or remove_upload_file and then look at what is
 * left, above all that nothing outside data/uploads is touched. The UploadReferences tests need no
 * files: they cover finding upload paths in a message and reducing different spellings of a path
 * to one name.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/upload_files.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::LogCapture;

namespace {

class UploadFilesTest : public vm::test::WorkFolderTest {
 protected:
  // Takes a path relative to the work folder.
  bool exists(const QString& rel) const { return QFileInfo::exists(wf.work() + "/" + rel); }
};

}  // namespace

TEST_F(UploadFilesTest, DiscardRemovesImagesAndTheirSlicesInsideUploadsOnly) {
  for (const char* f : {"data/uploads/a.png", "data/uploads/a_slice_0.png", "data/uploads/a_slice_1.png",
                        "data/uploads/a_slice_2.png", "data/uploads/a_slice_12.png", "data/uploads/a_thumb.png",
                        "data/uploads/gone_slice_3.jpg", "data/uploads/Up.png", "data/other/b.png",
                        "data/other/b_slice_0.png"}) {
    wf.write(f, "x");
  }
  // The link lies inside uploads but its target does not, so a check of the path text alone would
  // let it through.
  ASSERT_TRUE(QFile::link(wf.work() + "/data/other/b.png", wf.work() + "/data/uploads/link.png"));
  LogCapture log;
  const int n = _discard_files({"", "data/uploads/a.png", wf.work() + "/data/uploads/a.png",  // given twice
                                "data/uploads/gone.jpg",          // image gone, its slice still removed
                                "data/uploads/../other/b.png",    // climbs out
                                wf.work() + "/data/other/b.png",  // absolute path elsewhere
                                "data/uploads/link.png",          // a link pointing out
                                "data/UPLOADS/Up.png",            // names compare by case
                                "data/uploads/a%20.png"});
  // a.png and its slices 0, 1 and 2 make four, the slice of the missing gone.jpg makes five.
  // Naming a.png a second time adds nothing.
  EXPECT_EQ(n, 5);
  for (const char* gone : {"data/uploads/a.png", "data/uploads/a_slice_0.png", "data/uploads/a_slice_1.png",
                           "data/uploads/a_slice_2.png", "data/uploads/gone_slice_3.jpg"}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  // a_slice_12.png stays although a_slice_2.png goes, so the match does not reach slice numbers of
  // two digits. The thumbnail is no slice and stays too.
  for (const char* kept : {"data/uploads/a_slice_12.png", "data/uploads/a_thumb.png", "data/uploads/Up.png",
                           "data/other/b.png", "data/other/b_slice_0.png"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  // The logged number is the returned one, so slices are counted as images.
  EXPECT_TRUE(log.contains(QStringLiteral("[图片清理] 已删除 5 张未入库的图片")));
}

TEST_F(UploadFilesTest, NothingToDiscardLogsNothing) {
  LogCapture log;
  EXPECT_EQ(_discard_files({}), 0);
  EXPECT_EQ(_discard_files({"data/uploads/none.png"}), 0);
  EXPECT_FALSE(log.contains(QStringLiteral("[图片清理]")));
}

TEST_F(UploadFilesTest, RemoveUploadFileKeepsToTheFolder) {
  wf.write("data/uploads/x.pdf", "x");
  wf.write("data/x.pdf", "x");
  // The text begins with the uploads folder but resolves to data/x.pdf, so comparing prefixes
  // would not be enough. The folder itself does not count as a file in it.
  EXPECT_FALSE(remove_upload_file("data/uploads/../x.pdf"));
  EXPECT_FALSE(remove_upload_file("data/uploads"));
  EXPECT_TRUE(is_inside_uploads("data/uploads/x.pdf"));
  EXPECT_TRUE(remove_upload_file("data/uploads/x.pdf"));
  EXPECT_FALSE(exists("data/uploads/x.pdf"));
  EXPECT_TRUE(exists("data/x.pdf"));
}

TEST(UploadReferences, EveryFormAMessageOrCardNamesAnUploadBy) {
  // In a file link the percent codes are decoded: %20 becomes a space and %22 a quote, which must
  // not end the path early.
  const QString link = QStringLiteral("<a href=\"file:///home/u/W/data/uploads/%E6%8A%A5%20%22x%22.pdf\">📕 报</a>");
  // Inside an IMAGE tag a path may hold spaces; in running text it ends before a space, a quote, a
  // bracket or punctuation. Paths come back in the order and spelling of the text, backslashes
  // included.
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"纯文字，没有路径", {}},
      {"[IMAGE]data/uploads/a.png[/IMAGE]", {"data/uploads/a.png"}},
      {"[IMAGE]/home/John Smith/W/data/uploads/b c.png[/IMAGE]", {"/home/John Smith/W/data/uploads/b c.png"}},
      {link, {"/home/u/W/data/uploads/报 \"x\".pdf"}},
      {"截图 data\\uploads\\c.jpg 已收到", {"data\\uploads\\c.jpg"}},
      {"截图：data/uploads/d.png。", {"data/uploads/d.png"}},
      {"见C:\\Users\\王\\AppData\\Roaming\\VelMoran\\data\\uploads\\e.PNG", {"C:\\Users\\王\\AppData\\Roaming\\VelMoran\\data\\uploads\\e.PNG"}},
      {"(D:/W/Data/Uploads/f.webp)", {"D:/W/Data/Uploads/f.webp"}},
      {"路径 /home/u/W/data/uploads/g.bmp, 和 '/tmp/uploads/h.png'", {"/home/u/W/data/uploads/g.bmp", "/tmp/uploads/h.png"}},
      {"uploads/ 后面没有名字", {}},
      {"<img src=\"data/uploads/i.png\">", {"data/uploads/i.png"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(upload_references(text), want) << text.toStdString();
}

TEST(UploadReferences, OneNameForEverySpellingOfAnUpload) {
  // The name is what follows the last uploads folder, found in either case, with backslashes
  // turned into slashes: /x/uploads/old/uploads/b.png gives b.png. Without such a folder, or with
  // nothing after it, the name is empty.
  const std::vector<std::pair<QString, QString>> cases = {
      {"data/uploads/a.png", "a.png"},
      {"data\\uploads\\a.png", "a.png"},
      {"C:\\W\\data\\uploads\\a.png", "a.png"},
      {"/home/u/W/data/Uploads/a.png", "a.png"},
      {"/x/uploads/old/uploads/b.png", "b.png"},
      {"data/uploads/sub\\c.png", "sub/c.png"},
      {"a.png", ""},
      {"data/uploads", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(upload_name_of(path), want) << path.toStdString();
}
