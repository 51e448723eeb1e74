// A company research during an outage (every web search and the AI vendor failing) is
// told as failed and never cached, so the next research of that company, once the
// services answer again, is a fresh one: on every road that researches and caches.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <memory>
#include <mutex>

#include "cards/manual_search_worker.h"
#include "cards/next_search_worker.h"
#include "cards/pipeline_worker.h"
#include "core/text.h"
#include "pipeline_worker_fixture.h"
#include "search_workers_fixture.h"

namespace vm::test {
namespace {

const QString FULL = U("深圳市甲乙科技有限公司");
const std::string DEEP = "请帮我调查企业【";
const QString DEEP_ANSWER = U("甲乙科技今年新建二期产线，正在招采购经理");

// A card run whose screenshot reads as one record with the full name; the early research
// runs, or the search stage researches itself.
class CardRun : public PipelineWorker {
 public:
  CardRun(const char* contact, bool early)
      : PipelineWorker({U("shot.png")}, {}, std::nullopt, true, {}, {}), early_(early) {
    ojson r = ojson::object();
    r["name"] = contact;
    r["company"] = "甲乙科技";
    r["full_name"] = FULL.toStdString();
    r["chat"] = "【客户】你们展位多少钱\n【销售】标准展位一万二";
    rec_ = {{U("shot.png"), r}};
  }

 protected:
  std::optional<Recognized> _recognize_all_images() override { return rec_; }
  void _start_prefetch(const Recognized& r) override {
    if (early_) PipelineWorker::_start_prefetch(r);
  }

