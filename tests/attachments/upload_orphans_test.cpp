// The clean-up of old unreferenced uploads: what a conversation or a card still names
// stays, whatever form the name takes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/upload_files.h"
#include "attachments/upload_orphans.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class UploadOrphans : public test::RecordsDbTest {
 protected:
  // Handed to the clean-up as an argument, so ages are counted from this moment and not from the
  // machine's clock.
  const QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(9, 30, 5));

  // A file in the uploads folder last modified `age_s` seconds before `now`.
  QString upload(const QString& name, qint64 age_s = 30 * 86400) {
    // The default age of 30 days is well past the 7 days most tests use; a negative age gives a
    // time after now.
    const QString path = QStringLiteral("data/uploads/") + name;
    wf.write(path, "x");
    QFile f(path);
    // Setting a file's time needs an open file, and ReadWrite keeps the byte just written.
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    EXPECT_TRUE(f.setFileTime(now.addSecs(-age_s), QFileDevice::FileModificationTime));
    return path;
  }
  qint64 message(qint64 cid, const QString& content) {
    auto c = conn();
    DbCursor cur = c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
                              {cid, content});
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  static bool exists(const QString& p) { return QFileInfo::exists(p); }
};

TEST_F(UploadOrphans, ChatScreenshotsNamedByRelativeMarkersAreKept) {
  const QString abs = QDir::current().absoluteFilePath(QStringLiteral("data/uploads/"));
  // The card names its picture with backslashes, so separators must be evened out before names are
  // compared.
  const qint64 cid = add_customer({{"name", "王总"}, {"image_path", "data\\uploads\\card.jpg"}});
  message(cid, "[IMAGE]data/uploads/paste_20260301_101010.png[/IMAGE]");
  // One marker for long.png also has to keep long_slice_0.png and long_slice_11.png, which no
  // message names.
  message(cid, "[IMAGE]data/uploads/long.png[/IMAGE]");
  // A file link holds the name percent-encoded, a%20b.bmp, and must be decoded to match the file
  // on disk.
  message(cid, "<a href=\"file://" + QUrl::fromLocalFile(abs + "a b.bmp").path(QUrl::FullyEncoded) + "\">图</a>");
  // Bare paths in running text count too, Windows or absolute, and so does an upper-case
  // extension.
  message(cid, "截图 C:\\W\\data\\uploads\\win.PNG 和 " + abs + "unix.jpeg");
  for (const char* kept : {"paste_20260301_101010.png", "long.png", "long_slice_0.png", "long_slice_11.png",
                           "card.jpg", "a b.bmp", "win.PNG", "unix.jpeg", "pending.png", "draft.jpg"})
    upload(kept);
  const QString orphan = upload("orphan.png");
  // A slice is kept only through its whole picture; nothing names orphan.png, so this one goes
  // with it.
  const QString orphan_slice = upload("orphan_slice_2.png");
  const QString document = upload("报价单_20260301_101010.pdf");
  test::LogCapture log;

  // The list covers pictures no row names yet, given once as a relative and once as an absolute
  // path. Of the old images only the two orphans are left to remove.
  EXPECT_EQ(_cleanup_upload_orphans(7, {"data/uploads/pending.png", abs + "draft.jpg"}, now), 2);
  EXPECT_FALSE(exists(orphan));
  EXPECT_FALSE(exists(orphan_slice));
  EXPECT_TRUE(exists(document));  // only images go
  for (const char* kept : {"paste_20260301_101010.png", "long.png", "long_slice_0.png", "long_slice_11.png",
                           "card.jpg", "a b.bmp", "win.PNG", "unix.jpeg", "pending.png", "draft.jpg"})
    EXPECT_TRUE(exists(QStringLiteral("data/uploads/") + kept)) << kept;
  EXPECT_TRUE(log.contains(QStringLiteral("[上传目录] 已清理 2 张无引用的旧图片（超过 7 天）")));
}

TEST_F(UploadOrphans, AgeDecidesAtTheCutOff) {
  // Seven days are 604800 seconds. A file of exactly that age goes, one of 604799 seconds stays.
  const QString at_cutoff = upload("at.png", 7 * 86400);
  const QString younger = upload("younger.png", 7 * 86400 - 1);
  const QString future = upload("future.png", -60);
  EXPECT_EQ(_cleanup_upload_orphans(7, {}, now), 1);
  EXPECT_FALSE(exists(at_cutoff));
  EXPECT_TRUE(exists(younger));
  EXPECT_EQ(_cleanup_upload_orphans(0, {}, now), 1);  // days 0: everything not in the future
  EXPECT_FALSE(exists(younger));
  EXPECT_TRUE(exists(future));
}

TEST_F(UploadOrphans, NothingGoesWhenTheReferencesCannotBeRead) {
  const QString old = upload("old.png");
  // Without this table nobody can tell which pictures are in use, so a 30-day-old file that would
  // otherwise go must stay.
  conn()->execute(QStringLiteral("DROP TABLE messages"));
  conn()->commit();
  test::LogCapture log;
  EXPECT_EQ(_cleanup_upload_orphans(7, {}, now), 0);
  EXPECT_TRUE(exists(old));
  EXPECT_TRUE(log.contains(QStringLiteral("[上传目录清理失败] ")));
}

TEST_F(UploadOrphans, WithoutTheFolderNothingHappens) {
  test::LogCapture log;
  EXPECT_EQ(_cleanup_upload_orphans(7, {}, now), 0);
  // The unclosed bracket matches the start of both the success line and the failure line, so
  // neither may be logged.
  EXPECT_FALSE(log.contains(QStringLiteral("[上传目录")));
}

}  // namespace
}  // namespace vm
