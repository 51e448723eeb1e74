// The re-filing's apply and its automatic run: the verified copy first, then per customer
// the filing, the ledger fact of the filing left and the event; a failing customer undoes
// only itself; a failed copy writes nothing.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "db/backup.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/org_schedules.h"
#include "reclass/mode_reclass_apply.h"
#include "reclass/mode_reclass_dialogs.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class ModeReclassApply : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_schedule_caches();
  }
  void TearDown() override {
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  void exec(const QString& sql, const DbParams& p = {}) {
    auto c = conn();
    c->execute(sql, p);
    c->commit();
  }
  std::vector<ReclassItem> items(int n, const QString& old_ind = QStringLiteral("旧行业")) {
    std::vector<ReclassItem> out;
    for (int i = 0; i < n; ++i) {
      ReclassItem it;
      it.id = add_customer({{"name", QStringLiteral("客户%1").arg(i)}, {"industry", old_ind}, {"product_line", "旧线"}});
      it.old_ind = old_ind;
      it.old_pl = QStringLiteral("旧线");
      it.new_ind = QStringLiteral("照明");
      it.new_pl = QStringLiteral("户外照明");
      it.word = QStringLiteral("路灯");
      it.ok = true;
      out.push_back(it);
    }
    return out;
  }
  QStringList backups() { return QDir(BACKUP_DIR).entryList({QStringLiteral("velmoran_before_reclass_*")}, QDir::Files); }
  qint64 refiled() { return scalar(QStringLiteral("SELECT count(*) FROM customers WHERE product_line = '户外照明'")); }
};

TEST_F(ModeReclassApply, WritesFilingLedgerAndEventPerCustomerAfterAVerifiedCopy) {
  struct Case {
    const char* view_mode;
    const char* key;
  };
  for (const Case& c : {Case{" Industry ", "mode_class:project"}, Case{"project", "mode_class:industry"},
                        Case{"custom_x", "mode_class:industry"}}) {
    SCOPED_TRACE(c.view_mode);
    exec(QStringLiteral("DELETE FROM customers"));
    exec(QStringLiteral("DELETE FROM customer_facts"));
    exec(QStringLiteral("DELETE FROM customer_events"));
    CONFIG.set("view_mode", c.view_mode);
    std::vector<ReclassItem> list = items(3, QStringLiteral("五金"));
    list[2].old_pl.clear();  // as the analysis reads a customer without a line
    exec(QStringLiteral("UPDATE customers SET product_line = NULL WHERE id = ?"), {list[2].id});
    // Earlier facts under the key are replaced by one; another key stays.
    exec(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value) VALUES (?, ?, 'a'), (?, ?, 'b'), (?, 'other', 'c')"),
         {list[0].id, QString::fromUtf8(c.key), list[0].id, QString::fromUtf8(c.key), list[0].id});
    const ReclassApplyOutcome o = _reclass_apply(list, true);
    EXPECT_EQ(o.stage, ReclassApplyOutcome::Stage::Written);
    EXPECT_EQ(o.written, 3);
    EXPECT_EQ(refiled(), 3);
    EXPECT_EQ(column(QStringLiteral("SELECT value FROM customer_facts WHERE key = ? ORDER BY customer_id"), {QString::fromUtf8(c.key)}),
              (QStringList{R"({"ind": "五金", "pl": "旧线"})", R"({"ind": "五金", "pl": "旧线"})", R"({"ind": "五金", "pl": ""})"}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM customer_facts WHERE key = 'other'")), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT owner || '|' || source || '|' || confidence FROM customer_facts WHERE key = ?"),
                   {QString::fromUtf8(c.key)}),
              QStringLiteral("customer|模式迁移|high"));
    EXPECT_EQ(column(QStringLiteral("SELECT event_type || '|' || content FROM customer_events")),
              QStringList(3, QStringLiteral("模式迁移|[模式迁移] 已按当前版本的行业口径重新归类（依据：路灯）｜展会：未挂排期")));
    // The copy opens with the key and holds the customers as they were.
    ASSERT_FALSE(o.copy_path.isEmpty());
    EXPECT_TRUE(QFile::exists(o.copy_path));
    auto copy = open_file(o.copy_path, true);
    EXPECT_EQ((*copy->execute(QStringLiteral("SELECT count(*) FROM customers WHERE industry = '五金'")).fetchone())[0].toInt(), 3);
    copy->close();
  }
}

