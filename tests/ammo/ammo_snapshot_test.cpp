// The one library of the process: loaded once; a change shows at once, the store writes the
// changes in order, and a save that fails puts back the library the store holds.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <thread>

#include "ammo/ammo_dict.h"
#include "ammo/ammo_fixture.h"
#include "ammo/ammo_startup_load.h"
#include "ammo/ammo_store.h"
#include "ammo/ammo_writer.h"
#include "support/log_capture.h"
#include "db/write_lock.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

// Exercises the library shared by the whole process, through its three ways to change: a whole
// save, an update that waits for its save, and a queued change that shows in memory before it is
// stored. Two views are compared throughout: load_ammo_library for memory, and the tables or
// snapshot row for what is stored. Triggers on ammo_kv_store make a save fail or record it, and a
// held WriteGuard keeps the writer waiting while changes pile up. Answers arrive as posted events,
// so tests first wait for the saves and then deliver the events.
const char* kRefused = "[弹药库保存已拒绝] ";

class AmmoLibraryAccess : public test::AmmoDbTest {
 protected:
  // Three blocks, the base for the counts below. Customer 5 appears twice in b1, and b3 names a
  // source that has no entry of its own, as hand-entered material does.
  static ojson stored() {
    return lib(R"({"exhibitions": {"展": {"sources": {"s1": {"id": "s1", "title": "名录", "blocks": ["b1", "b2"]}},
      "blocks": {"b1": {"id": "b1", "source_id": "s1", "used_by": [5, 9, 5]}, "b2": {"id": "b2", "source_id": "s1", "used_by": [9]},
                 "b3": {"id": "b3", "source_id": "manual_intel", "used_by": [5]}}}}})");
  }
  // Fills the tables without touching the library in memory or the snapshot row, so it has to run
  // before the first load to be seen.
  void store(const ojson& l) { sync_from_dict(conn()->raw(), l); }
  static ojson with_block(ojson l, const std::string& id) {
    l["exhibitions"]["展"]["blocks"][id] = {{"id", id}, {"source_id", "manual_intel"}};
    return l;
  }
  // Breaks the block table so every load fails; `mend` puts it back.
  void break_blocks() {
    // The real rows wait under another name while a table with too few columns takes the old one:
    // reading blocks fails, yet nothing is lost.
    sql("ALTER TABLE vm_block RENAME TO vm_block_kept");
    sql("CREATE TABLE vm_block (id TEXT PRIMARY KEY, source_id TEXT NOT NULL, exhibition_id INTEGER)");
  }
  void mend_blocks() {
    sql("DROP TABLE vm_block");
    sql("ALTER TABLE vm_block_kept RENAME TO vm_block");
  }
  // Reads the tables afresh, so it counts what is stored and not what memory shows.
  std::size_t blocks_in_tables() { return to_dict(conn()->raw())["exhibitions"]["展"]["blocks"].size(); }
};