 private:
  Recognized rec_;
  bool early_;
};

// What a road handed on: whether it said the research failed, and the evidence it passed
// to the report (empty when it passed none).
struct Outcome {
  bool told_failed = false;
  QString evidence;
  QString source;
};

// The messages of a search thread, gathered on its own thread.
struct Heard {
  std::mutex m;
  Outcome o;
  void note(const QString& msg) {
    std::lock_guard<std::mutex> g(m);
    if (msg.contains(U("联网检索失败"))) o.told_failed = true;
  }
  void result(const QString& text, const QString& source) {
    std::lock_guard<std::mutex> g(m);
    o.evidence = text;
    o.source = source;
  }
};

// Starts a self-deleting search thread and waits for its end and its deletion.
void run_thread(QThread* w) {
  QPointer<QThread> alive(w);
  w->start();
  ASSERT_TRUE(w->wait(QDeadlineTimer(120000)));
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

Outcome card_road(bool early, const char* contact) {
  CardRun w(contact, early);
  SignalLog log(w);
  run_to_end(w);
  Outcome o;
  const QString done = U("finished_all %1 [").arg(w.task_cid.load());
  for (const QString& l : log.lines()) {
    if (l.startsWith(U("progress ")) && l.contains(U("联网检索失败"))) o.told_failed = true;
    if (l.startsWith(U("failed ")) && l.contains(U("联网检索失败"))) o.told_failed = true;
    if (l.startsWith(done)) {
      const qsizetype source_at = l.lastIndexOf(U("] [") + FULL);
      const qsizetype text_end = l.lastIndexOf(U("] ["), source_at - 1);
      o.evidence = l.mid(done.size(), text_end - done.size());
      o.source = l.mid(text_end + 3, source_at - text_end - 3);
    }
  }
  return o;
}

Outcome manual_road(qint64 cid, const QString& page) {
  auto* w = new ManualSearchWorker(int(cid), U("甲乙科技"), U("张三"), FULL, page);
  auto heard = std::make_shared<Heard>();
  const auto D = Qt::DirectConnection;
  QObject::connect(w, &ManualSearchWorker::progress, w, [heard](int, const QString& m) { heard->note(m); }, D);
  QObject::connect(w, &ManualSearchWorker::failed, w, [heard](int, const QString& m) { heard->note(m); }, D);
  QObject::connect(w, &ManualSearchWorker::finished_all, w,
                   [heard](int, const QString& t, const QString& s, const QString&) { heard->result(t, s); }, D);
  run_thread(w);
  std::lock_guard<std::mutex> g(heard->m);
  return heard->o;
}

Outcome next_road(qint64 cid) {
  auto* w = new NextSearchWorker(int(cid), U("张三"), U("甲乙科技"), FULL);
  auto heard = std::make_shared<Heard>();
  const auto D = Qt::DirectConnection;
  QObject::connect(w, &NextSearchWorker::progress, w, [heard](int, const QString& m) { heard->note(m); }, D);
  // The banner tells an empty result as a failed search.
  QObject::connect(w, &NextSearchWorker::done, w, [heard](int, const QString& t, const QString& s) {
    heard->result(t, s);
    if (py_strip(t).isEmpty()) heard->note(U("联网检索失败"));
  }, D);
  QObject::connect(w, &NextSearchWorker::fail, w, [heard](int, const QString&) { heard->note(U("联网检索失败")); }, D);
  run_thread(w);
  std::lock_guard<std::mutex> g(heard->m);
  return heard->o;
}

class FailedResearchTest : public CardRunTest {
 protected:
  void SetUp() override {
    CardRunTest::SetUp();
    Timings t = timings();
    t.pipeline_user_wait = ms(50);
    t.research_budget = ms(60000);
    set_timings(t);
    // The cache is fresh by the machine's clock: the stamps it writes must be today's.
    _reset_time_offset();
  }
  void outage() {
    ds.set_default("/v1/tools/search", json_reply(500, R"({"error":"down"})"));
    ds.set_default_for("", DEEP, json_reply(500, R"({"error":"down"})"));
  }
  void healthy() {
    ds.set_default("/v1/tools/search",
                   json_reply(200, R"({"data":[{"title":"甲乙科技","content":"深圳市甲乙科技有限公司成立于2015年",)"
                                   R"("url":"https://a.example.cn/1"}]})"));
    ds.set_default_for("", DEEP, chat_reply(DEEP_ANSWER.toStdString()));
  }

 public:
  qint64 customer() {
    exec(U("INSERT INTO customers (name, company, full_name) VALUES ('张三', '甲乙科技', ?)"), {FULL});
    return value(U("SELECT MAX(id) FROM customers")).toLongLong();
  }

 protected:
  QString cached() { return value(U("SELECT COALESCE(result, '') FROM search_cache WHERE company = ?"), {FULL}).toString(); }
};

TEST_F(FailedResearchTest, AResearchDuringAnOutageIsToldAndTheNextOneIsFresh) {
  const QString page = QString(900, QChar(0x9875));  // 页: a pasted company page
  const struct {
    const char* road;
    std::function<Outcome(FailedResearchTest&, int round)> run;
    bool evidence_when_failed;  // a pasted page is evidence of its own
  } roads[] = {
      {"card run with the early research", [](FailedResearchTest&, int round) { return card_road(true, round ? "王五" : "张三"); }, true},
      {"card run researching itself", [](FailedResearchTest&, int round) { return card_road(false, round ? "赵六" : "李四"); }, true},
      {"manual deep dig", [](FailedResearchTest& t, int) { return manual_road(t.customer(), {}); }, false},
      {"manual deep dig of a pasted page", [page](FailedResearchTest& t, int) { return manual_road(t.customer(), page); }, true},
      {"next-step search", [](FailedResearchTest& t, int) { return next_road(t.customer()); }, false},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    exec(U("DELETE FROM search_cache"));
    exec(U("DELETE FROM customers"));

    outage();
    const Outcome failed = r.run(*this, 0);
    EXPECT_TRUE(failed.told_failed);
    EXPECT_FALSE(failed.evidence.contains(U("（无结果）"))) << failed.evidence.toStdString();
    EXPECT_EQ(!failed.evidence.isEmpty(), r.evidence_when_failed) << failed.evidence.toStdString();
    EXPECT_EQ(cached(), QString());

    healthy();
    const int asked = ds.count_for("", DEEP);
    const Outcome fresh = r.run(*this, 1);
    EXPECT_GT(ds.count_for("", DEEP), asked);
    EXPECT_FALSE(fresh.told_failed);
    EXPECT_TRUE(fresh.evidence.contains(DEEP_ANSWER)) << fresh.evidence.toStdString();
    EXPECT_TRUE(cached().contains(DEEP_ANSWER)) << cached().toStdString();
  }
}

// Every web search fails and the AI service answers with nothing to use (an empty text,
// a refused one, a filtered one): as failed as an outage, never "no recent news".
TEST_F(FailedResearchTest, AnUnusableDeepAnswerWhileEverySearchFailsIsAFailedResearch) {
  const std::string answers[] = {"", "<ds_safety>无法回答</ds_safety>", "该内容已被系统拦截"};
  const struct {
    const char* road;
    std::function<Outcome(FailedResearchTest&)> run;
  } roads[] = {
      {"card run researching itself", [](FailedResearchTest&) { return card_road(false, "李四"); }},
      {"manual deep dig", [](FailedResearchTest& t) { return manual_road(t.customer(), {}); }},
      {"next-step search", [](FailedResearchTest& t) { return next_road(t.customer()); }},
  };
  ds.set_default("/v1/tools/search", json_reply(500, R"({"error":"down"})"));
  for (const std::string& answer : answers) {
    ds.set_default_for("", DEEP, chat_reply(answer));
    for (const auto& r : roads) {
      SCOPED_TRACE(std::string(r.road) + " / deep answer \"" + answer + "\"");
      exec(U("DELETE FROM search_cache"));
      exec(U("DELETE FROM customers"));
      const int asked = ds.count_for("", DEEP);
      const Outcome o = r.run(*this);
      EXPECT_GT(ds.count_for("", DEEP), asked) << "the AI service was asked";
      EXPECT_TRUE(o.told_failed);
      EXPECT_FALSE(o.evidence.contains(U("缺乏公开新闻动态"))) << o.evidence.toStdString();
      EXPECT_EQ(cached(), QString());
    }
  }
}

// A stop while the card researches ends the run as stopped: nothing says the research
// failed, and nothing is cached.
TEST_F(FailedResearchTest, AStopDuringTheCardsResearchIsAStopNotAFailure) {
  ds.set_default("/v1/tools/search", json_reply(500, R"({"error":"down"})"));
  ScriptedReply held = chat_reply(DEEP_ANSWER.toStdString());
  held.hang = true;
  ds.push_for("", DEEP, held);
  CardRun w("李四", false);
  SignalLog log(w);
  w.start();
  QDeadlineTimer deadline(60000);
  while (ds.count_for("", DEEP) < 1 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(ds.count_for("", DEEP), 1);
  w.stop();
  ds.release();
  QEventLoop loop;
  QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  if (!w.isFinished()) loop.exec();
  w.wait();
  QStringList ends;
  for (const QString& l : log.lines()) {
    EXPECT_FALSE(l.contains(U("联网检索失败"))) << l.toStdString();
    if (l.startsWith(U("failed ")) || l.startsWith(U("finished_all "))) ends << l;
  }
  ASSERT_EQ(ends.size(), 1) << ends.join(U("\n")).toStdString();
  EXPECT_TRUE(ends.first().startsWith(U("failed ")) && ends.first().contains(U("已停止"))) << ends.first().toStdString();
  EXPECT_EQ(cached(), QString());
}

// The card says what took the research's place: the fallback of the card road, which
// names the failure and is not "nothing found".
TEST_F(FailedResearchTest, TheCardsFallbackSaysTheResearchFailed) {
  outage();
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "early research" : "own research");
    exec(U("DELETE FROM customers"));
    const Outcome o = card_road(early, early ? "张三" : "李四");
    EXPECT_EQ(o.source, U("系统兜底"));
    EXPECT_TRUE(o.evidence.contains(U("联网检索失败"))) << o.evidence.toStdString();
    EXPECT_FALSE(o.evidence.contains(U("全网未搜寻到"))) << o.evidence.toStdString();
  }
}

}  // namespace
}  // namespace vm::test
