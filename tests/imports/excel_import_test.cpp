// The Excel import's batch saver and worker: row preparation, chunks and their
// transactions, batch marks, events and queue, the import record and its batch number.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <memory>
#include <mutex>

#include "core/config_store.h"
#include "core/text.h"
#include "exhibitions/dictionaries.h"
#include "imports/excel_import_worker.h"
#include "imports/import_batches.h"
#include "records/customer_dedupe.h"
#include "records/customer_grade.h"
#include "records/records_fixture.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

// Takes the literal's bytes as UTF-8, so Chinese text in the tests reaches the code as proper
// QStrings whatever the local encoding is.
QString S(const char* s) { return from_utf8(std::string(s)); }

// Field names pass through Latin-1 and so must be plain ASCII, while values are UTF-8. The fields
// keep the order they are written in, which matters where a row is graded on its joined values.
ExcelImportRow R(std::initializer_list<std::pair<const char*, const char*>> fields) {
  ExcelImportRow r;
  for (const auto& [f, v] : fields) r.fields.emplace_back(QString::fromLatin1(f), S(v));
  return r;
}

// Reads a payload entry that has to exist and be a string: at() and get() throw otherwise, so a
// key dropped from the payload fails the test instead of comparing as empty text.
QString P(const ExcelPreparedRow& rec, const char* key) { return from_utf8(rec.payload.at(key).get<std::string>()); }

// What a run reported, recorded in the worker's thread.
struct Signals {
  // The handlers that fill these lists run in the worker's thread. run() returns once that thread
  // has ended, so the tests read the lists without taking the lock.
  std::mutex m;
  std::vector<std::pair<int, int>> progress;
  std::vector<int> finished;
  QStringList failed;
};

// Gives the tests two ways in. They call the preparing and saving functions directly on a
// hand-made state(), or drive a whole worker thread with run() and then look at its signals, its
// state and the database.
class ExcelImport : public test::RecordsDbTest {
 protected:
  // The base fixture goes first, then the state that outlives a single test is put to a known
  // value. The product line expectations below depend on exactly these three categories and their
  // sublines.
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_dedupe_memo();
    set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {"金属切削机床": ["车床", "加工中心"], "激光设备": ["激光"], "焊接设备": ["氩弧焊"]}})J"));
  }
  // The dictionary set in SetUp does not belong to the fixture object, so it has to be put back
  // here or later tests would see these three categories.
  void TearDown() override {
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }

  // A state such as a worker would hold, for tests that call the functions without one. The fixed
  // time lets a test check the filled-in last contact literally. Known names gather in the state,
  // so cases that reuse a company name need a new one each.
  ExcelImportState state() {
    ExcelImportState s;
    s.batch_no = QStringLiteral("IMP20260312_143005");
    s.current_ex = S("上海机床展");
    s.current_ind = S("机床");
    s.now = QStringLiteral("2026-03-12 14:30");
    return s;
  }

  // Runs a worker to its end.
  std::unique_ptr<ExcelImportWorker> run(std::vector<ExcelImportRow> rows, Signals& sig,
                                         const QString& batch_no = QStringLiteral("IMP20260312_143005"),
                                         const QString& ex = S("上海机床展")) {
    auto w = std::make_unique<ExcelImportWorker>(std::move(rows), ex, S("机床"), batch_no, QStringLiteral("老客户.xlsx"));
    // The direct connection runs the handler in the emitting thread. A queued one would need an
    // event loop in the test's thread, which is blocked in wait(), so nothing would have arrived
    // by the time run() returns.
    QObject::connect(w.get(), &ExcelImportWorker::progress, w.get(), [&sig](int c, int t) {
      std::lock_guard g(sig.m);
      sig.progress.emplace_back(c, t);
    }, Qt::DirectConnection);
    QObject::connect(w.get(), &ExcelImportWorker::finished_all, w.get(), [&sig](int n) {
      std::lock_guard g(sig.m);
      sig.finished.push_back(n);
    }, Qt::DirectConnection);
    QObject::connect(w.get(), &ExcelImportWorker::failed, w.get(), [&sig](const QString& e) {
      std::lock_guard g(sig.m);
      sig.failed << e;
    }, Qt::DirectConnection);
    // wait() returns after the thread has ended. From then on the caller can read the worker's
    // state() and the recorded signals without a race.
    w->start();
    w->wait();
    return w;
  }

  // Rows that neither repeat a company nor a phone among themselves; a different start index gives
  // rows that do not clash with an earlier set. The names end in 有限公司, so none of them counts as
  // lacking a full name.
  static std::vector<ExcelImportRow> distinct_rows(int n, int from = 0) {
    std::vector<ExcelImportRow> rows;
    for (int i = from; i < from + n; ++i) {
      ExcelImportRow r;
      // The index is padded to eight digits after 139, giving the eleven digits of a valid number:
      // row 5 has 13900000005. Grades go round A, B, C, D, so row 5 has 5 % 4 = 1, a B.
      r.fields = {{QStringLiteral("company"), QStringLiteral("杭州第%1精密机械有限公司").arg(i)},
                  {QStringLiteral("contact"), QStringLiteral("联系人%1").arg(i)},
                  {QStringLiteral("phone"), QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'))},
                  {QStringLiteral("grade"), QString(QChar(u'A' + i % 4))}};
      rows.push_back(r);
    }
    return rows;
  }
};

