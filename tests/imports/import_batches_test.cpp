// The import records, headless: the newest records with their live counts, the detail
// text, the clean-up of empty records, and the undo of a batch, which deletes the
// untouched customers whole (rows, then files once committed) and keeps every customer
// anyone has worked on.
#include <QLineEdit>
#include <QWidget>

#include "customers/profile_field_editor.h"
#include "deletion/deletion_fixture.h"
#include "imports/import_batches.h"
#include "support/modal_helpers.h"
#include "widgets/simple_input_dialog.h"

namespace vm::test {
namespace {

class ImportBatchesTest : public CustomerDeletionFixture {
 protected:
  static constexpr const char* kBatch = "IMP20260305_100000";

  qint64 record(const QString& batch_no, const QString& detail = {}, const QString& file = U("老客户.xlsx")) {
    return exec(U("INSERT INTO import_batches (batch_no, file_name, created_at, total, success, skipped, missing_full, "
                  "detail) VALUES (?, ?, '2026-03-05 10:00', 120, 100, 15, 5, ?)"),
                {batch_no, file, detail});
  }
  // A customer of the batch with rows only the program wrote for it: its import event,
  // its queue row, pushed intel, a show link, a judgement, a customer fact, a build task,
  // its research cache, its card image and its snapshot file.
  qint64 untouched(const QString& name, const QString& tag, const QString& batch = U(kBatch)) {
    const qint64 cid = add_customer({{U("full_name"), name},
                                     {U("import_batch_id"), batch},
                                     {U("image_path"), U("data/uploads/card_") + tag + U(".png")}});
    file(U("data/uploads/card_") + tag + U(".png"));
    exec(U("INSERT INTO customer_events (customer_id, event_type, content) VALUES (?, '批次导入', 'x')"), {cid});
    exec(U("INSERT INTO customer_events (customer_id, event_type, content) VALUES (?, '建档', 'x')"), {cid});
    exec(U("INSERT INTO enrich_queue (customer_id) VALUES (?)"), {cid});
    exec(U("INSERT INTO customer_intel (customer_id, intel_id) VALUES (?, 1)"), {cid});
    exec(U("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, '展')"), {cid});
    exec(U("INSERT INTO fit_judgements (customer_id, intel_id) VALUES (?, 1)"), {cid});
    exec(U("INSERT INTO customer_facts (customer_id, key, value, owner) VALUES (?, 'product', '螺丝', 'customer')"), {cid});
    exec(U("INSERT INTO build_tasks (task_key, cid) VALUES (?, ?)"), {U("k") + tag, cid});
    exec(U("INSERT INTO search_cache (company, result) VALUES (?, 'r')"), {U("cid_") + QString::number(cid)});
    EXPECT_TRUE(_sync_local_json(cid));
    return cid;
  }
  QString mark_of(qint64 cid) { return text(U("SELECT import_batch_id FROM customers WHERE id = ?"), {cid}); }
  qint64 customers() { return scalar(U("SELECT COUNT(*) FROM customers")); }
};

// A phone corrected by hand in the profile's field editor, as the user does it.
void edit_phone_by_hand(qint64 cid) {
  QWidget window;
  CustomerId current(cid);
  const QString tab = QStringLiteral("all");
  ProfileFieldEditor editor(&window, current, tab, nullptr, nullptr);
  test::ModalScript script;
  script.then([](QWidget* w) {
    auto* d = qobject_cast<SimpleInputDialog*>(w);
    if (!d) return false;
    d->input->setText(QStringLiteral("13912345678"));
    d->_on_ok();
    return true;
  });
  editor._edit_customer_field(QStringLiteral("phone"));
  EXPECT_TRUE(script.done());
}

TEST_F(ImportBatchesTest, UndoKeepsEveryCustomerAnyoneHasWorkedOn) {
  const struct {
    const char* name;
    const char* trace;  // SQL with one ? for the customer, "" for none, "phone" for the editor
    bool kept;
  } cases[] = {
      {"无痕迹有限公司", "", false},
      {"深挖为空有限公司", "UPDATE customers SET is_activated = NULL WHERE id = ?", false},
      {"迁移过有限公司", "INSERT INTO customer_events (customer_id, event_type) VALUES (?, '模式迁移')", false},
      {"客户事实有限公司", "INSERT INTO customer_facts (customer_id, key, owner) VALUES (?, 'k', 'customer')", false},
      {"推送过有限公司", "INSERT INTO customer_intel (customer_id, intel_id) VALUES (?, 9)", false},
      {"忽略情报有限公司", "INSERT INTO radar_feedback (customer_id, intel_id, action) VALUES (?, 9, 'ignored')", false},
      {"聊过天有限公司", "INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', '你好')", true},
      {"深挖过有限公司", "UPDATE customers SET is_activated = 1 WHERE id = ?", true},
      {"改过状态有限公司", "INSERT INTO customer_events (customer_id, event_type, content) VALUES (?, '状态变更', '状态 改为 已报价')", true},
      {"锁定全称有限公司", "INSERT INTO customer_events (customer_id, event_type) VALUES (?, '全称锁定')", true},
      {"销售事实有限公司", "INSERT INTO customer_facts (customer_id, key, owner) VALUES (?, 'k', 'sales')", true},
      {"练习过有限公司", "INSERT INTO roleplay_sessions (customer_id, mode) VALUES (?, 'x')", true},
      {"发过话术有限公司", "INSERT INTO ammo_usage (customer_id, block_id) VALUES (?, 'b1')", true},
      {"发过情报有限公司", "INSERT INTO radar_feedback (customer_id, intel_id, action) VALUES (?, 9, 'sent')", true},
      {"手改电话有限公司", "phone", true},
  };
  record(U(kBatch));
  std::vector<qint64> ids;
  for (const auto& c : cases) {
    ids.push_back(add_customer({{U("full_name"), U(c.name)}, {U("import_batch_id"), U(kBatch)}}));
    if (QByteArray(c.trace) == "phone") {
      edit_phone_by_hand(ids.back());
    } else if (*c.trace) {
      exec(U(c.trace), {ids.back()});
    }
  }
  // A customer the import only merged into keeps its own mark; other routes carry none.
  const qint64 merged = add_customer({{U("full_name"), U("并入客户有限公司")}, {U("import_batch_id"), U("IMP20250101_000000")}});
  const qint64 other = add_customer({{U("full_name"), U("手工建档有限公司")}});

  // Five to a slice: the kept customers of one slice lose their marks together.
  WriteSlices five_each;
  five_each.budget = ms(0);
  five_each.step = 5;
  const ImportRevokeResult r = revoke_import_batch(U(kBatch), five_each);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.removed, 6);
  EXPECT_EQ(r.kept, 9);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const qint64 found = scalar(U("SELECT COUNT(*) FROM customers WHERE id = ?"), {ids[i]});
    EXPECT_EQ(found, cases[i].kept ? 1 : 0) << cases[i].name;
    if (cases[i].kept) {
      EXPECT_EQ(mark_of(ids[i]), QString()) << cases[i].name;
    }
  }
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM customer_facts WHERE customer_id = ?"), {ids[3]}), 0);
  EXPECT_EQ(mark_of(merged), U("IMP20250101_000000"));
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM customers WHERE id = ?"), {other}), 1);
  EXPECT_TRUE(log.contains(U("[撤销导入] 批次 IMP20260305_100000：已删除 6 个，保留 9 个已跟进客户")));
  // The record stays, now empty; a second undo finds nobody.
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM import_batches")), 1);
  const ImportRevokeResult again = revoke_import_batch(U(kBatch));
  EXPECT_EQ(again.removed, 0);
  EXPECT_EQ(again.kept, 0);
  EXPECT_EQ(import_revoke_message(again),
            U("已删除 0 个未跟进客户。\n没有需要保留的客户。\n并入已有客户的行不受影响：导入时补上的资料会保留。"));
  EXPECT_EQ(import_revoke_message(r), U("已删除 6 个未跟进客户。\n保留 9 个已跟进客户（已解锁批次标记，数据都在）。\n"
                                        "并入已有客户的行不受影响：导入时补上的资料会保留。"));
}

