// The one library of the process: loaded once, changed only by saves that succeeded.
#include <gtest/gtest.h>
#include <thread>

#include "ammo/ammo_dict.h"
#include "ammo/ammo_fixture.h"
#include "ammo/ammo_startup_load.h"
#include "ammo/ammo_store.h"
#include "ammo/ammo_writer.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

const char* kRefused = "[弹药库保存已拒绝] ";

class AmmoLibraryAccess : public test::AmmoDbTest {
 protected:
  static ojson stored() {
    return lib(R"({"exhibitions": {"展": {"sources": {"s1": {"id": "s1", "title": "名录", "blocks": ["b1", "b2"]}},
      "blocks": {"b1": {"id": "b1", "source_id": "s1", "used_by": [5, 9, 5]}, "b2": {"id": "b2", "source_id": "s1", "used_by": [9]},
                 "b3": {"id": "b3", "source_id": "manual_intel", "used_by": [5]}}}}})");
  }
  void store(const ojson& l) { sync_from_dict(conn()->raw(), l); }
  static ojson with_block(ojson l, const std::string& id) {
    l["exhibitions"]["展"]["blocks"][id] = {{"id", id}, {"source_id", "manual_intel"}};
    return l;
  }
  // Breaks the block table so every load fails; `mend` puts it back.
  void break_blocks() {
    sql("ALTER TABLE vm_block RENAME TO vm_block_kept");
    sql("CREATE TABLE vm_block (id TEXT PRIMARY KEY, source_id TEXT NOT NULL, exhibition_id INTEGER)");
  }
  void mend_blocks() {
    sql("DROP TABLE vm_block");
    sql("ALTER TABLE vm_block_kept RENAME TO vm_block");
  }
  std::size_t blocks_in_tables() { return to_dict(conn()->raw())["exhibitions"]["展"]["blocks"].size(); }
};

TEST_F(AmmoLibraryAccess, LoadedOnceAndReplacedOnlyBySuccessfulSaves) {
  store(stored());
  const AmmoLibrary first = load_ammo_library();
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
  EXPECT_EQ(update_ammo_library([](ojson&) { return false; }), AmmoSave::Unchanged);
}

// A load that failed leaves the stored library unread: saving the empty library would wipe
// it, so every save is refused until a load has succeeded.
TEST_F(AmmoLibraryAccess, AfterAFailedLoadSavesAreRefusedAndTheNextReadLoadsAgain) {
  store(stored());
  ASSERT_TRUE(_ammo_store_save(stored()));
  const QString row = snapshot_row();
  break_blocks();
  test::LogCapture log;
  EXPECT_TRUE(load_ammo_library()->empty());
  EXPECT_TRUE(log.contains("[弹药库加载失败] "));
  EXPECT_EQ(save_ammo_library(with_block(lib("{}"), "b9")), AmmoSave::Refused);
  EXPECT_EQ(log.count(kRefused), 1);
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
  set_snapshot_row("[1, 2]");
  test::LogCapture log;
  EXPECT_TRUE(load_ammo_library()->empty());
  EXPECT_TRUE(log.contains("[弹药库加载失败] "));
  EXPECT_EQ(save_ammo_library(with_block(lib("{}"), "b1")), AmmoSave::Saved);
  EXPECT_FALSE(log.contains(kRefused));
}

TEST_F(AmmoLibraryAccess, WritersOnTwoThreadsKeepEachOthersChanges) {
  store(stored());
  auto writer = [](const char* prefix) {
    for (int i = 0; i < 50; ++i) {
      const std::string id = prefix + std::to_string(i);
      update_ammo_library([&id](ojson& l) {
        l = with_block(std::move(l), id);
        return true;
      });
    }
    _db_pool_close_thread();
  };
  std::thread a(writer, "a-"), b(writer, "b-");
  a.join();
  b.join();
  EXPECT_EQ((*load_ammo_library())["exhibitions"]["展"]["blocks"].size(), 103u);
  EXPECT_EQ(blocks_in_tables(), 103u);
  EXPECT_EQ(ojson::parse(snapshot_row().toStdString())["exhibitions"]["展"]["blocks"].size(), 103u);
}

TEST_F(AmmoLibraryAccess, PurgeRemovesEveryMentionOfTheCustomersInOneSave) {
  store(stored());
  ASSERT_TRUE(_ammo_store_save(stored()));
  test::LogCapture log;
  purge_customer_from_ammo(77);
  EXPECT_TRUE(log.lines().isEmpty()) << "nobody lists 77: nothing saved, nothing logged";

  sql("CREATE TABLE saves (n INTEGER)");
  sql("CREATE TRIGGER count_saves AFTER INSERT ON ammo_kv_store BEGIN INSERT INTO saves VALUES (1); END");
  purge_customers_from_ammo({5, 9, 77});
  EXPECT_EQ(rows("saves"), 1);
  EXPECT_EQ(log.lines(), (QStringList{"[删除客户] 已清理弹药使用记录 cid=5", "[删除客户] 已清理弹药使用记录 cid=9"}));
  const ojson& blocks = (*load_ammo_library())["exhibitions"]["展"]["blocks"];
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
  sql("DELETE FROM vm_exhibition");
  EXPECT_EQ((*load_ammo_library())["exhibitions"]["展"]["blocks"].size(), 3u) << "the job's load, no new read";
}

}  // namespace
}  // namespace vm