TEST_F(ModeReclassApply, AFailingCustomerUndoesOnlyItselfAndTheCopyHoldsTheStateBefore) {
  CONFIG.set("view_mode", "industry");
  const std::vector<ReclassItem> list = items(10);
  exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON customers WHEN old.id = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
           .arg(list[4].id));
  test::LogCapture log;
  const ReclassApplyOutcome o = _reclass_apply(list, true);
  EXPECT_EQ(o.stage, ReclassApplyOutcome::Stage::Failed);
  EXPECT_EQ(o.written, 4);
  EXPECT_TRUE(o.error.contains(QStringLiteral("refused")));
  EXPECT_TRUE(log.contains(QStringLiteral("[模式迁移失败，已回滚] ")));
  EXPECT_EQ(refiled(), 4);
  // The fifth customer keeps its filing, fact-less and event-less; the rest were not reached.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM customer_facts WHERE customer_id = ?"), {list[4].id}), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM customer_events")), 4);
  auto copy = open_file(o.copy_path, true);
  EXPECT_EQ((*copy->execute(QStringLiteral("SELECT count(*) FROM customers WHERE product_line = '旧线'")).fetchone())[0].toInt(), 10);
  copy->close();
  // The same list again: the four hold their new filing and are left alone, the fifth fails again.
  EXPECT_EQ(_apply_mode_reclass_silent(list), 0);
  EXPECT_EQ(refiled(), 4);
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM customer_events")), 4);
}

TEST_F(ModeReclassApply, AFailedLedgerWriteKeepsTheEarlierFactAndStillRefiles) {
  CONFIG.set("view_mode", "industry");
  const std::vector<ReclassItem> list = items(2);
  exec(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value) VALUES (?, 'mode_class:project', 'earlier')"), {list[0].id});
  exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON customer_facts WHEN new.customer_id = %1 BEGIN SELECT RAISE(ABORT, 'no ledger'); END")
           .arg(list[0].id));
  test::LogCapture log;
  const ReclassApplyOutcome o = _reclass_apply(list, false);
  EXPECT_EQ(o.stage, ReclassApplyOutcome::Stage::Written);
  EXPECT_EQ(o.written, 2);
  EXPECT_TRUE(log.contains(QStringLiteral("[模式迁移] 台账写入失败（不影响迁移）no ledger")));
  EXPECT_EQ(text(QStringLiteral("SELECT value FROM customer_facts WHERE customer_id = ?"), {list[0].id}), QStringLiteral("earlier"));
  EXPECT_EQ(refiled(), 2);
  EXPECT_TRUE(backups().isEmpty());  // no copy asked for
}

// The window stays usable while the re-filing runs: a customer the user moved to another
// root or line, or bound to other shows, since the analysis keeps what the user gave it,
// and one deleted meanwhile gets no ledger fact and no event. None counts as re-filed.
TEST_F(ModeReclassApply, ACustomerMovedOrDeletedSinceTheAnalysisIsLeftAlone) {
  CONFIG.set("view_mode", "industry");
  const std::vector<ReclassItem> list = items(6);
  exec(QStringLiteral("UPDATE customers SET industry = '家电' WHERE id = ?"), {list[1].id});      // another root
  exec(QStringLiteral("UPDATE customers SET product_line = '手工线' WHERE id = ?"), {list[2].id});  // another line
  exec(QStringLiteral("DELETE FROM customers WHERE id = ?"), {list[3].id});
  exec(QStringLiteral("UPDATE customers SET exhibition_ids = '2026越南展' WHERE id = ?"), {list[4].id});  // other shows
  const ReclassApplyOutcome o = _reclass_apply(list, false);
  EXPECT_EQ(o.stage, ReclassApplyOutcome::Stage::Written);
  EXPECT_EQ(o.written, 2);
  EXPECT_EQ(o.left_alone, 4);
  EXPECT_EQ(column(QStringLiteral("SELECT id || '|' || industry || '|' || product_line || '|' || COALESCE(exhibition_ids, '') "
                                  "FROM customers ORDER BY id")),
            (QStringList{QStringLiteral("%1|照明|户外照明|").arg(list[0].id), QStringLiteral("%1|家电|旧线|").arg(list[1].id),
                         QStringLiteral("%1|旧行业|手工线|").arg(list[2].id),
                         QStringLiteral("%1|旧行业|旧线|2026越南展").arg(list[4].id),
                         QStringLiteral("%1|照明|户外照明|").arg(list[5].id)}));
  for (const char* table : {"customer_facts", "customer_events"})
    EXPECT_EQ(column(QStringLiteral("SELECT customer_id FROM %1 ORDER BY customer_id").arg(QLatin1String(table))),
              (QStringList{QString::number(list[0].id), QString::number(list[5].id)}))
        << table;
}