TEST_F(ImportBatchesTest, EachCustomerIsDecidedAgainWhenItsTurnComes) {
  record(U(kBatch));
  const qint64 first = add_customer({{U("full_name"), U("先删客户有限公司")}, {U("import_batch_id"), U(kBatch)}});
  const qint64 last = add_customer({{U("full_name"), U("仍未跟进有限公司")}, {U("import_batch_id"), U(kBatch)}});
  const qint64 chatted = add_customer({{U("full_name"), U("刚聊上有限公司")}, {U("import_batch_id"), U(kBatch)}});
  const qint64 moved = add_customer({{U("full_name"), U("改了批次有限公司")}, {U("import_batch_id"), U(kBatch)}});
  // Work that lands after the batch was read and before the second slice, as another
  // writer's lands while the undo lets go of the lock: a message for one customer and
  // another batch for the next, committed with the first slice as its first customer goes.
  exec(U("CREATE TRIGGER meanwhile AFTER DELETE ON customers WHEN OLD.id = %1 BEGIN "
         "INSERT INTO messages (customer_id, role, content) VALUES (%2, 'user', '在吗'); "
         "UPDATE customers SET import_batch_id = 'IMP20250101_000000' WHERE id = %3; END")
           .arg(first)
           .arg(chatted)
           .arg(moved));
  WriteSlices two_each;
  two_each.budget = ms(0);
  two_each.step = 2;
  const ImportRevokeResult r = revoke_import_batch(U(kBatch), two_each);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.removed, 2);
  EXPECT_EQ(r.kept, 1);
  for (const qint64 gone : {first, last}) EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM customers WHERE id = ?"), {gone}), 0);
  EXPECT_EQ(mark_of(chatted), QString());
  EXPECT_EQ(mark_of(moved), U("IMP20250101_000000"));
}

