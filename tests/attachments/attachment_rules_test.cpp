// The rules of attached files: sizes, stored names, the decision extension, text
// documents and the layout of a file message.
#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

#include "core/upload_files.h"
#include "attachments/attachment_rules.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Pins down the pure rules for attached files with tables of input and expected output: size
// texts, the extension that decides the kind, the stored name, the decoding of text files and the
// message that links the stored copy. The naming rule gets the time and a check for taken names as
// arguments, so its results are fixed. Tests that touch the disk run in a work folder and use
// relative paths.
TEST(AttachmentRules, SizeText) {
  // Halves are rounded to the even digit: 1280 is 1.25 KB and gives 1.2, 1792 is 1.75 KB and gives
  // 1.8. The unit is chosen before rounding, so 1048575 stays in KB and reads 1024.0 KB. MB is the
  // largest unit, so 1073741824 gives 1024.0 MB.
  const std::vector<std::pair<qint64, QString>> cases = {
      {0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},     {1280, "1.2 KB"},
      {1536, "1.5 KB"},     {1792, "1.8 KB"},          {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
      {52428800, "50.0 MB"}, {1073741824, "1024.0 MB"},
  };
  for (const auto& [b, want] : cases) EXPECT_EQ(format_size(b), want) << b;
}

TEST(AttachmentRules, DecisionExtensionAndKinds) {
  // The extension is what follows the last dot of the whole path, in lower case, not of the file
  // name. A dot in a folder therefore gives 备份/readme for README, which matches no kind. Note that
  // xls is a document while doc is not.
  const std::vector<std::tuple<QString, QString, bool, bool>> cases = {
      {"/home/u/SCAN.JPG", "jpg", true, false},
      {"/home/u/报价单.PDF", "pdf", false, true},
      {"/home/u/a.doc", "doc", false, false},
      {"/home/u/项目.备份/README", "备份/readme", false, false},
      {"/home/u/noext", "", false, false},
      {"/home/u/book.XLS", "xls", false, true},
  };
  for (const auto& [path, ext, image, document] : cases) {
    EXPECT_EQ(decision_extension(path), ext) << path.toStdString();
    EXPECT_EQ(is_image_extension(ext), image) << path.toStdString();
    EXPECT_EQ(is_document_extension(ext), document) << path.toStdString();
  }
}

TEST(AttachmentRules, StoredNamesAreSafeStampedAndFree) {
  const QDateTime now(QDate(2025, 3, 14), QTime(9, 30, 5));
  const auto none = [](const QString&) { return false; };
  // The stamp goes before the last dot only: a.tar.gz keeps a.tar in front, and .hidden has an
  // empty name in front. Each unwanted character becomes one underscore, so <b>"q" turns into
  // _b__q_ before the stamp. Backslashes separate folders as slashes do.
  const std::vector<std::pair<QString, QString>> cases = {
      {"/x/报价单.PDF", "报价单_20250314_093005.PDF"},
      {"/x/noext", "noext_20250314_093005"},
      {"/x/.hidden", "_20250314_093005.hidden"},
      {"/x/a.tar.gz", "a.tar_20250314_093005.gz"},
      {"/x/<b>\"q\".txt", "_b__q__20250314_093005.txt"},
      {"/x/line\nbreak.pdf", "line_break_20250314_093005.pdf"},
      {"C:\\Users\\u\\win.docx", "win_20250314_093005.docx"},
      {"/x/../../etc/passwd", "passwd_20250314_093005"},
  };
  for (const auto& [picked, want] : cases) {
    const QString name = stored_upload_name(picked, now, none);
    EXPECT_EQ(name, want) << picked.toStdString();
    EXPECT_FALSE(name.contains('/') || name.contains('\\') || name.contains('\n')) << name.toStdString();
  }
  // Taken names get a counter after the stamp.
  const QStringList taken = {"a_20250314_093005.png", "a_20250314_093005_1.png"};
  // The plain stamped name and the one with _1 are both taken, so the counter goes on to 2.
  EXPECT_EQ(stored_upload_name("/x/a.png", now, [&](const QString& n) { return taken.contains(n); }),
            "a_20250314_093005_2.png");
  // A name of 255 bytes keeps its extension and fits a file name.
  const QString long_name = QString(83, QChar(0x62A5)) + ".pdf";  // 249 + 4 bytes
  // The picked name has 253 bytes and the stamp adds 16, which makes 269. The front part must be
  // shortened, while stamp and extension stay whole.
  const QString stored = stored_upload_name("/x/" + long_name, now, none);
  EXPECT_LE(stored.toUtf8().size(), 255);
  EXPECT_TRUE(stored.endsWith("_20250314_093005.pdf")) << stored.toStdString();
}

class TextDocuments : public test::WorkFolderTest {};

TEST_F(TextDocuments, Utf8WithLineEndsMadeOneBomKeptInvalidBytesDropped) {
  // Invalid bytes vanish without a replacement character. In the GBK row the last byte looks like
  // the start of a two-byte sequence, but the space after it is kept, which leaves two spaces in a
  // row.
  const std::vector<std::pair<QByteArray, QString>> cases = {
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"\xEF\xBB\xBF" "开头", QString(QChar(0xFEFF)) + "开头"},
      {"", ""},
      {"GBK \xB1\xA8\xBC\xDB 123", "GBK  123"},            // 报价 in GBK is no UTF-8
      {"cut \xE6\x8A", "cut "},                             // a sequence cut short
      {"\xED\xA0\x80x\xC0\xAFy\xF4\x90\x80\x80z", "xyz"},   // surrogate, overlong, past U+10FFFF
  };
  for (const auto& [bytes, want] : cases) {
    wf.write("t.txt", bytes);
    EXPECT_EQ(parse_txt("t.txt"), want) << bytes.toStdString();
  }
  // An empty file also gives an empty text, so only the log line tells a failed read apart. The
  // capture has to exist before the call.
  test::LogCapture log;
  EXPECT_EQ(parse_txt("missing.txt"), QString());
  EXPECT_TRUE(log.contains("[TXT解析崩溃] "));
}