TEST_F(AmmoLibraryAccess, LoadedOnceAndReplacedOnlyBySuccessfulSaves) {
  store(stored());
  const AmmoLibrary first = load_ammo_library();
  // With the shows deleted behind the library's back, a second read of the tables would come out
  // different; getting the same library back proves that none took place.
  sql("DELETE FROM vm_exhibition");
  EXPECT_EQ(load_ammo_library(), first) << "the second call reads nothing";
  EXPECT_EQ((*first)["exhibitions"]["展"]["blocks"].size(), 3u);

  EXPECT_EQ(save_ammo_library(with_block(*first, "b4")), AmmoSave::Saved);
  const AmmoLibrary saved = load_ammo_library();
  EXPECT_NE(saved, first);
  EXPECT_TRUE((*saved)["exhibitions"]["展"]["blocks"].contains("b4"));
  EXPECT_FALSE((*first)["exhibitions"]["展"]["blocks"].contains("b4")) << "a reader's snapshot never changes";

  sql("CREATE TRIGGER fail BEFORE INSERT ON ammo_kv_store BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(save_ammo_library(with_block(*saved, "b5")), AmmoSave::Failed);
  EXPECT_EQ(load_ammo_library(), saved) << "a failed save changes nothing in memory";
  // The failing trigger is still in place, so Unchanged also shows that a change returning false
  // attempts no write.
  EXPECT_EQ(update_ammo_library([](ojson&) { return false; }), AmmoSave::Unchanged);
}

// A load that failed leaves the stored library unread: saving the empty library would wipe
// it, so every save is refused until a load has succeeded.
TEST_F(AmmoLibraryAccess, AfterAFailedLoadSavesAreRefusedAndTheNextReadLoadsAgain) {
  store(stored());
  // Writes a snapshot row as well, so that the refused saves can be shown to leave both the tables
  // and that row as they were.
  ASSERT_TRUE(_ammo_store_save(stored()));
  const QString row = snapshot_row();
  break_blocks();
  test::LogCapture log;
  EXPECT_TRUE(load_ammo_library()->empty());
  EXPECT_TRUE(log.contains("[弹药库加载失败] "));
  EXPECT_EQ(save_ammo_library(with_block(lib("{}"), "b9")), AmmoSave::Refused);
  EXPECT_EQ(log.count(kRefused), 1);
  // A purge goes through the same refusal: a second refusal line is logged, and no line claims
  // that the customer was removed.
  purge_customer_from_ammo(5);
  EXPECT_EQ(log.count(kRefused), 2);
  EXPECT_FALSE(log.contains("[删除客户] 已清理"));
  mend_blocks();
  EXPECT_EQ(blocks_in_tables(), 3u);
  EXPECT_EQ(snapshot_row(), row);

  EXPECT_EQ((*load_ammo_library())["exhibitions"]["展"]["blocks"].size(), 3u) << "loaded again";
  EXPECT_EQ(save_ammo_library(with_block(*load_ammo_library(), "b4")), AmmoSave::Saved);
  EXPECT_EQ(blocks_in_tables(), 4u);
}

TEST_F(AmmoLibraryAccess, ASnapshotThatIsNoLibraryDoesNotBlockSaves) {
  // Well-formed JSON that is no library differs from a read that failed: the tables are empty and
  // the row was read, so no stored library is left unread and saving stays allowed.
  set_snapshot_row("[1, 2]");
  test::LogCapture log;
  EXPECT_TRUE(load_ammo_library()->empty());
  EXPECT_TRUE(log.contains("[弹药库加载失败] "));
  EXPECT_EQ(save_ammo_library(with_block(lib("{}"), "b1")), AmmoSave::Saved);
  EXPECT_FALSE(log.contains(kRefused));
}

TEST_F(AmmoLibraryAccess, WritersOnTwoThreadsKeepEachOthersChanges) {
  store(stored());
  // Each update must build on the newest library. If two threads started from the same one, the
  // later save would drop the other's block and the total would fall short of 3 + 50 + 50 = 103 in
  // memory, tables or snapshot.
  auto writer = [](const char* prefix) {
    for (int i = 0; i < 50; ++i) {
      const std::string id = prefix + std::to_string(i);
      update_ammo_library([&id](ojson& l) {
        l = with_block(std::move(l), id);
        return true;
      });
    }
    // The connection belongs to this thread, so it is closed before the thread ends.
    _db_pool_close_thread();
  };
  std::thread a(writer, "a-"), b(writer, "b-");
  a.join();
  b.join();
  EXPECT_EQ((*load_ammo_library())["exhibitions"]["展"]["blocks"].size(), 103u);
  EXPECT_EQ(blocks_in_tables(), 103u);
  EXPECT_EQ(ojson::parse(snapshot_row().toStdString())["exhibitions"]["展"]["blocks"].size(), 103u);
}

// Adds block `id` to the library, with an answer that records itself in `answers`.
AmmoSave queue_block(const std::string& id, QObject* context, QStringList* answers) {
  AmmoChangeOptions o;
  o.context = context;
  // The answer runs later, so it keeps its own copy of id; the list it writes to must outlive it.
  // The change itself may borrow id, because it is applied before the queueing call returns.
  o.answered = [answers, id](bool stored) { *answers << QString::fromStdString(id) + (stored ? ":stored" : ":undone"); };
  return queue_ammo_library_change(
      [&id](ojson& l) {
        l["exhibitions"]["展"]["blocks"][id] = {{"id", id}, {"source_id", "manual_intel"}};
        return true;
      },
      std::move(o));
}

TEST_F(AmmoLibraryAccess, QueuedChangesShowAtOnceAndAreStoredInTheOrderTheyWereMade) {
  store(stored());
  const AmmoLibrary first = load_ammo_library();
  // Each save's snapshot length, in the order the saves committed: every change adds a
  // block, so an older library stored after a newer one would show as a shorter text.
  sql("CREATE TABLE seen (n INTEGER)");
  sql("CREATE TRIGGER note_save AFTER INSERT ON ammo_kv_store BEGIN INSERT INTO seen VALUES (length(NEW.data)); END");
  QObject context;
  QStringList answers;
  std::thread other;
  {
    WriteGuard held;  // what a long save on another thread would do: the writer waits
    ASSERT_EQ(queue_block("q1", &context, &answers), AmmoSave::Queued);
    // A waiter on the lock means that the writer has already taken q1, so q2 and q3 are certain to
    // be queued behind a save under way.
    ASSERT_TRUE(test::wait_until([] { return DB_WRITE_LOCK.has_waiters(); }, 60000)) << "the writer took the first change";
    ASSERT_EQ(queue_block("q2", &context, &answers), AmmoSave::Queued);
    ASSERT_EQ(queue_block("q3", &context, &answers), AmmoSave::Queued);
    // A worker's change that waits for its save meanwhile, made on top of the queued ones.
    other = std::thread([] {
      EXPECT_EQ(update_ammo_library([](ojson& l) {
                  l = with_block(std::move(l), "w1");
                  return true;
                }),
                AmmoSave::Saved);
      _db_pool_close_thread();
    });
    const ojson& blocks = (*load_ammo_library())["exhibitions"]["展"]["blocks"];
    for (const char* id : {"q1", "q2", "q3"}) EXPECT_TRUE(blocks.contains(id)) << id << " shows at once";
    EXPECT_EQ(blocks_in_tables(), 3u) << "nothing stored while the lock is held";
    // A wait of zero only asks whether anything is pending, and the held lock guarantees that
    // something is.
    EXPECT_FALSE(wait_for_ammo_saves(0));
    EXPECT_TRUE(answers.isEmpty());
  }
  // Joined only after the guard is released: the worker waits for a save that needs the lock, so a
  // join inside the block would hang.
  other.join();
  ASSERT_TRUE(wait_for_ammo_saves());
  // Waiting for the saves does not run the answers; they are posted to the context's thread and
  // delivered by this call.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(answers, (QStringList{"q1:stored", "q2:stored", "q3:stored"}));
  const ojson now = *load_ammo_library();
  // Three stored blocks, q1 to q3 and w1 make seven.
  EXPECT_EQ(now["exhibitions"]["展"]["blocks"].size(), 7u);
  EXPECT_EQ(blocks_in_tables(), 7u);
  EXPECT_EQ(ojson::parse(snapshot_row().toStdString()), now);
  const QStringList lengths = column("SELECT n FROM seen ORDER BY rowid");
  ASSERT_FALSE(lengths.isEmpty());
  for (int i = 1; i < lengths.size(); ++i) EXPECT_GT(lengths[i].toLongLong(), lengths[i - 1].toLongLong()) << i;
  EXPECT_TRUE((*first)["exhibitions"]["展"]["blocks"].size() == 3u) << "a reader's snapshot never changes";
}

TEST_F(AmmoLibraryAccess, AFailedSaveIsCarriedByANewerChangeOrPutsTheStoredLibraryBack) {
  store(stored());
  const AmmoLibrary before = load_ammo_library();
  QObject context;
  QStringList answers;
  test::LogCapture log;
  // Only a library that holds "q2" can be stored.
  sql("CREATE TRIGGER fail BEFORE INSERT ON ammo_kv_store WHEN instr(NEW.data, '\"q2\"') = 0 "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  {
    WriteGuard held;
    queue_block("q1", &context, &answers);
    // Without this wait the writer could take q1 and q2 together, the save would succeed at once
    // and no failure would be logged.
    ASSERT_TRUE(test::wait_until([] { return DB_WRITE_LOCK.has_waiters(); }, 60000));
    queue_block("q2", &context, &answers);
  }
  ASSERT_TRUE(wait_for_ammo_saves());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(log.count("[弹药库 SQLite 写入失败] disk full"), 1) << "the first save failed";
  EXPECT_EQ(answers, (QStringList{"q1:stored", "q2:stored"})) << "the newer library held the first change too";
  EXPECT_TRUE(to_dict(conn()->raw())["exhibitions"]["展"]["blocks"].contains("q1"));

  // The newest change fails with nothing newer waiting: every change since the last good
  // save is undone, in memory as in the store, and the next change builds on that.
  const AmmoLibrary good = load_ammo_library();
  answers.clear();
  sql("DROP TRIGGER fail");
  sql("CREATE TRIGGER fail BEFORE INSERT ON ammo_kv_store BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // The writer may try q3 alone before q4 or both at once, so the number of failures is not fixed;
  // the test asks only for more than before.
  const int failures = log.count("[弹药库 SQLite 写入失败] disk full");
  {
    WriteGuard held;
    queue_block("q3", &context, &answers);
    queue_block("q4", &context, &answers);
  }
  // True means that no save is pending, not that the saves succeeded; the answers tell that.
  ASSERT_TRUE(wait_for_ammo_saves());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(answers, (QStringList{"q3:undone", "q4:undone"}));
  EXPECT_EQ(load_ammo_library(), good);
  EXPECT_GT(log.count("[弹药库 SQLite 写入失败] disk full"), failures) << "each failure logged as the store logs it";
  sql("DROP TRIGGER fail");
  answers.clear();
  queue_block("q5", &context, &answers);
  ASSERT_TRUE(wait_for_ammo_saves());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(answers, QStringList{"q5:stored"});
  const ojson blocks = to_dict(conn()->raw())["exhibitions"]["展"]["blocks"];
  EXPECT_TRUE(blocks.contains("q5"));
  EXPECT_FALSE(blocks.contains("q3") || blocks.contains("q4"));
  EXPECT_NE(load_ammo_library(), before);
}

TEST_F(AmmoLibraryAccess, AnAnswerReachesOnlyALivingContextAndRowsOfTheChangeGoWithItsSave) {
  store(stored());
  auto context = std::make_unique<QObject>();
  QStringList answers;
  sql("CREATE TABLE side (n INTEGER)");
  AmmoChangeOptions o;
  // Runs on the save's own connection, inside its transaction, so the extra row is committed or
  // rolled back along with the library.
  o.also = [](DbConnection& c) { c.execute(QStringLiteral("INSERT INTO side VALUES (1)")); };
  o.context = context.get();
  o.answered = [&answers](bool stored) { answers << (stored ? "stored" : "undone"); };
  queue_ammo_library_change([](ojson& l) {
    l = with_block(std::move(l), "q1");
    return true;
  }, std::move(o));
  ASSERT_TRUE(wait_for_ammo_saves());
  // The save is finished but its answer has not been delivered, which is the moment when a lost
  // context matters.
  context.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(answers.isEmpty()) << "its context is gone";
  EXPECT_EQ(rows("side"), 1);

  // A failing save takes the change's own rows back with it.
  sql("CREATE TRIGGER fail BEFORE INSERT ON ammo_kv_store BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  AmmoChangeOptions p;
  p.also = [](DbConnection& c) { c.execute(QStringLiteral("INSERT INTO side VALUES (2)")); };
  queue_ammo_library_change([](ojson& l) {
    l = with_block(std::move(l), "q2");
    return true;
  }, std::move(p));
  ASSERT_TRUE(wait_for_ammo_saves());
  // The count stays at one: the row with 2 was rolled back with the failed save.
  EXPECT_EQ(rows("side"), 1);
  EXPECT_FALSE((*load_ammo_library())["exhibitions"]["展"]["blocks"].contains("q2"));
  // Unchanged and refused changes are not queued.
  EXPECT_EQ(queue_ammo_library_change([](ojson&) { return false; }), AmmoSave::Unchanged);
}

// A change made on the GUI thread is stored once that thread turns, with nobody waiting
// for it, or when the saves are waited for while it never turns; a change made on another
// thread waits for no turn of the GUI thread.
TEST_F(AmmoLibraryAccess, AChangeIsStoredWhenTheGuiThreadTurnsOrWaitsAndOneFromAnotherThreadAtOnce) {
  store(stored());
  QObject context;
  QStringList answers;
  ASSERT_EQ(queue_block("q1", &context, &answers), AmmoSave::Queued);
  EXPECT_TRUE((*load_ammo_library())["exhibitions"]["展"]["blocks"].contains("q1")) << "shown at once";
  ASSERT_TRUE(test::wait_until([&answers] { return !answers.isEmpty(); }, 60000)) << "stored while the thread turns";
  EXPECT_EQ(answers, QStringList{"q1:stored"});
  EXPECT_EQ(blocks_in_tables(), 4u);

  ASSERT_EQ(queue_block("q2", &context, &answers), AmmoSave::Queued);
  ASSERT_EQ(queue_block("q3", &context, &answers), AmmoSave::Queued);
  // This thread handles no events during the wait, so the wait itself has to let the queued
  // changes go: 4 blocks plus q2 and q3 make 6.
  ASSERT_TRUE(wait_for_ammo_saves(60000)) << "stored with the thread waiting, not turning";
  EXPECT_EQ(blocks_in_tables(), 6u);

  std::thread other([] {
    queue_ammo_library_change([](ojson& l) {
      l = with_block(std::move(l), "w1");
      return true;
    });
  });
  other.join();
  // The loop below sleeps instead of handling events, so only the writer can bring the count to 7.
  // The deadline ends a failing run.
  const QDeadlineTimer bound(60000);
  while (blocks_in_tables() < 7u && !bound.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(blocks_in_tables(), 7u) << "stored with the GUI thread neither turning nor waiting";
  ASSERT_TRUE(wait_for_ammo_saves());
  // Only q1's answer came in while events were handled above; those of q2 and q3 are delivered
  // here.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(answers, (QStringList{"q1:stored", "q2:stored", "q3:stored"}));
  EXPECT_EQ(ojson::parse(snapshot_row().toStdString()), *load_ammo_library());
}

TEST_F(AmmoLibraryAccess, PurgeRemovesEveryMentionOfTheCustomersInOneSave) {
  store(stored());
  ASSERT_TRUE(_ammo_store_save(stored()));
  test::LogCapture log;
  purge_customer_from_ammo(77);
  EXPECT_TRUE(log.lines().isEmpty()) << "nobody lists 77: nothing saved, nothing logged";

  sql("CREATE TABLE saves (n INTEGER)");
  // A save inserts the snapshot row once, so the rows in this table count saves, however many
  // customers one purge covers.
  sql("CREATE TRIGGER count_saves AFTER INSERT ON ammo_kv_store BEGIN INSERT INTO saves VALUES (1); END");
  purge_customers_from_ammo({5, 9, 77});
  EXPECT_EQ(rows("saves"), 1);
  EXPECT_EQ(log.lines(), (QStringList{"[删除客户] 已清理弹药使用记录 cid=5", "[删除客户] 已清理弹药使用记录 cid=9"}));
  const ojson& blocks = (*load_ammo_library())["exhibitions"]["展"]["blocks"];
  // b1 goes from [5, 9, 5] to an empty list, so repeated entries of a customer are all removed; b2
  // loses its 9 and b3 its 5.
  for (const char* b : {"b1", "b2", "b3"}) EXPECT_EQ(blocks[b]["used_by"], ojson::array()) << b;
  EXPECT_EQ(to_dict(conn()->raw())["exhibitions"]["展"]["blocks"]["b1"]["used_by"], ojson::array());
}

TEST_F(AmmoLibraryAccess, TheStartUpLoadPutsTheLibraryInPlace) {
  store(stored());
  AmmoStartupLoad job;
  bool loaded = false;
  QObject::connect(&job, &AmmoStartupLoad::loaded, [&loaded] { loaded = true; });
  job.start();
  ASSERT_TRUE(test::wait_until([&loaded] { return loaded; }, 60000));
  // Emptied after the job has finished, so three blocks can only come from what the job put in
  // memory.
  sql("DELETE FROM vm_exhibition");
  EXPECT_EQ((*load_ammo_library())["exhibitions"]["展"]["blocks"].size(), 3u) << "the job's load, no new read";
}

}  // namespace
}  // namespace vm
