// What is kept for a page until it is shown: lines and pictures merged once in order, taken
// once, kept only for a customer who exists, counted by the upload rule meanwhile.
#include <gtest/gtest.h>

#include "records/page_draft_store.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "records/upload_uses.h"

namespace vm {
namespace {

// Drives the per-page store of text lines, pictures and unsaved answers through keep and take
// calls, then checks both the returned values and the rows left in page_drafts. A keep merges into
// what already waits for that customer, and a take hands it over and clears it. The result of a
// keep separates stored, nothing and failed. Kept pictures also count as used for unused_uploads
// until they are taken.
class PageDraftStore : public test::RecordsDbTest {};

TEST_F(PageDraftStore, LinesComeNewestFirstOncePicturesOnceAndBothAreTakenOnce) {
  const qint64 cid = add_customer({{"name", "林晓东"}});
  EXPECT_EQ(keep_page_text(cid, QStringLiteral("周总说下周来看展位A12"), {QStringLiteral("data/uploads/a.png")}), KeepResult::stored);
  EXPECT_EQ(keep_page_text(cid, QStringLiteral("另外"), {QStringLiteral("data/uploads/a.png"), QStringLiteral("data/uploads/b.png")}), KeepResult::stored);
  EXPECT_EQ(keep_page_text(cid, QStringLiteral("另外"), {}), KeepResult::stored);  // kept already: not twice
  EXPECT_EQ(keep_page_text(cid, QStringLiteral("  "), {}), KeepResult::nothing) << "nothing to keep";
  const KeptText kept = take_page_text(cid);
  // The later line goes on top, joined by a line feed, and the third call adds nothing because its
  // line is already there.
  EXPECT_EQ(kept.line, QStringLiteral("另外\n周总说下周来看展位A12"));
  // Pictures stay in order of arrival, unlike the lines: a.png from the first call, then b.png,
  // with the second a.png dropped.
  EXPECT_EQ(kept.pictures, (QStringList{"data/uploads/a.png", "data/uploads/b.png"}));
  EXPECT_TRUE(take_page_text(cid).line.isEmpty()) << "taken once";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM page_drafts"), 0) << "an empty entry goes";
}

// A line joins what is kept as a line of its own: one that lies inside a longer kept line
// is not that line.
TEST_F(PageDraftStore, ALineInsideALongerKeptLineIsKeptAsALineOfItsOwn) {
  const qint64 cid = add_customer({{"name", "林晓东"}});
  keep_page_text(cid, QStringLiteral("报价单发我一份"), {});
  keep_page_text(cid, QStringLiteral("报价"), {});
  keep_page_text(cid, QStringLiteral("报价"), {});
  // Duplicates are judged by whole lines. The second call is kept although its text begins the
  // longer line, and the third is dropped because it equals a kept line. A plain substring test
  // would have lost the second one too.
  EXPECT_EQ(take_page_text(cid).line, QStringLiteral("报价\n报价单发我一份"));
}

// A write the database refuses is told apart from nothing to keep, and logged as written.
TEST_F(PageDraftStore, ARefusedWriteIsLoggedReadably) {
  const qint64 cid = add_customer({{"name", "林晓东"}});
  {
    auto c = conn();
    c->execute(QStringLiteral("CREATE TRIGGER refuse_kept BEFORE INSERT ON page_drafts BEGIN "
                              "SELECT RAISE(ABORT, 'database or disk is full'); END"));
    c->commit();
  }
  test::LogCapture log;
  // The customer exists and the line is not blank, so the refused insert is what decides the
  // result.
  EXPECT_EQ(keep_page_text(cid, QStringLiteral("行"), {}), KeepResult::failed) << "told apart from nothing to keep";
  EXPECT_TRUE(log.contains(QStringLiteral("[草稿] 保留文字和截图失败："))) << log.lines().join('\n').toStdString();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM page_drafts"), 0);
}

// A take whose write the database refuses gives nothing: all of it stays for the next take,
// which gives it once.
TEST_F(PageDraftStore, ATakeTheDatabaseRefusesGivesNothingAndLeavesItForTheNextTake) {
  const qint64 cid = add_customer({{"name", "林晓东"}});
  ASSERT_EQ(keep_page_text(cid, QStringLiteral("行"), {QStringLiteral("data/uploads/a.png")}), KeepResult::stored);
  ASSERT_EQ(keep_unsaved_answer(cid, QStringLiteral("回复"), QStringLiteral("disk I/O error")), KeepResult::stored);
  // Blocks all three kinds of write, so the take is refused however it clears the entry. The names
  // refuse_INSERT, refuse_UPDATE and refuse_DELETE let the same lambda drop them again.
  const auto refuse = [&](bool on) {
    auto c = conn();
    for (const char* what : {"INSERT", "UPDATE", "DELETE"})
      c->execute(on ? QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON page_drafts BEGIN "
                                     "SELECT RAISE(ABORT, 'database is locked'); END")
                          .arg(QLatin1String(what))
                    : QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(what)));
    c->commit();
  };
  refuse(true);
  const KeptText refused = take_page_text(cid);
  EXPECT_TRUE(refused.line.isEmpty());
  EXPECT_TRUE(refused.pictures.isEmpty());
  EXPECT_TRUE(take_unsaved_answers(cid).empty());
  refuse(false);
  // Text, picture and answer all come back, so the refused takes removed no part of the entry.
  const KeptText kept = take_page_text(cid);
  EXPECT_EQ(kept.line, QStringLiteral("行"));
  EXPECT_EQ(kept.pictures, QStringList{"data/uploads/a.png"});
  EXPECT_EQ(take_unsaved_answers(cid), (std::vector<UnsavedAnswer>{{"回复", "disk I/O error"}}));
  EXPECT_TRUE(take_page_text(cid).line.isEmpty());
  EXPECT_TRUE(take_unsaved_answers(cid).empty());
}