TEST_F(ExcelImport, PhoneRules) {
  const struct {
    const char* phone;
    int bad;
  } cases[] = {
      {"13800138000", 0}, {"1３８００１３８０００", 0}, {"１３８００１３８０００", 1}, {"138-0013-8000", 1}, {"+8613800138000", 1},
      {"+86 13800138000", 1}, {"138 0013 8000", 1}, {"23800138000", 1}, {"1380013800", 1},
      {"13800138000.0", 1}, {"", 0},
  };
  // Two cases differ in their first character alone: an ASCII 1 followed by full-width digits is
  // accepted, a full-width 1 is not. An empty phone is no fault, but a number that kept its ".0"
  // is.
  for (const auto& c : cases) {
    // All cases name the same company. With a shared state the second case would be left out as
    // known and records would be empty.
    ExcelImportState s = state();
    const ExcelPreparedChunk chunk = _excel_prepare_chunk({R({{"company", "甲方科技"}, {"phone", c.phone}})}, s);
    EXPECT_EQ(chunk.bad_phone, c.bad) << c.phone;
    ASSERT_EQ(chunk.records.size(), 1u) << c.phone;  // kept in every case, as written
    EXPECT_EQ(P(chunk.records[0], "phone"), S(c.phone));
  }
  // A repeat within the chunk counts, also on a row then left out as known; two chunks do not share phones.
  ExcelImportState s = state();
  // Row 1 brings the phone, row 2 repeats it and is left out because its company is known, row 3
  // repeats it under a new company. That makes two bad phones but two records, rows 1 and 3.
  const ExcelPreparedChunk one = _excel_prepare_chunk(
      {R({{"company", "甲方科技"}, {"phone", "13800138000"}}), R({{"company", "甲方科技"}, {"phone", "13800138000"}}),
       R({{"company", "乙方科技"}, {"phone", "13800138000"}})},
      s);
  EXPECT_EQ(one.bad_phone, 2);
  EXPECT_EQ(one.records.size(), 2u);
  // The same state is passed again and the phone is still not a repeat: phones seen live for one
  // call, whereas company names stay in the state.
  EXPECT_EQ(_excel_prepare_chunk({R({{"company", "丙方科技"}, {"phone", "13800138000"}})}, s).bad_phone, 0);
}

TEST_F(ExcelImport, KnownCompaniesFullNamesAndBadRows) {
  ExcelImportState s = state();
  const ExcelPreparedChunk chunk = _excel_prepare_chunk(
      {R({{"company", "深圳市某某科技有限公司"}}), R({{"company", "某某科技"}}), R({{"company", "集团"}}),
       R({{"company", "集团"}}), R({{"company", "某"}}), R({{"company", " "}}), R({{"contact", "无公司"}}),
       R({{"company", "乙乙商贸"}})},
      s);
  // The three are the one-character name, the blank name and the row with no company field. Of
  // eight rows that leaves five, and one of these is left out as known, hence the four records.
  EXPECT_EQ(chunk.bad_rows, 3);
  ASSERT_EQ(chunk.records.size(), 4u);
  // The name with its legal ending is kept as the full name, and the company is the same name
  // without 有限公司. The second row, 某某科技, matches it although it also lacks the city.
  EXPECT_EQ(P(chunk.records[0], "full_name"), S("深圳市某某科技有限公司"));
  EXPECT_EQ(P(chunk.records[0], "company"), S("深圳市某某科技"));
  // A name that normalises to nothing is neither known nor remembered.
  EXPECT_EQ(P(chunk.records[1], "company"), S("集团"));
  // Both 集团 rows come through. Were the empty normalised name remembered, the second would be
  // taken for a duplicate, and so would unrelated names that also reduce to nothing.
  EXPECT_EQ(P(chunk.records[2], "company"), S("集团"));
  // Without a legal ending the name is not taken for a full name: full_name stays empty and the
  // text goes into company alone.
  EXPECT_EQ(P(chunk.records[3], "full_name"), S(""));
  EXPECT_EQ(P(chunk.records[3], "company"), S("乙乙商贸"));
  // The row left out as known and the rows without a full name are marked; they are
  // counted once the rows are stored.
  EXPECT_EQ(chunk.skipped, (std::vector<std::pair<std::size_t, QString>>{{1, S("某某科技")}}));
  // Preparing adds to the names known in the state but leaves its counts and lists alone. A chunk
  // may still fail to be stored, and then its rows must not have been counted.
  EXPECT_TRUE(s.skipped_companies.isEmpty());
  EXPECT_EQ(std::vector<bool>({chunk.records[0].missing_full, chunk.records[1].missing_full,
                               chunk.records[2].missing_full, chunk.records[3].missing_full}),
            std::vector<bool>({false, true, true, true}));
  EXPECT_TRUE(s.missing_companies.isEmpty());
  EXPECT_EQ(s.missing_full_count, 0);
  // A later chunk knows the earlier one's companies.
  const ExcelPreparedChunk later = _excel_prepare_chunk({R({{"company", "乙乙商贸"}})}, s);
  EXPECT_TRUE(later.records.empty());
  EXPECT_EQ(later.skipped, (std::vector<std::pair<std::size_t, QString>>{{0, S("乙乙商贸")}}));
}