TEST_F(ModeReclassApply, AFailedCopyWritesNothingAndAnEmptyListDoesNothing) {
  CONFIG.set("view_mode", "industry");
  const std::vector<ReclassItem> list = items(2);
  {
    test::LogCapture log;
    EXPECT_EQ(_reclass_apply({}, true).stage, ReclassApplyOutcome::Stage::Empty);
    EXPECT_EQ(_apply_mode_reclass_silent({}), 0);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(QDir(BACKUP_DIR).exists());
  }
  QFile blocker(BACKUP_DIR);  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  test::LogCapture log;
  const ReclassApplyOutcome o = _reclass_apply(list, true);
  EXPECT_EQ(o.stage, ReclassApplyOutcome::Stage::CopyFailed);
  EXPECT_FALSE(o.error.isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("[模式迁移] 备份失败：")));
  EXPECT_EQ(_apply_mode_reclass_silent(list), -1);
  EXPECT_EQ(refiled(), 0);
}

TEST_F(ModeReclassApply, SlicesCommitOftenAndTheRotationLeavesTheCopy) {
  CONFIG.set("view_mode", "industry");
  const std::vector<ReclassItem> list = items(30);
  WriteSlices tiny;
  tiny.budget = std::chrono::milliseconds(0);  // one customer per slice
  const ReclassApplyOutcome o = _reclass_apply(list, true, tiny);
  EXPECT_EQ(o.written, 30);
  EXPECT_EQ(refiled(), 30);
  auto_backup();
  EXPECT_EQ(backups().size(), 1);
}

TEST_F(ModeReclassApply, TheAutomaticJobCountsAndAReturnRestoresTheEarlierFiling) {
  set_MATRIX_DICT(ojson::parse(R"({"industries": {"照明": {"categories": {"户外照明": ["路灯"]}}, "家电": {}}})"));
  set_INDUSTRY_DICT(ojson::parse(R"({"categories": {"灯饰": ["吊灯"]}})"));
  CONFIG.set("current_industry", "照明");
  for (int i = 0; i < 10; ++i)
    add_customer({{"name", QStringLiteral("客户%1").arg(i)}, {"product_line", "灯饰"}, {"note", i < 7 ? "路灯" : "别的"}});

  CONFIG.set("view_mode", "industry");
  QVariantMap s = _auto_migrate_job(QStringLiteral("industry"));
  EXPECT_EQ(s.value("mode").toString(), QStringLiteral("industry"));
  EXPECT_EQ(s.value("total").toInt(), 10);
  EXPECT_EQ(s.value("applied").toInt(), 7);
  EXPECT_EQ(s.value("bad").toInt(), 3);
  EXPECT_TRUE(s.value("error").toString().isEmpty());
  EXPECT_EQ(backups().size(), 1);
  EXPECT_EQ(refiled(), 7);

  // Back in the project edition: the seven come back to their earlier line from the ledger.
  CONFIG.set("view_mode", "project");
  s = _auto_migrate_job(QStringLiteral("project"));
  EXPECT_EQ(s.value("total").toInt(), 7);
  EXPECT_EQ(s.value("applied").toInt(), 7);
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM customers WHERE product_line = '灯饰'")), 10);

  // Nobody with a proposal: no apply and no copy.
  exec(QStringLiteral("UPDATE customers SET product_line = '别的', note = ''"));
  exec(QStringLiteral("DELETE FROM customer_facts"));
  QDir(BACKUP_DIR).removeRecursively();
  s = _auto_migrate_job(QStringLiteral("project"));
  EXPECT_EQ(s.value("total").toInt(), 10);
  EXPECT_EQ(s.value("applied").toInt(), 0);
  EXPECT_EQ(s.value("bad").toInt(), 10);
  EXPECT_FALSE(QDir(BACKUP_DIR).exists());

  // A dictionary of the wrong shape: the error, logged.
  set_INDUSTRY_DICT(ojson::parse(R"({"categories": ["not", "a", "map"]})"));
  test::LogCapture log;
  s = _auto_migrate_job(QStringLiteral("project"));
  EXPECT_FALSE(s.value("error").toString().isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("[模式迁移] 自动迁移异常：")));
}

