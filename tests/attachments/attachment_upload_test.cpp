// The attach button's road: copies into the uploads folder, refusals, the background
// reading and the file message stored for the customer the file was attached to.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "attachments/attachment_upload.h"
#include "records/records_fixture.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

// Takes the place of the window: each call the uploader makes lands in a list in call order, so a
// test can compare whole sequences without a dialog opening.
struct RecordingOps : AttachmentOps {
  QStringList pick_files() override { return picked; }
  std::optional<qint64> current_customer() const override { return current; }
  void add_pending_image(const QString& p) override { pending << p; }
  void select_customer_by_id(qint64 cid) override { selects << cid; }
  void show_toast(const QString& t) override { toasts << t; }
  // A box is kept as one string, kind, title and text joined by bars, so one list comparison
  // checks the wording, the order and that no further box appeared.
  void info(const QString& title, const QString& text) override { boxes << "info|" + title + "|" + text; }
  void warning(const QString& title, const QString& text) override { boxes << "warning|" + title + "|" + text; }
  // Copies already joined to the strip count as images in use, so this answer grows as uploads add
  // to pending.
  QStringList images_in_use() const override { return pending; }
  QStringList picked, pending, toasts, boxes;
  QList<qint64> selects;
  std::optional<qint64> current;
};

class Attachments : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The clock starts at 09:30:05 on 14 March 2025, which is where the _20250314_093005 in the
    // expected names comes from; it must be set before the first upload.
    _set_beijing_time_for_tests(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 5), Qt::UTC));
    QDir().mkpath("picked");
  }
  void TearDown() override {
    // The uploader goes first, while the fixture it works on is still in place; the base teardown
    // comes last.
    up.reset();
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  // Writes a source file and returns its absolute path. The default single byte keeps a file from
  // being empty, which matters for documents since an empty one is told as a failure.
  QString picked(const QString& name, const QByteArray& bytes = "x") {
    wf.write("picked/" + name, bytes);
    return QDir::current().absoluteFilePath("picked/" + name);
  }
  // Ingests and waits until every copy and reading has come back.
  void upload(const QStringList& files) {
    ops.picked = files;
    up->on_upload_clicked();
    // A failed wait leaves only this helper, not the calling test, so the expectations after it
    // still run and may fail as well. Once the job count is 0, the event pass after it delivers
    // results still queued.
    ASSERT_TRUE(test::wait_until([&] { return up->jobs_running() == 0; }, 30000));
    QCoreApplication::processEvents();
  }
  // Sorted by name, so expected lists are alphabetical and not in upload order. A folder that was
  // never created also gives an empty list.
  QStringList stored() const { return QDir("data/uploads").entryList(QDir::Files, QDir::Name); }
  QStringList contents(qint64 cid) {
    return column("SELECT content FROM messages WHERE customer_id = ? ORDER BY id", {cid});
  }

  RecordingOps ops;
  // Declared after ops because it is built from it; members are destroyed in reverse, so the
  // uploader never outlives the object it calls.
  std::unique_ptr<AttachmentUpload> up = std::make_unique<AttachmentUpload>(ops);
};