TEST_F(ExcelImport, ProductLinesStatusNoteAndDates) {
  // Three times the length that a subline may have, so the cut to 100 characters shows.
  const QString long_product = QString(300, QChar(u'件'));
  const struct {
    ExcelImportRow row;
    const char* line;
    QString sub;
    const char* status;
    const char* note;
  } cases[] = {
      {R({{"company", "甲方机械"}, {"product", "数控车床"}}), "金属切削机床", S("车床"), "待破冰", ""},
      {R({{"company", "甲方机械"}}), "未分类", S(""), "待破冰", ""},
      {R({{"company", "甲方机械"}, {"product_line_hint", "激光设备"}, {"product", "切割头"}}), "激光设备",
       S("激光"), "待破冰", ""},
      {R({{"company", "甲方机械"}, {"product_line_hint", "焊接设备"}, {"product", "切割头"}}), "焊接设备",
       S("切割头"), "待破冰", ""},
      {R({{"company", "甲方机械"}, {"product_line_hint", "模具"}, {"product", "冲压件"}}), "未分类", S(""),
       "待破冰", ""},
      {{{{QStringLiteral("company"), S("甲方机械")}, {QStringLiteral("product_line_hint"), S("焊接设备")},
         {QStringLiteral("product"), long_product}}},
       "焊接设备", long_product.left(100), "待破冰", ""},
      {R({{"company", "甲方机械"}, {"stage", "已签约，合作客户"}}), "未分类", S(""), "合作客户", "原阶段：已签约，合作客户"},
      {R({{"company", "甲方机械"}, {"stage", "意向合作"}}), "未分类", S(""), "待破冰", "原阶段：意向合作"},
      {R({{"company", "甲方机械"}, {"wechat", "abc"}, {"source", "展会"}, {"stage", "跟进中"}}), "未分类", S(""),
       "待破冰", "微信：abc｜来源：展会｜原阶段：跟进中"},
  };
  // The same product 切割头 ends differently by hint: under 激光设备 the subline is 激光, under 焊接设备, whose
  // 氩弧焊 does not fit, it is the product text itself. A hint outside the dictionary gives 未分类 and
  // no subline. For the status, 合作客户 in the stage counts, while 意向合作 leaves the customer at 待破冰.
  // The stage text is kept in the note either way.
  for (const auto& c : cases) {
    ExcelImportState s = state();
    const ExcelPreparedChunk chunk = _excel_prepare_chunk({c.row}, s);
    ASSERT_EQ(chunk.records.size(), 1u);
    const ExcelPreparedRow& rec = chunk.records[0];
    EXPECT_EQ(P(rec, "product_line"), S(c.line)) << c.line;
    EXPECT_EQ(rec.product_subline, c.sub) << c.line;
    EXPECT_EQ(P(rec, "status_hint"), S(c.status));
    EXPECT_EQ(P(rec, "note"), S(c.note));
    // The payload has the same thirteen keys whichever fields the row had. Subline, last contact
    // and time window are members of the prepared row beside it.
    EXPECT_EQ(rec.payload.size(), 13u);
  }
  // History is cut to 200 characters and the note to 400.
  ExcelImportRow big = R({{"company", "甲方机械"}});
  big.fields.emplace_back(QStringLiteral("wechat"), QString(300, QChar(u'w')));
  big.fields.emplace_back(QStringLiteral("history"), QString(300, QChar(u'史')));
  // Before the cut the text has 3 + 300 + 4 + 200 = 507 characters. The first 400 hold the whole
  // WeChat part and 93 characters of the history.
  EXPECT_EQ(_excel_row_note(big), (S("微信：") + QString(300, QChar(u'w')) + S("｜历史：") + QString(200, QChar(u'史'))).left(400));
  // Dates and plans: a missing last contact is the import's start; cuts at 20 and 120.
  ExcelImportState s = state();
  const ExcelPreparedChunk chunk = _excel_prepare_chunk(
      {R({{"company", "甲方机械"}}), R({{"company", "乙方机械"}, {"last_contact", "2024-03-01 00:00:00 周五上午十点半"},
                                       {"next_plan", "下周"}, {"role", "经理"}})},
      s);
  EXPECT_EQ(chunk.records[0].last_interaction, S("2026-03-12 14:30"));
  // The date takes 10 characters, the time 8 and the two spaces 2, so the cut at 20 falls right
  // after the second space. That space stays: the value is not trimmed after cutting.
  EXPECT_EQ(chunk.records[1].last_interaction, S("2024-03-01 00:00:00 "));
  EXPECT_EQ(chunk.records[1].time_window, S("下周"));
  EXPECT_EQ(P(chunk.records[1], "role"), S("经理"));
}

TEST_F(ExcelImport, Grades) {
  const struct {
    ExcelImportRow row;
    const char* grades;  // the grades it may get
  } cases[] = {
      {R({{"company", "甲方机械"}, {"grade", "b+"}}), "B"},
      {R({{"company", "甲方机械"}, {"grade", " d"}}), "D"},
      {R({{"company", "甲方机械"}, {"grade", "A级"}}), "A"},
      {R({{"company", "甲方机械"}, {"grade", "优"}}), "ABC"},
      {R({{"company", "甲方机械"}, {"grade", "5"}}), "ABC"},
      {R({{"company", "甲方机械"}}), "ABC"},
  };
  // A grade cell that starts with a letter from A to D after trimming decides by itself, whatever
  // its case and whatever follows. 优 and 5 give no letter, so the grade is worked out from the row
  // and the test accepts A, B or C.
  for (const auto& c : cases) {
    const QString g = _excel_row_grade(c.row);
    // Needed beside the next check: contains() is true for an empty string and also for "AB", so
    // the length has to be pinned to one.
    EXPECT_EQ(cp_len(g), 1);
    EXPECT_TRUE(S(c.grades).contains(g)) << c.grades << " got " << g.toStdString();
  }
  // Without a letter of its own the row is graded on its non-empty values joined by "｜".
  const ExcelImportRow row = R({{"company", "甲方机械"}, {"contact", "张三"}, {"role", ""}, {"phone", "13800138000"}});
  // The empty role leaves no gap and no doubled separator: three of the four values are joined, in
  // the order of the fields.
  EXPECT_EQ(_excel_row_grade(row), decide_customer_grade(S("甲方机械｜张三｜13800138000")).grade);
}