// The user moves one customer and deletes another while the automatic run writes (here:
// as the run writes the first customer): the summary and its box count them as left
// alone, as the run's log line does, so the figures shown add up to the customers found.
TEST_F(ModeReclassApply, TheAutomaticSummaryCountsTheCustomersLeftAloneMeanwhile) {
  set_MATRIX_DICT(ojson::parse(R"({"industries": {"照明": {"categories": {"户外照明": ["路灯"]}}, "家电": {}}})"));
  set_INDUSTRY_DICT(ojson::parse(R"({"categories": {"灯饰": ["吊灯"]}})"));
  CONFIG.set("current_industry", "照明");
  QList<qint64> ids;
  for (int i = 0; i < 10; ++i)
    ids << add_customer({{"name", QStringLiteral("客户%1").arg(i)}, {"product_line", "灯饰"}, {"note", i < 7 ? "路灯" : "别的"}});
  exec(QStringLiteral("CREATE TRIGGER the_user AFTER UPDATE OF industry ON customers WHEN old.id = %1 BEGIN "
                      "UPDATE customers SET product_line = '手工线' WHERE id = %2; DELETE FROM customers WHERE id = %3; END")
           .arg(ids[0])
           .arg(ids[2])
           .arg(ids[3]));
  CONFIG.set("view_mode", "industry");
  test::LogCapture log;
  const QVariantMap s = _auto_migrate_job(QStringLiteral("industry"));
  EXPECT_EQ(s.value("total").toInt(), 10);
  EXPECT_EQ(s.value("applied").toInt(), 5);
  EXPECT_EQ(s.value("bad").toInt(), 3);
  EXPECT_EQ(s.value("left_alone").toInt(), 2);
  EXPECT_EQ(refiled(), 5);
  EXPECT_TRUE(log.contains(QStringLiteral("[模式迁移] 完成 5 家，2 家在迁移期间已被改动或删除，保留原样")));

  const ReclassSummaryBox box = make_reclass_summary_box(nullptr, s);
  EXPECT_EQ(box.box->text(), QStringLiteral("检测到切换到【岚途】模式：10 家客户需要归位，已自动匹配 5 条。"));
  EXPECT_TRUE(box.box->informativeText().startsWith(
      QStringLiteral("成功匹配：5 条\n未分配：3 条\n保留原样：2 条（迁移期间已被改动或删除）\n\n未分配原因：")))
      << box.box->informativeText().toStdString();
  delete box.box;

  // Nobody left alone: the box says nothing of it.
  QVariantMap plain = s;
  plain["left_alone"] = 0;
  const ReclassSummaryBox none = make_reclass_summary_box(nullptr, plain);
  EXPECT_FALSE(none.box->informativeText().contains(QStringLiteral("保留原样"))) << none.box->informativeText().toStdString();
  delete none.box;
}

}  // namespace
}  // namespace vm