TEST_F(TextDocuments, FileMessageLinksTheStoredCopyEscapedAndCutsLongTexts) {
  const QString name = "<img src=x onerror=alert(1)>\"_20250314_093005.pdf";
  // The path is given relative and with backslashes, while the link must hold the absolute path
  // with forward slashes.
  const QString content = file_message_content("data\\uploads\\" + name, name, "1.5 KB", "PDF", "正文", "#2563EB");
  const QString abs = QDir::current().absoluteFilePath("data/uploads/" + name);
  EXPECT_TRUE(content.startsWith("【上传文件 · PDF】<a href=\"file:///")) << content.toStdString();
  EXPECT_TRUE(content.endsWith("</a>  (1.5 KB)\n\n正文"));
  EXPECT_FALSE(content.contains("<img")) << content.toStdString();
  // In the visible text the angle brackets become entities and the quote stays as it is, so the
  // name is shown literally and adds no tag.
  EXPECT_TRUE(content.contains("📕 &lt;img src=x onerror=alert(1)&gt;\"_20250314_093005.pdf</a>"))
      << content.toStdString();
  EXPECT_TRUE(content.contains("style=\"color:#2563EB; text-decoration:none;\""));
  // The link reads back as the stored copy.
  EXPECT_EQ(file_link_paths(content), QStringList{abs});

  // Exactly 20000 characters is still within the limit: no cut and no note.
  const QString exact(20000, QChar(0x5B57));
  EXPECT_TRUE(file_message_content("a.txt", "a.txt", "1 B", "TXT", exact, "#000").endsWith("\n\n" + exact));
  // The limit counts code points, not QString units. An emoji takes two units, so this text has
  // 20003 units but 20001 code points; the cut keeps 19999 letters and one whole emoji. Counting
  // units would split a pair.
  const QString emoji_long = QString(19999, 'a') + "😀😀";  // 20001 code points
  EXPECT_TRUE(file_message_content("a.txt", "a.txt", "1 B", "TXT", emoji_long, "#000")
                  .endsWith("\n\n" + QString(19999, 'a') + "😀\n\n...(文件过长，AI 仅读取前 20000 字进行核心解析)..."));
}

}  // namespace
}  // namespace vm