TEST_F(ExcelImport, ThreeChunksMarkLogAndQueueEachCreatedCustomerOnce) {
  LogCapture log;
  std::vector<ExcelImportRow> rows = distinct_rows(120);
  // These fields are added to row 5 alone. The other rows have no last contact, next plan or
  // product and show the default values.
  rows[5].fields.emplace_back(QStringLiteral("last_contact"), S("2025-11-02"));
  rows[5].fields.emplace_back(QStringLiteral("next_plan"), S("展前两周再约"));
  rows[5].fields.emplace_back(QStringLiteral("product"), S("数控车床"));
  Signals sig;
  auto w = run(rows, sig);
  // 120 rows in chunks of 50 make three chunks, of 50, 50 and 20 rows. The first number counts
  // from 1 and the second is the number of chunks.
  EXPECT_EQ(sig.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(sig.finished, std::vector<int>{120});
  EXPECT_TRUE(sig.failed.isEmpty());
  EXPECT_EQ(log.count(S("[导入写库] 新增 50｜合并已有 0")), 2);
  EXPECT_EQ(log.count(S("[导入写库] 新增 20｜合并已有 0")), 1);
  EXPECT_TRUE(log.contains(S("[导入批次] IMP20260312_143005 已记录：成功 120，重复跳过 0，缺全称 0")));

  const QString batch = QStringLiteral("IMP20260312_143005");
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE import_batch_id = ?"), {batch}), 120);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM customer_events WHERE event_type = '批次导入'")), 120);
  // The plain count and the count of distinct customers are both 120, which together rule out a
  // customer with two events making up for one with none.
  EXPECT_EQ(scalar(S("SELECT COUNT(DISTINCT customer_id) FROM customer_events WHERE event_type = '批次导入'")), 120);
  // Phone 13900000001 belongs to row 1, and 1 % 4 = 1 makes it a B, the grade named in the event's
  // text.
  EXPECT_EQ(text(S("SELECT content FROM customer_events WHERE customer_id = (SELECT id FROM customers WHERE phone = ?)"),
                 {QStringLiteral("13900000001")}),
            S("Excel 批次 IMP20260312_143005 导入（等级 B）"));
  // Grades A and B are queued, C and D are not.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM enrich_queue")), 60);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM enrich_queue q JOIN customers c ON c.id = q.customer_id "
                                  "WHERE c.customer_grade IN ('C', 'D')")),
            0);
  const QString six = QStringLiteral("13900000005");
  // The columns are joined into one text so that a single comparison covers all four. The product
  // 数控车床 has been resolved to a line and a subline by way of the dictionary.
  EXPECT_EQ(text(QStringLiteral("SELECT last_interaction || '|' || time_window || '|' || product_line || '|' || "
                                "product_subline FROM customers WHERE phone = ?"),
                 {six}),
            S("2025-11-02|展前两周再约|金属切削机床|车床"));
  // Row 0 came without a last contact and takes the start time of this run, read from the worker
  // because it is not a fixed value here.
  EXPECT_EQ(text(QStringLiteral("SELECT last_interaction FROM customers WHERE phone = ?"), {QStringLiteral("13900000000")}),
            w->state().now);
  EXPECT_EQ(text(QStringLiteral("SELECT exhibition_ids || '|' || industry FROM customers WHERE phone = ?"), {six}),
            S("上海机床展|机床"));

  // The import record.
  auto c = conn();
  // The values are read by position below, so the order of the columns in this query matters.
  DbCursor cur = c->execute(QStringLiteral("SELECT batch_no, file_name, created_at, total, success, skipped, "
                                           "missing_full, detail FROM import_batches"));
  const auto recs = cur.fetchall();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0][0].toString(), batch);
  EXPECT_EQ(recs[0][1].toString(), S("老客户.xlsx"));
  EXPECT_EQ(recs[0][2].toString(), w->state().now);
  EXPECT_EQ(recs[0][3].toInt(), 120);
  EXPECT_EQ(recs[0][4].toInt(), 120);
  // Compared as text, including the blank after each colon and comma and the order of the two
  // keys.
  EXPECT_EQ(recs[0][7].toString(), S(R"({"skipped": [], "missing_full": []})"));
}

// Two different checks are at work. The known names depend on the exhibition in focus and leave a
// row out altogether; the duplicate search at storing time looks further and merges the row into
// the customer it finds.
TEST_F(ExcelImport, KnownUnderTheExhibitionIsSkippedElsewhereMergedKeepingItsMark) {
  const qint64 bound = add_customer({{"company", S("宁波甲方")}, {"full_name", S("宁波甲方模具有限公司")}});
  // The stored name only contains the import's 上海机床展, with a year before it and a season after it.
  // The customer is still treated as belonging to that exhibition.
  conn()->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"),
                  {bound, S("2026上海机床展（春季）")});
  const qint64 other = add_customer({{"company", S("乙方精工")}, {"full_name", S("苏州乙方精工有限公司")},
                                     {"phone", QStringLiteral("13700000000")}, {"import_batch_id", QStringLiteral("IMP_OLD")}});
  conn()->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"),
                  {other, S("广州灯光展")});
  // The worker writes and reads from its own thread, so the prepared customers have to be
  // committed before it starts.
  conn()->commit();
  Signals sig;
  LogCapture log;
  // Row 1 is known under the exhibition and skipped, row 2 merges into the customer filed under
  // another exhibition, row 3 is created and row 4 merges into row 3. That is one created, one
  // skipped and two merged out of four.
  auto w = run({R({{"company", "宁波甲方模具有限公司"}, {"phone", "13600000000"}, {"grade", "A"}}),
                R({{"company", "苏州乙方精工有限公司"}, {"phone", "13700000000"}}),
                R({{"company", "温州丙方阀门有限公司"}}),
                // Not the same known name, yet the same company as the row before: merged
                // into the customer this batch has just created.
                R({{"company", "温州丙方（阀门）有限公司"}})},
               sig);
  EXPECT_EQ(sig.finished, std::vector<int>{1});
  EXPECT_TRUE(log.contains(S("[导入写库] 新增 1｜合并已有 2")));
  // The record counts the merged rows beside the created ones.
  EXPECT_EQ(scalar(QStringLiteral("SELECT merged FROM import_batches")), 2);
  const ImportBatchList list = read_import_batches();
  ASSERT_EQ(list.records.size(), 1u);
  EXPECT_TRUE(import_batch_item_text(list.records[0]).contains(S("　成功 1/4　重复 1　并入已有 2　缺全称 0　")))
      << import_batch_item_text(list.records[0]).toStdString();
  EXPECT_EQ(w->state().skipped_companies, QStringList({S("宁波甲方模具有限公司")}));
  // A merged customer keeps the mark of the batch that created it and gets no event of this one.
  // Otherwise undoing this batch could reach a customer it did not create.
  EXPECT_EQ(text(QStringLiteral("SELECT import_batch_id FROM customers WHERE id = ?"), {other}), "IMP_OLD");
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_events WHERE customer_id = ?"), {other}), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 3);

  // With no exhibition in focus every filed customer counts as known.
  Signals sig2;
  // The customer is filed under 广州灯光展 and was merged above. With an empty exhibition name the same
  // row is now skipped instead.
  auto w2 = run({R({{"company", "苏州乙方精工有限公司"}})}, sig2, QStringLiteral("IMP2"), QString());
  EXPECT_EQ(w2->state().skipped_companies.size(), 1);
}