// Taking the text leaves the answers waiting. They come back oldest first, the reverse of the text
// lines, each paired with its own error message.
TEST_F(PageDraftStore, AnUnsavedAnswerWaitsBesideTheTextAndEachIsTakenOnItsOwn) {
  const qint64 cid = add_customer({{"name", "王总"}});
  EXPECT_EQ(keep_unsaved_answer(cid, QStringLiteral("一"), QStringLiteral("database or disk is full")), KeepResult::stored);
  EXPECT_EQ(keep_unsaved_answer(cid, QStringLiteral("二"), QStringLiteral("disk I/O error")), KeepResult::stored);
  EXPECT_EQ(keep_page_text(cid, QStringLiteral("行"), {}), KeepResult::stored);
  EXPECT_EQ(take_page_text(cid).line, QStringLiteral("行"));
  const std::vector<UnsavedAnswer> answers = take_unsaved_answers(cid);
  EXPECT_EQ(answers, (std::vector<UnsavedAnswer>{{"一", "database or disk is full"}, {"二", "disk I/O error"}}));
  EXPECT_TRUE(take_unsaved_answers(cid).empty());
}

TEST_F(PageDraftStore, NothingIsKeptForACustomerWhoIsGoneAndTheNewCardPageAlwaysKeeps) {
  EXPECT_EQ(keep_page_text(4242, QStringLiteral("行"), {QStringLiteral("data/uploads/a.png")}), KeepResult::nothing);
  EXPECT_EQ(keep_unsaved_answer(4242, QStringLiteral("回复"), QStringLiteral("x")), KeepResult::nothing);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM page_drafts"), 0);
  // This test adds no customer, so NEW_CARD_DRAFT is accepted without a customer row behind it,
  // while 4242 is turned away.
  EXPECT_EQ(keep_page_text(NEW_CARD_DRAFT, QStringLiteral("新客户"), {QStringLiteral("data/uploads/n.png")}), KeepResult::stored);
  EXPECT_EQ(take_page_text(NEW_CARD_DRAFT).pictures, QStringList{"data/uploads/n.png"});
}

TEST_F(PageDraftStore, AKeptPictureIsInUseUntilItsPageTakesIt) {
  const qint64 cid = add_customer({{"name", "林晓东"}});
  const QStringList shots = {QStringLiteral("data/uploads/kept.png"), QStringLiteral("data/uploads/loose.png")};
  // A picture without any text is enough to be stored; only blank text with no pictures counts as
  // nothing.
  ASSERT_EQ(keep_page_text(cid, {}, {shots[0]}), KeepResult::stored);
  EXPECT_EQ(unused_uploads(shots), QStringList{shots[1]});
  take_page_text(cid);
  // Once taken, the draft no longer holds kept.png, so both paths are reported unused, in the
  // order given.
  EXPECT_EQ(unused_uploads(shots), shots);
}

}  // namespace
}  // namespace vm
