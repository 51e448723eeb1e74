// A card run from the recognised records to the stored customer and its evidence, on the
// real database and the fake research vendor.
#include <gtest/gtest.h>

#include <QFile>

#include "cards/card_archive.h"
#include "cards/card_search.h"
#include "cards/chat_append.h"
#include "cards/lead_files.h"
#include "cards/pipeline_worker.h"
#include "cards/search_cache.h"
#include "core/clock.h"
#include "pipeline_worker_fixture.h"
#include "records/upsert_customer.h"
#include "search_workers_fixture.h"

namespace vm::test {
namespace {

// A card run whose screenshots read as the given records; every later stage is real.
class CardRun : public PipelineWorker {
 public:
  CardRun(Recognized rec, const QString& text, bool use_search, const QString& full_hint = {})
      : PipelineWorker({U("shot.png")}, text, std::nullopt, use_search, {}, {}, full_hint), rec_(std::move(rec)) {}

 protected:
  std::optional<Recognized> _recognize_all_images() override { return rec_; }

 private:
  Recognized rec_;
};

ojson card(const char* name, const char* company, const char* full, const char* chat, const char* phone = "") {
  ojson r = ojson::object();
  r["name"] = name;
  r["company"] = company;
  r["full_name"] = full;
  r["phone"] = phone;
  r["chat"] = chat;
  return r;
}

QStringList without_progress(const QStringList& lines) {
  QStringList out;
  for (const QString& l : lines)
    if (!l.startsWith(U("progress "))) out << l;
  return out;
}

class CardArchiveTest : public CardRunTest {
 protected:
  void SetUp() override {
    CardRunTest::SetUp();
    Timings t = timings();
    t.pipeline_user_wait = ms(50);  // nobody answers in these runs
    t.research_budget = ms(20000);
    set_timings(t);
    // The company's research answers (a research that fails is no evidence to store).
    ds.set_default_for("", "请帮我调查企业【", chat_reply("甲乙科技今年新建二期产线"));
  }
  qint64 count(const QString& sql, const DbParams& p = {}) { return value(sql, p).toLongLong(); }
};

const char* kChat = "【客户】你们展位多少钱\n【销售】标准展位一万二";

TEST_F(CardArchiveTest, RunsFromRecognisedCardToStoredCustomer) {
  struct Case {
    const char* what;
    ojson rec;
    QString full_hint;
    bool stored;
    QStringList signals_;  // other than progress
  };
  const Case cases[] = {
      {"complete full name, search on", card("张三", "甲乙科技", "深圳市甲乙科技有限公司", kChat), {}, true,
       {U("customer_created 1 张三 甲乙科技"), U("finished_all 1 [%1")}},
      {"short name the research cannot settle, nobody answers", card("李四", "丙丁", "", kChat), {}, false,
       {U("need_full_name 0 丙丁"), U("confirm_needed %1 NOT_FOUND")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec(U("DELETE FROM customers"));
    CardRun w({{U("shot.png"), c.rec}}, U("价格多少？"), true);
    w.task_key = U("task-1");
    SignalLog log(w);
    run_to_end(w);
    QStringList expected = c.signals_;
    for (QString& e : expected) {
      e.replace(U("%1"), c.stored ? U("\n\n") : QString::number(w.pending_build_id));
      e.replace(U("customer_created 1"), U("customer_created %1").arg(w.task_cid.load()));
      e.replace(U("finished_all 1"), U("finished_all %1").arg(w.task_cid.load()));
    }
    // The evidence text is the early research's, after the empty log of a run that needed
    // no confirmation.
    QStringList got = without_progress(log.lines());
    if (c.stored && got.size() == 2 && got[1].startsWith(expected[1])) {
      EXPECT_TRUE(got[1].endsWith(U("[深圳市甲乙科技有限公司]")));
      got[1] = expected[1];
      EXPECT_TRUE(log.lines().contains(U("progress %1 ⚡ 已命中提前抓取的证据，直接成稿").arg(w.task_cid.load())));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(count(U("SELECT COUNT(*) FROM customers")), c.stored ? 1 : 0);
    if (c.stored) {
      const qint64 cid = w.task_cid;
      EXPECT_EQ(value(U("SELECT content FROM messages WHERE customer_id = ? AND role = 'user'"), {cid}).toString(),
                U("[IMAGE]shot.png[/IMAGE]\n价格多少？"));
      EXPECT_TRUE(w.text.isEmpty());
      // What the report the run hands over follows: its upload, and the name it researched.
      EXPECT_EQ(w._upload_msg_id,
                count(U("SELECT id FROM messages WHERE customer_id = ? AND role = 'user'"), {cid}));
      EXPECT_EQ(w._research_full_name, std::optional<QString>(U("深圳市甲乙科技有限公司")));
      EXPECT_EQ(count(U("SELECT COUNT(*) FROM customer_events WHERE customer_id = ? AND event_type = '对话原文'"), {cid}), 1);
      EXPECT_FALSE(value(U("SELECT chat_digest FROM customers WHERE id = ?"), {cid}).toString().isEmpty());
      EXPECT_EQ(value(U("SELECT status FROM customers WHERE id = ?"), {cid}).toString(), U("跟进中"));
      EXPECT_EQ(value(U("SELECT stage FROM build_tasks WHERE task_key = 'task-1'")).toString(), U("saved"));
      EXPECT_TRUE(value(U("SELECT result FROM search_cache WHERE company = ?"), {U("深圳市甲乙科技有限公司")})
                      .toString()
                      .startsWith(U("\n\n")));
      EXPECT_TRUE(QFile::exists(lead_file_path(U("深圳市甲乙科技有限公司"))));
    } else {
      const auto held = w.held_card();
      ASSERT_TRUE(held);
      EXPECT_EQ((*held)["name"], "李四");
      // The line typed with the run and its pictures go with the card, for the card it becomes.
      EXPECT_EQ(held->value("text", ojson()), ojson("价格多少？"));
      EXPECT_EQ(held->value("pending_images", ojson()), ojson::array({"shot.png"}));
      EXPECT_EQ(held->size(), 10u);
      EXPECT_LT(w.pending_build_id, 0);
      EXPECT_EQ(w.pending_build_id, pending_build_id_for(U("shot.png"), U("丙丁"), U("李四")));
    }
  }
}

TEST_F(CardArchiveTest, TheSameCardTwiceAndASecondContactOfTheCompany) {
  qint64 upload = 0;  // the upload the last run stored
  auto run = [&upload](const ojson& rec) {
    CardRun w({{U("shot.png"), rec}}, U("再发一次"), false);
    run_to_end(w);
    upload = w._upload_msg_id;
    return w.task_cid.load();
  };
  const qint64 first = run(card("张三", "甲乙科技", "深圳市甲乙科技有限公司", kChat));
  // The same card again joins the stored customer and loses nothing of the new upload.
  EXPECT_EQ(run(card("张三", "甲乙科技", "深圳市甲乙科技有限公司", "【客户】还有别的展位吗\n【销售】有的")), first);
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM customers")), 1);
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM messages WHERE customer_id = ? AND role = 'user'"), {first}), 2);
  EXPECT_EQ(upload, count(U("SELECT MAX(id) FROM messages WHERE customer_id = ? AND role = 'user'"), {first}));
  EXPECT_TRUE(value(U("SELECT content FROM messages WHERE customer_id = ? AND role = 'assistant'"), {first})
                  .toString()
                  .contains(U("还有别的展位吗")));
  // The digest grows by the write path's rule, never replaced.
  const QString digest = value(U("SELECT chat_digest FROM customers WHERE id = ?"), {first}).toString();
  EXPECT_EQ(digest.count(U("；下一步")), 1) << digest.toStdString();
  // Another contact of the same company is a customer of its own.
  const qint64 second = run(card("王五", "甲乙科技", "深圳市甲乙科技有限公司", kChat));
  EXPECT_NE(second, first);
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM customers")), 2);
}

TEST_F(CardArchiveTest, AFailureBeforeTheCommitLeavesNoRowOfTheCard) {
  exec(U("CREATE TRIGGER no_messages BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  CardRun w({{U("shot.png"), card("张三", "甲乙科技", "深圳市甲乙科技有限公司", kChat, "13800001111")}}, {}, false);
  SignalLog log(w);
  LogCapture out;
  run_to_end(w);
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM customers")), 0);
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM customer_events")), 0);
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM customer_facts")), 0);
  EXPECT_TRUE(log.lines().contains(U("failed 0 建档写库失败，请重试")));
  EXPECT_TRUE(out.contains(U("[新建客户落库失败] ")));
}

TEST_F(CardArchiveTest, ACachedTextIsReusedAsStored) {
  const QString full = U("深圳市甲乙科技有限公司");
  const QString cached = QString(U("【企业动态】")) + QString(60, QChar(0x4e00));
  cache_row(full, cached, stamp(local_wall_naive()), U("多源检索"));
  CardRun w({{U("shot.png"), card("张三", "甲乙科技", "深圳市甲乙科技有限公司", kChat)}}, {}, true);
  SignalLog log(w);
  run_to_end(w);
  EXPECT_TRUE(log.lines().contains(U("progress %1 ").arg(w.task_cid.load()) + CACHE_HIT_LINE));
  EXPECT_TRUE(log.lines().contains(U("finished_all %1 [\n\n%2] [多源检索] [%3]").arg(w.task_cid.load()).arg(cached, full)));
  EXPECT_EQ(value(U("SELECT result FROM search_cache WHERE company = ?"), {full}).toString(), cached);
  EXPECT_EQ(value(U("SELECT updated_at FROM search_cache WHERE company = ?"), {full}).toString(), stamp(BEIJING_NOW));
}

TEST_F(CardArchiveTest, AStopDuringTheEvidenceResearch) {
  CardRun w({{U("shot.png"), card("张三", "甲乙科技", "深圳市甲乙科技有限公司", kChat)}}, {}, true);
  // The stop arrives with the evidence step's first line (the early research's).
  QObject::connect(&w, &PipelineWorker::progress, &w, [&w](qint64, const QString& m) {
    if (m.startsWith(U("⚡"))) w.stop();
  }, Qt::DirectConnection);
  SignalLog log(w);
  run_to_end(w);
  EXPECT_TRUE(log.lines().contains(U("failed %1 已停止").arg(w.task_cid.load())));
  EXPECT_EQ(count(U("SELECT COUNT(*) FROM search_cache")), 0);
  EXPECT_FALSE(QFile::exists(lead_file_path(U("深圳市甲乙科技有限公司"))));  // nothing is written after a stop
}

// Screenshots read for a customer deleted meanwhile: neither the upload nor its lines go
// in under the gone id, and the typed text is kept.
TEST_F(CardArchiveTest, AppendingToACustomerDeletedMeanwhileStoresNothing) {
  const qint64 gone = 4242;
  const Recognized rec = {{U("data/uploads/a.png"), card("王总", "青岛机械", "青岛机械有限公司", "【客户】下周三前报价")}};
  QString typed = U("我打的字");
  const auto [stored, has_customer_line] = append_uploads_to_customer(gone, rec, U("data/uploads/a.png"),
                                                                      U("【客户】下周三前报价"), typed);
  EXPECT_FALSE(stored);
  EXPECT_EQ(typed, U("我打的字"));
  EXPECT_EQ(merge_chats(gone, rec.front().second, archive_stamp(), rec), 0);
  for (const char* table : {"messages", "customer_events"})
    EXPECT_EQ(count(U("SELECT COUNT(*) FROM %1 WHERE customer_id = ?").arg(QLatin1String(table)), {gone}), 0) << table;
}

TEST(CardArchiveRules, HeldCardIdsAndCandidateText) {
  EXPECT_EQ(candidates_json({U("甲有限公司"), U("乙有限公司")}), U("[\"甲有限公司\", \"乙有限公司\"]"));
  EXPECT_EQ(candidates_json({}), U("[]"));
  for (const QString& s : {QString(), U("x"), QString(100000, QLatin1Char('y'))}) {
    const int id = pending_build_id_for(s, s, s);
    EXPECT_LT(id, 0);
    EXPECT_EQ(id, pending_build_id_for(s, s, s));
  }
  EXPECT_EQ(strip_leading_date(U("3月5日 张三")), U("张三"));
  EXPECT_EQ(strip_leading_date(U("12/01 张三")), U("张三"));
  EXPECT_EQ(strip_leading_date(U("3.5")), U("3.5"));
}

}  // namespace
}  // namespace vm::test