// A customer known when the import started and deleted while it runs is no duplicate of
// a later row naming the same company: that row is stored as a new customer, not skipped
// as already there nor merged into the customer that is gone.
TEST_F(ExcelImport, ACustomerDeletedDuringTheImportIsNoDuplicateOfALaterRow) {
  const qint64 known = add_customer({{"company", S("宁波甲方")}, {"full_name", S("宁波甲方模具有限公司")}});
  conn()->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"),
                  {known, S("上海机床展")});
  conn()->commit();
  // A full first chunk pushes the row that names the deleted customer into the second one, which
  // is prepared after the deletion.
  std::vector<ExcelImportRow> rows = distinct_rows(ExcelImportWorker::BATCH_SIZE);
  rows.push_back(R({{"company", "宁波甲方模具有限公司"}, {"grade", "A"}}));
  auto w = std::make_unique<ExcelImportWorker>(std::move(rows), S("上海机床展"), S("机床"), QStringLiteral("IMP20260312_143005"),
                                               QStringLiteral("老客户.xlsx"));
  // The user deletes the customer once the first chunk is stored.
  QObject::connect(w.get(), &ExcelImportWorker::progress, w.get(), [known](int chunk, int) {
    if (chunk != 2) return;
    // The handler runs in the worker's thread and takes a connection there instead of using the
    // test's own.
    PooledConnectionPtr c = get_connection();
    c->execute(QStringLiteral("DELETE FROM customer_exhibitions WHERE customer_id = ?"), {known});
    c->execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {known});
    c->commit();
  }, Qt::DirectConnection);
  w->start();
  w->wait();
  EXPECT_TRUE(w->state().skipped_companies.isEmpty()) << w->state().skipped_companies.join(u'|').toStdString();
  EXPECT_EQ(w->state().success_count, ExcelImportWorker::BATCH_SIZE + 1);
  EXPECT_EQ(w->state().merged_count, 0);
  // The batch mark in the condition shows that the one customer found is the new one, not the old
  // one still in place.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE full_name = ? AND import_batch_id = 'IMP20260312_143005'"),
                   {S("宁波甲方模具有限公司")}),
            1);
}