// One picture picked three times gets three copies: the first has the bare stamp, the next ones _1
// and _2. The 3 MiB file between them must not change the order of the strip.
TEST_F(Attachments, ImagesJoinThePendingStripInOrderWithTheirOwnCopies) {
  const QString scan = picked("SCAN.JPG", "jpg-bytes");
  const QString big = picked("big.png", QByteArray(3 << 20, 'p'));
  upload({scan, scan, big, scan});
  EXPECT_EQ(ops.pending, (QStringList{"data/uploads/SCAN_20250314_093005.JPG", "data/uploads/SCAN_20250314_093005_1.JPG",
                                      "data/uploads/big_20250314_093005.png", "data/uploads/SCAN_20250314_093005_2.JPG"}));
  EXPECT_EQ(QFile("data/uploads/big_20250314_093005.png").size(), 3 << 20);
  // The mask keeps the user, group and other digits and drops Qt's separate owner digit. What
  // remains must be read and write for the user alone.
  EXPECT_EQ(QFile("data/uploads/SCAN_20250314_093005_2.JPG").permissions() & 0x0777,
            QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_TRUE(ops.toasts.contains("📸 检测到图片附件，已自动开启「联网搜索」与「深度思考」"));
  EXPECT_EQ(ops.toasts.count("📎 已添加 4 个文件，可一起发送"), 1);
  EXPECT_TRUE(QFile::exists(scan));  // the user's file is only read
}

TEST_F(Attachments, RefusedDocumentsLeaveNoCopyBehind) {
  const QString doc = picked("old.doc");
  const QString pdf = picked("a.pdf");
  // The folder has a dot and the file name has none. The expected box shows that the type is
  // whatever follows the last dot of the whole path, lower-cased: 备份/readme.
  const QString folder_dot = [&] {
    wf.write("项目.备份/README", "x");
    return QDir::current().absoluteFilePath("项目.备份/README");
  }();
  // Here current is still unset, so a type that is otherwise supported is refused for want of a
  // customer.
  upload({pdf});  // no customer open
  ops.current = add_customer({{"name", "王总"}});
  upload({doc, folder_dot});
  ops.picked = {};
  up->on_upload_clicked();  // cancelled
  // Three boxes for four attempts: the cancelled pick tells nothing.
  EXPECT_EQ(ops.boxes, (QStringList{"info|提示|请先新建客户或选中一个客户。", "info|提示|暂不支持的文件类型：doc",
                                    "info|提示|暂不支持的文件类型：备份/readme"}));
  EXPECT_EQ(stored(), QStringList{});
}

TEST_F(Attachments, TheSizeLimitHoldsForDocumentsOnly) {
  ops.current = add_customer({{"name", "王总"}});
  QFile over("picked/over.pdf"), exact("picked/exact.txt"), image("picked/over.png");
  for (QFile* f : {&over, &exact, &image}) ASSERT_TRUE(f->open(QIODevice::WriteOnly));
  // 50 MB is 50 × 1024 × 1024 = 52428800 bytes. One byte more refuses the PDF, exactly that much
  // is still read, and an image of the refused size is copied.
  ASSERT_TRUE(over.resize(52428801));
  ASSERT_TRUE(exact.resize(52428800));
  ASSERT_TRUE(image.resize(52428801));
  for (QFile* f : {&over, &exact, &image}) f->close();
  const QString empty = picked("empty.txt", "");
  upload({QFileInfo(over).absoluteFilePath(), QFileInfo(exact).absoluteFilePath(), QFileInfo(image).absoluteFilePath(),
          empty});
  EXPECT_EQ(ops.boxes, (QStringList{"warning|文件过大|为了保证解析速度，目前单文件最高支持 50MB。请压缩或拆分后再试。",
                                    "warning|解析失败|文件读取失败或文件内无有效文字，请检查文件是否损坏。"}));
  // Copying 100 MB can take the clock past a second on a loaded machine: the names are
  // compared without their second.
  const auto unstamped = [](QStringList names) {
    // Any second within 09:30 is accepted, so from the start at :05 the copying has 54 seconds
    // before the minute changes and the names stop matching.
    names.replaceInStrings(QRegularExpression("_20250314_0930\\d\\d"), "_20250314_0930ss");
    return names;
  };
  // The file that read empty is told and its copy goes: nothing would ever name it.
  EXPECT_EQ(unstamped(stored()), (QStringList{"exact_20250314_0930ss.txt", "over_20250314_0930ss.png"}));
  EXPECT_TRUE(unstamped(ops.toasts).contains("✅ 文件 exact_20250314_0930ss.txt 解析完成！"));
}

TEST_F(Attachments, DocumentsBecomeFileMessagesOfTheirOwnCustomer) {
  const qint64 wang = add_customer({{"name", "王总"}});
  const qint64 li = add_customer({{"name", "李总"}});
  ops.current = wang;
  // Quotes and angle brackets each become an underscore: two before the 1, two after it, and one
  // more that joins the stamp, hence 说明__1___2025. The text is 9 + 2 + 9 = 20 bytes, the size
  // shown in the message, and its CRLF is stored as a plain line feed.
  const QString txt = picked("说明\"<1>\".txt", "第一行\r\n第二行");
  const QString pdf = picked("报价.pdf");
  test::write_pdf(pdf, {"PDF body text"});
  const QString docx = picked("介绍.docx");
  test::write_docx(docx, test::docx_paragraph({"Word 正文"}));
  const QString xlsx = picked("名单.xlsx");
  test::write_workbook(xlsx, {test::FixtureSheet{"客户", {{QString("甲"), 2.0}}}});
  ops.picked = {txt, pdf};
  up->on_upload_clicked();
  ops.current = li;  // the user moves on while the first two are read
  // The wait in upload covers the first two files as well, since the job count reaches 0 only when
  // all four are done.
  upload({docx, xlsx});
  const QStringList w = contents(wang), l = contents(li);
  ASSERT_EQ(w.size(), 2);
  ASSERT_EQ(l.size(), 2);
  // Messages are stored as readings finish, so either of the two may come first; the text file is
  // found by its heading.
  const QString txt_msg = w[0].startsWith("【上传文件 · TXT】") ? w[0] : w[1];
  EXPECT_TRUE(txt_msg.contains("📄 说明__1___20250314_093005.txt</a>  (20 B)")) << txt_msg.toStdString();
  EXPECT_TRUE(txt_msg.endsWith(")\n\n第一行\n第二行"));
  EXPECT_TRUE((w[0] + w[1]).contains("PDF body text"));
  EXPECT_TRUE((l[0] + l[1]).contains("Word 正文"));
  EXPECT_TRUE((l[0] + l[1]).contains("【工作表：客户】"));
  EXPECT_EQ(text("SELECT role FROM messages WHERE customer_id = ? LIMIT 1", {wang}), "assistant");
  EXPECT_EQ(text("SELECT last_interaction FROM customers WHERE id = ?", {wang}), "2025-03-14 09:30");
  // Only the customer on screen is redrawn.
  EXPECT_FALSE(ops.selects.contains(wang));
  // One redraw for each of the two files stored for the open customer.
  EXPECT_EQ(ops.selects.count(li), 2);
  EXPECT_TRUE(ops.toasts.contains("正在后台解析文件 报价_20250314_093005.pdf，请稍候..."));
  EXPECT_TRUE(ops.toasts.contains("✅ 文件 报价_20250314_093005.pdf 解析完成！"));
}

// A document that cannot be read is told as a failure: no file message holds the
// reader's failure text, nothing says it was read, and its copy goes.
TEST_F(Attachments, AnEncryptedOrDamagedDocumentIsToldAsAFailureAndLeavesNoCopy) {
  // Each writer makes a file whose extension is supported but whose content cannot be read: a
  // locked PDF, a PDF with a false number in it, and two files that are not Office documents.
  const struct {
    const char* name;
    std::function<void(const QString&)> write;
  } cases[] = {
      {"locked.pdf", [](const QString& p) { test::write_locked_pdf(p); }},
      {"lying.pdf",
       [](const QString& p) { test::write_lying_pdf(p, {QStringLiteral("第一页"), QStringLiteral("第二页")}, 999999999); }},
      {"noise.docx", [this](const QString& p) { wf.write(p, QByteArray("PK\x03\x04 not a word file")); }},
      {"noise.xlsx", [this](const QString& p) { wf.write(p, QByteArray("not a workbook at all")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new customer for each case, so the message list starts empty and a row left by an earlier
    // case cannot hide here.
    ops.current = add_customer({{"name", "王总"}});
    ops.boxes.clear();
    ops.toasts.clear();
    // Puts a one-byte file in place first; the case's writer then replaces its content.
    const QString file = picked(c.name);
    c.write(file);
    upload({file});
    EXPECT_EQ(contents(*ops.current), QStringList{});
    EXPECT_EQ(ops.boxes, QStringList{"warning|解析失败|文件读取失败或文件内无有效文字，请检查文件是否损坏。"});
    for (const QString& t : ops.toasts) EXPECT_FALSE(t.contains("解析完成")) << t.toStdString();
    EXPECT_EQ(stored(), QStringList{});
  }
}

TEST_F(Attachments, AFileForACustomerDeletedMeanwhileIsNotStoredAndItsCopyGoes) {
  const qint64 cid = add_customer({{"name", "王总"}});
  ops.current = cid;
  const QString txt = picked("a.txt", "正文");
  ops.picked = {txt};
  // The reading's result goes nowhere: the test hands it in once the customer is gone.
  QObject nowhere;
  // The uploader is replaced before the click, because the receiver of results is given at
  // construction. The copy is still made and the job count still falls to 0.
  up = std::make_unique<AttachmentUpload>(ops, &nowhere);
  up->on_upload_clicked();
  ASSERT_TRUE(test::wait_until([&] { return up->jobs_running() == 0; }, 30000));
  conn()->execute("DELETE FROM customers WHERE id = ?", {cid});
  conn()->commit();
  // The arguments match what the click produced: the stamped copy and the size of two three-byte
  // characters, 6 B.
  up->_on_file_parsed("data/uploads/a_20250314_093005.txt", "a_20250314_093005.txt", "6 B", "TXT", "正文");
  EXPECT_EQ(contents(cid), QStringList{});
  EXPECT_FALSE(QFile::exists("data/uploads/a_20250314_093005.txt"));
  EXPECT_TRUE(ops.toasts.contains("⚠️ 客户已删除，文件 a_20250314_093005.txt 未保存"));
}

TEST_F(Attachments, AFailedStoreIsToldAsAFailureAndLeavesNoCopy) {
  const qint64 cid = add_customer({{"name", "王总"}});
  ops.current = cid;
  QDir().mkpath("data/uploads");
  // No click is made here, so the copy the handler is to remove is written by hand.
  wf.write("data/uploads/a.txt", "正文");
  // Only the messages table goes. The customers table still works, so the check on
  // last_interaction shows that a failed message does not leave the customer touched.
  conn()->execute("DROP TABLE messages");
  conn()->commit();
  test::LogCapture log;
  up->_on_file_parsed("data/uploads/a.txt", "a.txt", "6 B", "TXT", "正文");
  EXPECT_TRUE(log.contains("[保存文件消息失败] "));
  EXPECT_EQ(text("SELECT COALESCE(last_interaction, '') FROM customers WHERE id = ?", {cid}), "");
  EXPECT_FALSE(QFile::exists("data/uploads/a.txt"));  // nothing names it
  EXPECT_EQ(ops.toasts, QStringList{});
  EXPECT_EQ(ops.boxes, QStringList{"warning|保存失败|文件 a.txt 已读取，但没能存进客户记录（数据库写入失败），请稍后重新上传。"});
}

TEST_F(Attachments, FiftyFilesAtOnce) {
  ops.current = add_customer({{"name", "王总"}});
  QStringList files;
  // Even numbers are text files and odd ones images, 25 of each. The number in the content keeps
  // every text file from reading as empty.
  for (int i = 0; i < 50; ++i)
    files << picked(QString("f%1.%2").arg(i).arg(i % 2 ? "png" : "txt"), QByteArray::number(i) + " 行");
  upload(files);
  EXPECT_EQ(stored().size(), 50);
  EXPECT_EQ(ops.pending.size(), 25);
  EXPECT_EQ(contents(*ops.current).size(), 25);
  EXPECT_TRUE(ops.toasts.contains("📎 已添加 50 个文件，可一起发送"));
}

TEST_F(Attachments, AFileThatCannotBeReadIsToldAndTheOthersGoOn) {
  ops.current = add_customer({{"name", "王总"}});
  const QString ok = picked("ok.png");
  // The missing file stands first, so the second one shows that the batch goes on after a failure.
  upload({QDir::current().absoluteFilePath("picked/missing.png"), ok});
  EXPECT_EQ(ops.boxes.size(), 1);
  // Only the start is compared, as the rest of the text is the reason for the failure.
  EXPECT_TRUE(ops.boxes[0].startsWith("warning|错误|文件保存失败：")) << ops.boxes[0].toStdString();
  EXPECT_EQ(ops.pending, QStringList{"data/uploads/ok_20250314_093005.png"});
  EXPECT_EQ(stored(), QStringList{"ok_20250314_093005.png"});  // no partial copy stays
}

}  // namespace
}  // namespace vm