TEST_F(ImportBatchesTest, AnUndoneCustomerGoesWholeAndAKeptOneKeepsItsFiles) {
  const qint64 gone = untouched(U("误导入客户有限公司"), U("a"));
  // Followed up: the seeded customer of the deletions, with messages, images and every table.
  const qint64 kept = seed(U("已跟进客户有限公司"), U("b"));
  exec(U("UPDATE customers SET import_batch_id = ? WHERE id = ?"), {U(kBatch), kept});
  marks({gone, kept});
  const qint64 before = rows_of(kept);

  const ImportRevokeResult r = revoke_import_batch(U(kBatch));
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(r.kept, 1);
  EXPECT_EQ(rows_of(gone), 0);
  EXPECT_FALSE(exists(U("data/uploads/card_a.png")));
  EXPECT_FALSE(has_file(U("误导入客户有限公司")));
  EXPECT_EQ(rows_of(kept), before);
  for (const char* f : {"card_b.png", "shot_b.png", "long_b.png", "long_b_slice_0.png", "doc_b.pdf"})
    EXPECT_TRUE(exists(U("data/uploads/") + U(f))) << f;
  EXPECT_TRUE(has_file(U("已跟进客户有限公司")));
  EXPECT_EQ(used_by(), ojson::array({kept}));
}

TEST_F(ImportBatchesTest, AFailedUndoReportsTheFailureAndKeepsFilesOfWhatStays) {
  const qint64 a = untouched(U("提交失败客户有限公司"), U("a"));
  // A deferred reference makes the commit fail.
  exec(U("CREATE TABLE guard (cid INTEGER REFERENCES customers(id) DEFERRABLE INITIALLY DEFERRED)"));
  exec(U("INSERT INTO guard (cid) VALUES (?)"), {a});
  conn()->execute(U("PRAGMA foreign_keys = ON"));
  const ImportRevokeResult r = revoke_import_batch(U(kBatch));
  conn()->execute(U("PRAGMA foreign_keys = OFF"));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.removed, 0);
  EXPECT_EQ(mark_of(a), U(kBatch));
  EXPECT_TRUE(exists(U("data/uploads/card_a.png")));
  EXPECT_TRUE(has_file(U("提交失败客户有限公司")));
  const QString text = import_revoke_message(r);
  EXPECT_TRUE(text.startsWith(U("撤销没有全部完成："))) << text.toStdString();
  EXPECT_TRUE(text.contains(U("已删除 0 个未跟进客户。"))) << text.toStdString();
}

// An undo that meets a full disk says so in the user's words, not SQLite's.
TEST_F(ImportBatchesTest, AnUndoOnAFullDiskSaysSoInChinese) {
  const qint64 a = untouched(U("磁盘满客户有限公司"), U("a"));
  // Each deletion of a customer needs new pages, which the file may not grow by.
  exec(U("CREATE TABLE filler (b BLOB)"));
  exec(U("CREATE TRIGGER grow BEFORE DELETE ON customers BEGIN INSERT INTO filler VALUES (zeroblob(1000000)); END"));
  const int pages = int(scalar(U("PRAGMA page_count")));
  conn()->execute(U("PRAGMA max_page_count=%1").arg(pages)).fetchall();
  const ImportRevokeResult r = revoke_import_batch(U(kBatch));
  conn()->execute(U("PRAGMA max_page_count=1073741823")).fetchall();
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.removed, 0);
  EXPECT_EQ(mark_of(a), U(kBatch));
  const QString text = import_revoke_message(r);
  EXPECT_TRUE(text.startsWith(U("撤销没有全部完成：磁盘空间已满，数据库无法写入。\n"))) << text.toStdString();
}