// The missing-full-name count and list are of the customers the import created: a row
// that merged into a customer filed meanwhile, or whose customer was rolled back, is not
// among them, in the record, its detail or the log.
TEST_F(ExcelImport, TheMissingFullNamesAreOfTheCustomersCreated) {
  // The trigger fires on the update of the batch mark and not on the insert. The customer is
  // therefore created first and then refused its mark, which is the case that must undo the
  // insert.
  conn()->execute(S("CREATE TRIGGER no_mark BEFORE UPDATE OF import_batch_id ON customers "
                    "WHEN NEW.company = '坏标记' BEGIN SELECT RAISE(ABORT, 'mark refused'); END"));
  conn()->commit();
  std::vector<ExcelImportRow> rows = distinct_rows(ExcelImportWorker::BATCH_SIZE);
  rows.push_back(R({{"company", "乙乙商贸"}, {"phone", "13612345678"}}));  // filed meanwhile by the user
  rows.push_back(R({{"company", "坏标记"}}));                          // its mark fails
  rows.push_back(R({{"company", "丙丙商贸"}}));                        // created
  auto w = std::make_unique<ExcelImportWorker>(std::move(rows), S("上海机床展"), S("机床"),
                                               QStringLiteral("IMP20260312_143005"), QStringLiteral("老客户.xlsx"));
  qint64 filed = 0;
  QObject::connect(w.get(), &ExcelImportWorker::progress, w.get(), [this, &filed](int chunk, int) {
    // Filed after the worker has started and before chunk 2 is stored, so the customer was not
    // known at the start but matches the row by company and phone.
    if (chunk == 2) filed = add_customer({{"company", S("乙乙商贸")}, {"phone", QStringLiteral("13612345678")}});
  }, Qt::DirectConnection);
  LogCapture log;
  w->start();
  w->wait();
  // Shows that the handler ran. Had it not, the row would be created like any other and the counts
  // below would mean something else.
  ASSERT_NE(filed, 0);
  // The 50 rows of the first chunk and 丙丙商贸. 乙乙商贸 was merged and 坏标记 rolled back.
  EXPECT_EQ(w->state().success_count, ExcelImportWorker::BATCH_SIZE + 1);
  EXPECT_EQ(w->state().merged_count, 1);
  EXPECT_EQ(w->state().failed_count, 1);
  EXPECT_EQ(w->state().missing_companies, QStringList({S("丙丙商贸")}));
  EXPECT_EQ(w->state().missing_full_count, 1);
  EXPECT_TRUE(log.contains(S("[Excel导入] 成功 51 条，其中 1 条缺全称（已标记待补全）")));
  EXPECT_TRUE(log.contains(S("[导入批次] IMP20260312_143005 已记录：成功 51，重复跳过 0，缺全称 1")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT missing_full FROM import_batches")), 1);
  const ojson detail = ojson::parse(to_utf8(text(QStringLiteral("SELECT detail FROM import_batches"))));
  EXPECT_EQ(detail["missing_full"], ojson::parse(to_utf8(S(R"(["丙丙商贸"])"))));
  // Two customers lack a full name in the table, the one filed by the user and 丙丙商贸, but the
  // import answers for the second one alone.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE COALESCE(full_name, '') = ''")), 2);
}

TEST_F(ExcelImport, AFailedBatchMarkRollsItsCustomerBack) {
  conn()->execute(S("CREATE TRIGGER no_mark BEFORE UPDATE OF import_batch_id ON customers "
                    "WHEN NEW.company = '坏标记' BEGIN SELECT RAISE(ABORT, 'mark refused'); END"));
  conn()->commit();
  LogCapture log;
  Signals sig;
  // The refused row stands between two good ones, so the test also shows that the rollback takes
  // neither neighbour with it. Its grade A would have put it in the queue.
  auto w = run({R({{"company", "甲方精工"}}), R({{"company", "坏标记"}, {"phone", "13500000000"}, {"grade", "A"}}),
                R({{"company", "乙方精工"}})},
               sig);
  EXPECT_EQ(sig.finished, std::vector<int>{2});
  EXPECT_EQ(w->state().failed_count, 1);
  EXPECT_TRUE(log.contains(S("[导入标记失败] 坏标记: ")));
  // No customer without its mark, no event or queue row of the rolled-back one.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 2);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE import_batch_id = ''")), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM enrich_queue WHERE customer_id NOT IN (SELECT id FROM customers)")), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_exhibitions WHERE customer_id NOT IN (SELECT id FROM customers)")), 0);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM customer_events WHERE event_type = '批次导入'")), 2);
  // The index forgets the rolled-back customer.
  for (qint64 id : w->state().dedupe_index) EXPECT_GT(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE id = ?"), {id}), 0);
}

// A chunk is stored in short slices, each with the import record: when the database fails
// in a later slice, the slices before it stay with a record that counts them and says
// where the rows not imported begin, and the rows of the failed slice are gone whole.
TEST_F(ExcelImport, AChunkFailingInALaterSliceKeepsTheSlicesBeforeItWithTheirRecord) {
  // With slices of four rows the record is updated to 4, 8 and 12. The first two pass and the
  // third is refused, which makes the third slice fail after its rows were written.
  conn()->execute(S("CREATE TRIGGER record_refused BEFORE UPDATE ON import_batches WHEN NEW.success > 8 "
                    "BEGIN SELECT RAISE(ABORT, 'record refused'); END"));
  conn()->commit();
  WriteSlices one_step;
  one_step.budget = std::chrono::milliseconds(0);  // a slice is one step of four rows
  one_step.step = 4;
  SliceWriter writer(one_step);
  ExcelImportState s = state();
  std::vector<ExcelRowPlace> places;
  // The places count from sheet row 2, as if a header stood above the data. Row index 7, the last
  // one stored, is sheet row 9, the number expected in the detail text.
  for (int i = 0; i < 12; ++i) places.push_back({S("客户"), qint64(i) + 2});
  std::vector<ExcelImportRow> rows = distinct_rows(12);
  // Without a full name: one in a slice that stays, one in the slice that fails.
  rows[2].fields[0].second = S("第二精工");
  rows[9].fields[0].second = S("第九精工");
  LogCapture log;
  _save_batch(rows, s, writer, places);
  // The slices are brought to their end before the state and the tables are compared.
  writer.finish();
  EXPECT_TRUE(s.storage_error.startsWith(S("导入记录写不进数据库"))) << s.storage_error.toStdString();
  EXPECT_EQ(s.rows_before_failure, 8u);
  EXPECT_EQ(s.success_count, 8);
  EXPECT_TRUE(log.contains(S("[导入写库] 新增 8｜合并已有 0")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 8);
  EXPECT_EQ(scalar(QStringLiteral("SELECT success FROM import_batches")), 8);
  // 第九精工 is absent: its slice was rolled back, so it counts neither in the state nor in the
  // record.
  EXPECT_EQ(s.missing_companies, QStringList({S("第二精工")}));
  EXPECT_EQ(scalar(QStringLiteral("SELECT missing_full FROM import_batches")), 1);
  EXPECT_TRUE(text(QStringLiteral("SELECT detail FROM import_batches"))
                  .contains(S("导入没有正常结束：工作表“客户”第 9 行之后的行没有导入。")));
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM customer_events WHERE event_type = '批次导入'")), 8);
  for (qint64 id : s.dedupe_index) EXPECT_GT(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE id = ?"), {id}), 0);
}

// A row left out as known is counted among the duplicates once the rows before it are
// stored: one after the slice that failed is among the rows not imported, not a duplicate.
TEST_F(ExcelImport, ARowLeftOutAfterAFailedSliceIsNoDuplicate) {
  // Here the first slice, with a success count of 4, passes and the second, which would bring it
  // to 8, is refused.
  conn()->execute(S("CREATE TRIGGER record_refused BEFORE UPDATE ON import_batches WHEN NEW.success > 4 "
                    "BEGIN SELECT RAISE(ABORT, 'record refused'); END"));
  conn()->commit();
  WriteSlices one_step;
  one_step.budget = std::chrono::milliseconds(0);  // a slice is one step of four rows
  one_step.step = 4;
  SliceWriter writer(one_step);
  ExcelImportState s = state();
  const std::vector<ExcelImportRow> distinct = distinct_rows(8);
  std::vector<ExcelImportRow> rows;
  // The ten rows are customer 0 twice, then 1, 2, 3, then customer 4 twice, then 5, 6, 7.
  for (int i = 0; i < 8; ++i) {
    rows.push_back(distinct[std::size_t(i)]);
    if (i == 0 || i == 4) rows.push_back(distinct[std::size_t(i)]);  // rows 2 and 7 repeat rows 1 and 6
  }
  std::vector<ExcelRowPlace> places;
  for (std::size_t i = 0; i < rows.size(); ++i) places.push_back({S("客户"), qint64(i) + 1});
  _save_batch(rows, s, writer, places);
  writer.finish();
  ASSERT_FALSE(s.storage_error.isEmpty());
  // A slice counts the rows to be stored, not those left out. Its four are rows 1, 3, 4 and 5,
  // with the repeat in row 2 between them, so five rows are settled when the next slice fails.
  EXPECT_EQ(s.rows_before_failure, 5u);  // the slice from row 6 on was rolled back
  EXPECT_EQ(s.success_count, 4);
  EXPECT_EQ(s.skipped_companies, QStringList({distinct[0].value(QStringLiteral("company"))}));
  EXPECT_EQ(scalar(QStringLiteral("SELECT skipped FROM import_batches")), 1);
  const ojson detail = ojson::parse(to_utf8(text(QStringLiteral("SELECT detail FROM import_batches"))));
  // The repeat in row 7 was noticed while preparing but lies after the failure, so the detail
  // names one company and not two.
  EXPECT_EQ(detail["skipped"].size(), 1u);
}

TEST_F(ExcelImport, BatchNumbersAreNeverShared) {
  // An existing record takes the plain number, so the first run has to move on to the suffix 2 and
  // the second, finding that one recorded too, to 3.
  conn()->execute(QStringLiteral("INSERT INTO import_batches (batch_no) VALUES ('IMP20260312_143005')"));
  conn()->commit();
  Signals a, b, c;
  auto wa = run(distinct_rows(1), a);
  // Starting at index 1 gives a company the first run did not store. The same row again would be
  // skipped, and no customer would carry the second number.
  auto wb = run(distinct_rows(1, 1), b);
  EXPECT_EQ(wa->batch_no(), QStringLiteral("IMP20260312_143005_2"));
  EXPECT_EQ(wb->batch_no(), QStringLiteral("IMP20260312_143005_3"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE import_batch_id = ?"),
                   {QStringLiteral("IMP20260312_143005_3")}),
            1);
  // Two imports running at once, neither with a record yet.
  const QString x = _excel_unique_batch_no(QStringLiteral("IMP_SAME"));
  const QString y = _excel_unique_batch_no(QStringLiteral("IMP_SAME"));
  EXPECT_EQ(x + QLatin1Char(' ') + y, QStringLiteral("IMP_SAME IMP_SAME_2"));
  // Both numbers are given back, as they would otherwise stay taken for whatever runs later in
  // this process.
  _excel_release_batch_no(x);
  _excel_release_batch_no(y);
  // With an empty number the worker makes one itself from date and time, eight digits and six.
  auto wc = run({}, c, QString());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^IMP\\d{8}_\\d{6}$")).match(wc->batch_no()).hasMatch())
      << wc->batch_no().toStdString();
}

TEST_F(ExcelImport, RecordCountsAndTheFiveHundredNameCaps) {
  std::vector<ExcelImportRow> rows;
  for (int i = 0; i < 601; ++i) rows.push_back(R({{"company", "同一家"}}));
  Signals sig;
  auto w = run(rows, sig);
  // 601 rows make twelve full chunks and one with a single row.
  EXPECT_EQ(sig.progress.size(), 13u);
  EXPECT_EQ(sig.finished, std::vector<int>{1});
  const ojson detail = ojson::parse(to_utf8(text(QStringLiteral("SELECT detail FROM import_batches"))));
  // The cap applies to the names listed in the detail. The count in the record stays exact, 600
  // for the same import.
  EXPECT_EQ(detail["skipped"].size(), 500u);
  EXPECT_EQ(detail["missing_full"].size(), 1u);
  EXPECT_EQ(detail.begin().key(), "skipped");
  // Packs three counts into one number: 601 rows, 1 success and 1 without a full name give
  // 6011001.
  EXPECT_EQ(scalar(QStringLiteral("SELECT total * 10000 + success * 1000 + missing_full FROM import_batches")),
            601 * 10000 + 1000 + 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT skipped FROM import_batches")), 600);
  QStringList many;
  for (int i = 0; i < 700; ++i) many << QStringLiteral("公司%1").arg(i);
  const ojson capped = ojson::parse(to_utf8(_excel_import_detail(many, many.mid(0, 3))));
  EXPECT_EQ(capped["skipped"].size(), 500u);
  // Index 499 is the last name kept, so the cap keeps the first 500 in their order and drops those
  // after them.
  EXPECT_EQ(capped["skipped"][499], "公司499");
  EXPECT_EQ(_excel_import_detail({S("甲\"乙")}, {}), S(R"({"skipped": ["甲\"乙"], "missing_full": []})"));

  // No rows: no progress, a record of zeros, finished with 0.
  Signals none;
  // The record is written even when there was nothing to import, so the batch still appears with
  // zeros.
  run({}, none, QStringLiteral("IMP_EMPTY"));
  EXPECT_TRUE(none.progress.empty());
  EXPECT_EQ(none.finished, std::vector<int>{0});
  EXPECT_EQ(text(QStringLiteral("SELECT total || success || skipped || missing_full || detail FROM import_batches "
                                "WHERE batch_no = 'IMP_EMPTY'")),
            S(R"(0000{"skipped": [], "missing_full": []})"));
}

TEST_F(ExcelImport, SevenBadPhonesPrintFiveLinesAndTheChunkReport) {
  std::vector<ExcelImportRow> rows;
  // Seven equal rows: the first is stored and six are left out as known, yet all seven phones
  // count, because phones are checked on left-out rows too.
  for (int i = 0; i < 7; ++i) rows.push_back(R({{"company", "甲方精工"}, {"phone", "12-3"}}));
  rows.push_back(R({{"company", "乙"}}));
  ExcelImportState s = state();
  LogCapture log;
  SliceWriter writer;
  _save_batch(rows, s, writer);
  // The single lines stop at five per chunk, and the report line still gives the full seven.
  EXPECT_EQ(log.count(S("[Excel校验] 手机号格式异常：甲方精工 / 12-3")), 5);
  EXPECT_TRUE(log.contains(S("[Excel校验] 本批：无公司/空行 1 条；手机号异常或重复 7 条（已全部保留，仅提示）")));
  EXPECT_EQ(s.success_count, 1);  // the first row; the other six are the same company
}

TEST_F(ExcelImport, AnImportThatCannotReachTheDatabaseFailsBeforeAnyChunk) {
  // Pooled connections have to be closed before the file is overwritten, or the import could go on
  // with one that is already open.
  _db_pool_close_all();
  QFile db(QStringLiteral("data/velmoran.db"));
  ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // SQLite recognises a database by its header, so a file full of x is refused when it is read.
  db.write(QByteArray(4096, 'x'));
  db.close();
  Signals sig;
  run(distinct_rows(3), sig);
  EXPECT_TRUE(sig.progress.empty());
  EXPECT_TRUE(sig.finished.empty());
  // A run reports its end either through failed or through finished_all. Here it is one failed
  // signal and nothing else.
  ASSERT_EQ(sig.failed.size(), 1);
  EXPECT_TRUE(sig.failed[0].startsWith(S("无法开始导入：")));
}

TEST_F(ExcelImport, DestroyingARunningWorkerWaitsAndKeepsTheRecord) {
  auto w = std::make_unique<ExcelImportWorker>(distinct_rows(300), S("上海机床展"), S("机床"), QStringLiteral("IMP_STOP"));
  w->start();
  // Destroys the worker right after the start, while the thread may still be running. The
  // destructor has to wait, since destroying a running QThread ends the program.
  w.reset();
  // How many chunks were stored depends on timing, from none to all six. The test therefore
  // compares the record with the marked customers instead of with a fixed number.
  const qint64 marked = scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE import_batch_id = 'IMP_STOP'"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT success FROM import_batches WHERE batch_no = 'IMP_STOP'")), marked);
  // Stopping takes effect between chunks, so the total is a multiple of the chunk size and no
  // chunk is left half stored.
  EXPECT_EQ(marked % 50, 0);
}

TEST_F(ExcelImport, FixtureWorkbookEndToEnd) {
  const QString file = wf.work() + QStringLiteral("/老客户.xlsx");
  using test::FixtureCell;
  // The header stands in the third row, under a title and an empty row, so the parser has to find
  // it. One phone is a number cell, the others are text, and the grade column has a longer heading
  // than its plain name.
  test::write_workbook(
      file, {{S("客户"),
              {{S("2025年老客户名单")},
               {},
               {S("序号"), S("公司名称"), S("联系人"), S("联系电话"), S("意向等级(ABCD)"), S("所属产品线"), S("微信"),
                S("跟进阶段")},
               {1.0, S("深圳市某某科技有限公司"), S("张三"), 13800138000.0, S("A"), S("激光设备"), S("zs01"), S("报价中")},
               {2.0, S("某某科技"), S("张三"), S("13800138000"), S("B")},
               {3.0, S("东莞丙方五金制品有限公司"), S("李四"), S("+86 139 0000 1111"), FixtureCell(), S("车床")},
               {4.0, S("丁"), S("王五")}}}});
  const ExcelParseResult parsed = parse_excel_workbook(file);
  ASSERT_TRUE(parsed.opened);
  // The fourth data row, with the one-character company 丁, does not come out of the parser.
  ASSERT_EQ(parsed.rows.size(), 3u);
  Signals sig;
  LogCapture log;
  auto w = run(parsed.rows, sig);
  // The first and third rows are created. The second, 某某科技, is the first one's company without
  // city and legal ending and is skipped.
  EXPECT_EQ(sig.finished, std::vector<int>{2});
  EXPECT_EQ(w->state().skipped_companies, QStringList({S("某某科技")}));
  EXPECT_TRUE(log.contains(S("[Excel校验] 手机号格式异常：东莞丙方五金制品有限公司 / +86 139 0000 1111")));
  EXPECT_TRUE(log.contains(S("[导入批次] IMP20260312_143005 已记录：成功 2，重复跳过 1，缺全称 0")));
  EXPECT_EQ(text(S("SELECT note FROM customers WHERE name = '张三'")), S("微信：zs01｜原阶段：报价中"));
  // The cell holds 车床, which the dictionary lists as a subline. The customer gets the category
  // above it.
  EXPECT_EQ(text(S("SELECT product_line FROM customers WHERE name = '李四'")), S("金属切削机床"));
}

TEST_F(ExcelImport, AnImportKilledBetweenChunksIsListedAndCanBeUndone) {
  // The database files as they stand between the second and the third chunk are what a
  // kill at that moment leaves on disk.
  const QString db = QStringLiteral("data/velmoran.db");
  const QString kept = wf.work() + QStringLiteral("/at_kill");
  QDir().mkpath(kept);
  auto w = std::make_unique<ExcelImportWorker>(distinct_rows(150), S("上海机床展"), S("机床"), QStringLiteral("IMP_KILLED"),
                                               QStringLiteral("老客户.xlsx"));
  QObject::connect(w.get(), &ExcelImportWorker::progress, w.get(), [&](int curr, int) {
    // Progress 3 comes after the second chunk is committed and before the third begins, so the
    // copy holds 100 of the 150 rows.
    if (curr != 3) return;
    // Committed changes may still be in the write-ahead log, so it has to be copied with the
    // database. The -shm file is not needed, as SQLite rebuilds it from the log.
    for (const char* ext : {"", "-wal"}) QFile::copy(db + QLatin1String(ext), kept + QStringLiteral("/velmoran.db") + QLatin1String(ext));
  }, Qt::DirectConnection);
  w->start();
  w->wait();
  w.reset();
  // The program starts again on what the kill left.
  _db_pool_close_all();
  // QFile::copy does not overwrite, so the old files must go first. The -shm file goes too,
  // because it describes the log of the finished run and not the copied one.
  for (const char* ext : {"", "-wal", "-shm"}) QFile::remove(db + QLatin1String(ext));
  for (const char* ext : {"", "-wal"}) QFile::copy(kept + QStringLiteral("/velmoran.db") + QLatin1String(ext), db + QLatin1String(ext));
  ASSERT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE import_batch_id = 'IMP_KILLED'")), 100);
  const ImportBatchList list = read_import_batches();
  ASSERT_EQ(list.records.size(), 1u);
  const ImportBatchRecord& r = list.records[0];
  EXPECT_EQ(r.batch_no, QStringLiteral("IMP_KILLED"));
  EXPECT_EQ(r.file_name, QStringLiteral("老客户.xlsx"));
  // The full number of rows is already in the record while the import is still under way. That is
  // what lets total 150 against success 100 show an import that did not end.
  EXPECT_EQ(r.total, 150);
  EXPECT_EQ(r.success, 100);
  EXPECT_EQ(r.live, 100);
  // This worker was given rows without sheet positions, so the text names the 100th row of the
  // import instead of a sheet and a line.
  EXPECT_TRUE(import_batch_detail_text(r).endsWith(S("\n导入没有正常结束：第 100 条之后的行没有导入。")))
      << import_batch_detail_text(r).toStdString();
  // Undoing relies on the marks and the record left by the stored chunks, so it works without the
  // import ever having finished.
  const ImportRevokeResult undo = revoke_import_batch(QStringLiteral("IMP_KILLED"));
  EXPECT_FALSE(undo.failed);
  EXPECT_EQ(undo.removed, 100);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 0);
}

TEST(ExcelImportMeta, TheWorkerReportsThroughItsSignals) {
  // indexOfSignal looks up the exact signature and gives -1 when there is none. A renamed signal
  // or a changed parameter type is caught here, where a connection made by text would fail at run
  // time.
  const QMetaObject& m = ExcelImportWorker::staticMetaObject;
  EXPECT_GE(m.indexOfSignal("progress(int,int)"), 0);
  EXPECT_GE(m.indexOfSignal("finished_all(int)"), 0);
  EXPECT_GE(m.indexOfSignal("failed(QString)"), 0);
  EXPECT_GE(m.indexOfSignal("parsed(int)"), 0);
  EXPECT_GE(m.indexOfSignal("unreadable(QString)"), 0);
  EXPECT_GE(m.indexOfSignal("incomplete(QString,int)"), 0);
  // This one is inherited from QThread, as the lookup covers base classes. It tells that the
  // thread has ended, whereas finished_all carries the number of customers created.
  EXPECT_GE(m.indexOfSignal("finished()"), 0);
}

}  // namespace
}  // namespace vm