TEST_F(ImportBatchesTest, ARecordWithoutBatchNumberIsRefused) {
  const qint64 manual = customer(U("手工建档有限公司"));
  for (const QString& no : {QString(), U("  ")}) {
    const ImportRevokeResult r = revoke_import_batch(no);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.removed, 0);
  }
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM customers WHERE id = ?"), {manual}), 1);
}

TEST_F(ImportBatchesTest, RecordsListTheNewest200WithLiveCountsAndTheCleanUpTakesEveryEmptyOne) {
  for (int i = 0; i < 205; ++i) record(U("IMP20260101_%1").arg(i, 6, 10, QLatin1Char('0')));
  record(U(""), {}, U(""));  // an old record without a number
  add_customer({{U("full_name"), U("最早批次客户有限公司")}, {U("import_batch_id"), U("IMP20260101_000000")}});
  for (int i = 0; i < 3; ++i)
    add_customer({{U("full_name"), U("最新批次客户%1有限公司").arg(i)}, {U("import_batch_id"), U("IMP20260101_000204")}});

  const ImportBatchList list = read_import_batches(200);
  ASSERT_EQ(list.records.size(), 200u);
  EXPECT_EQ(list.records[0].batch_no, QString());
  EXPECT_EQ(list.records[1].batch_no, U("IMP20260101_000204"));
  EXPECT_EQ(list.records[1].live, 3);
  EXPECT_EQ(list.records[2].live, 0);
  EXPECT_EQ(list.records[0].live, 0);
  EXPECT_EQ(import_batch_item_text(list.records[1]),
            U("2026-03-05 10:00　老客户.xlsx　成功 100/120　重复 15　缺全称 5　库内现存 3 条"));
  EXPECT_EQ(import_batch_item_text(list.records[0]).left(7), U("2026-03-05 10:00　未记文件名").left(7));
  EXPECT_TRUE(import_batch_item_text(list.records[0]).contains(U("　未记文件名　")));
  // The record keeps its nine fields in table order.
  EXPECT_EQ(ImportBatchRecord::from_row(list.records[1].row()).row(), list.records[1].row());

  // Every empty record goes, listed or not (the oldest has a customer and stays).
  const ImportCleanResult clean = clean_empty_import_batches();
  EXPECT_FALSE(clean.failed);
  EXPECT_EQ(clean.cleaned, 204);
  EXPECT_EQ(column(U("SELECT batch_no FROM import_batches ORDER BY id")),
            QStringList({U("IMP20260101_000000"), U("IMP20260101_000204")}));
  EXPECT_EQ(import_clean_message(clean), U("已清理 204 条空记录（库内没有客户的批次）。\n客户数据没有任何改动。"));
  EXPECT_EQ(customers(), 4);
  EXPECT_EQ(clean_empty_import_batches().cleaned, 0);
}

TEST_F(ImportBatchesTest, AFailedCleanUpReportsZeroAndKeepsEveryRecord) {
  record(U("IMP20260101_000001"));
  exec(U("CREATE TRIGGER refuse BEFORE DELETE ON import_batches BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  const ImportCleanResult r = clean_empty_import_batches();
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.cleaned, 0);
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM import_batches")), 1);
  EXPECT_TRUE(import_clean_message(r).contains(U("已清理 0 条空记录")));
  EXPECT_TRUE(log.contains(U("[清理导入记录失败] ")));
}

TEST(ImportBatchDetail, ShowsTheFirst30NamesOfEachList) {
  QStringList many;
  for (int i = 1; i <= 45; ++i) many << U("公司%1").arg(i);
  ojson detail = {{"skipped", ojson::array()}, {"missing_full", ojson::array({"某某科技"})}};
  for (const QString& n : many) detail["skipped"].push_back(n.toStdString());
  const struct {
    QString detail;
    QString text;
  } cases[] = {
      {QString(), U("批次 B\n重复跳过的公司：无\n缺全称的公司：无")},
      {U("{not json"), U("批次 B\n重复跳过的公司：无\n缺全称的公司：无")},
      {U("[1, 2]"), U("批次 B\n重复跳过的公司：无\n缺全称的公司：无")},
      {U("{\"skipped\": \"x\"}"), U("批次 B\n重复跳过的公司：无\n缺全称的公司：无")},
      {QString::fromStdString(detail.dump()),
       U("批次 B\n重复跳过的公司：") + many.mid(0, 30).join(U("、")) + U("\n缺全称的公司：某某科技")},
  };
  for (const auto& c : cases) {
    ImportBatchRecord r;
    r.batch_no = U("B");
    r.detail = c.detail;
    EXPECT_EQ(import_batch_detail_text(r), c.text) << c.detail.toStdString();
  }
}

}  // namespace
}  // namespace vm::test
