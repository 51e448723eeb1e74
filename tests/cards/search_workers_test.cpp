// The three search threads of the main window: the manual deep dig, the next-step search
// and the intel assistant's search, against the fake vendor and a real-schema database.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>

#include "ai/ai_gateway.h"
#include "cards/general_search_worker.h"
#include "cards/manual_search_worker.h"
#include "cards/next_search_worker.h"
#include "cards/search_cache.h"
#include "core/clock.h"
#include "db/write_lock.h"
#include "search_workers_fixture.h"

namespace vm::test {
namespace {

// Prompt markers of the requests the workers cause.
const std::string DEEP_DIG = "请帮我调查企业【";
const std::string REWRITE = "请结合前文对话";
const std::string INTEL_DEEP = "请开启全网深度搜索。";
// The source text that goes with a result the next-step search has researched itself, both in its
// done signal and in the cache row.
const QString DEEP_LABEL = U("DeepSeek 官方全家桶");

// Every signal a worker sends, in order, with its arguments as texts. Copies share the record.
class Recorder {
 public:
  // The direct connection runs the lambda in the thread that emits, which is the worker's, so
  // events are recorded at once and in order. The worker object lives in the test's thread, so a
  // default connection would queue them until that thread handles events. The lambda holds its own
  // reference to the record, which therefore outlives the Recorder.
  template <typename W, typename... Args>
  void watch(W* w, void (W::*signal)(Args...), const char* name) {
    QObject::connect(w, signal, w, [s = s_, name](Args... args) {
      std::lock_guard<std::mutex> g(s->m);
      // Element 0 is the signal's name and the arguments follow as text: done(5, "a", "b") becomes
      // {"done", "5", "a", "b"}. That is why the tests read the id at index 1 and the message or
      // text at index 2.
      QStringList line{QString::fromLatin1(name)};
      (line << ... << QVariant::fromValue(std::remove_cvref_t<Args>(args)).toString());
      s->events.push_back(line);
    }, Qt::DirectConnection);
  }
  // Returns a copy made under the lock, so a caller can walk it while a worker is still adding
  // events.
  std::vector<QStringList> events() const {
    std::lock_guard<std::mutex> g(s_->m);
    return s_->events;
  }
  QStringList names() const {
    QStringList out;
    for (const QStringList& e : events()) out << e[0];
    return out;
  }
  // Later matches overwrite earlier ones; an empty optional means the signal was never sent.
  std::optional<QStringList> last(const QString& name) const {
    std::optional<QStringList> out;
    for (const QStringList& e : events())
      if (e[0] == name) out = e;
    return out;
  }

 private:
  // Kept on the heap and shared, so a Recorder returned by value, as run_intel does, still sees
  // what the connected lambdas wrote.
  struct State {
    std::mutex m;
    std::vector<QStringList> events;
  };
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

class SearchWorkersTest : public SearchDbTest {
 protected:
  // Starts the worker and waits for the end of its thread (it then deletes itself).
  void run_to_end(QThread* w) {
    // Turns null when the worker is deleted, which is how the last check sees the self-deletion
    // without touching a dangling pointer. Callers must not use the worker after this method.
    QPointer<QThread> alive(w);
    w->start();
    // Bounded at two minutes so that a worker that never ends fails the test instead of hanging
    // the run.
    ASSERT_TRUE(w->wait(QDeadlineTimer(120000)));
    QCoreApplication::processEvents();  // the queued deleteLater
    // processEvents does not deliver deferred deletes when no event loop is running, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
  }
  void dig_answer(const QString& text) { ds.set_default_for("", DEEP_DIG, chat_reply(text.toStdString())); }
  qint64 customer(const QString& full_name = {}) {
    exec(U("INSERT INTO customers (name, company, full_name) VALUES ('张三', '华锐', ?)"), {full_name});
    // The highest id is the row just inserted, as nothing else adds customers at that moment.
    return value(U("SELECT MAX(id) FROM customers")).toLongLong();
  }
  QVariantList cache_of(const QString& key) {
    // The column order matters to the callers: mid(0, 3) takes result, source and stamp and leaves
    // out the id, which differs from row to row. With no row the list is empty and value(0) is an
    // invalid QVariant, so comparing it with an expected text fails cleanly.
    auto row = get_connection()
                   ->execute(U("SELECT result, source, updated_at, id FROM search_cache WHERE company = ?"), {key})
                   .fetchone();
    return row ? row->values() : QVariantList();
  }
  // The latest prompt that holds the marker.
  std::string prompt_of(const std::string& marker) const {
    // Each match replaces the one before, so the last request wins; an empty string means that no
    // prompt held the marker.
    std::string out;
    for (const auto& r : ds.requests("/chat/completions"))
      if (r.prompt.find(marker) != std::string::npos) out = r.prompt;
    return out;
  }
  // What the research agent digs up for these hints against the same fake.
  static Research dig(const QString& hint, const QString& full, bool dynamic_only) {
    // Runs the agent directly, without a worker, so that the expected text and source come from
    // the same code and the same fake answers. The vendor's reply must be set before this is
    // called.
    AgentSearchOptions o;
    o.name_hint = U("张三");
    o.full_name_hint = full;
    o.dynamic_only = dynamic_only;
    AgentSearch agent(hint, o);
    agent.full_name = full;
    return agent.search_details();
  }
  LogCapture log;
};

TEST(SearchWorkerSignals, DeclaredAsTheWindowConnectsThem) {
  const struct {
    const QMetaObject* meta;
    QStringList signatures;
  } cases[] = {
      {&ManualSearchWorker::staticMetaObject,
       {"progress(int,QString)", "full_name_found(int,QString)", "finished_all(int,QString,QString,QString)",
        "failed(int,QString)"}},
      {&NextSearchWorker::staticMetaObject, {"progress(int,QString)", "done(int,QString,QString)", "fail(int,QString)"}},
      {&GeneralSearchWorker::staticMetaObject,
       {"progress(int,QString)", "finished_all(int,QString,QString)", "failed(int,QString)"}},
  };
  for (const auto& c : cases) {
    QStringList own;
    // Starting at methodOffset leaves out the methods inherited from QThread, so only the worker's
    // own signals are compared.
    for (int i = c.meta->methodOffset(); i < c.meta->methodCount(); ++i)
      if (c.meta->method(i).methodType() == QMetaMethod::Signal) own << QString::fromLatin1(c.meta->method(i).methodSignature());
    // The lists are compared in order, so reordering the declarations fails here too, not only a
    // changed argument type.
    EXPECT_EQ(own, c.signatures) << c.meta->className();
    EXPECT_EQ(c.meta->superClass(), &QThread::staticMetaObject);
    // `finished` stays the thread's own end notice.
    EXPECT_EQ(c.meta->indexOfSignal("finished()"), QThread::staticMetaObject.indexOfSignal("finished()"));
  }
  ManualSearchWorker m(1, U("华锐"), U("张三"), U("华锐精密机械有限公司"));
  EXPECT_EQ(m.raw_text, QString());
  // A worker deletes itself after its run. A parent could delete it earlier, and destroying a
  // QThread that is still running aborts the program.
  EXPECT_EQ(m.parent(), nullptr);
  GeneralSearchWorker g(U("问题"));
  EXPECT_FALSE(g.history_id.has_value());
}

// --- manual deep dig

TEST_F(SearchWorkersTest, ManualDigEvidenceByPageText) {
  // The leading space is deliberate: the name must reach the signals, the cache key and the
  // customer row exactly as given.
  const QString full = U(" 华锐精密机械有限公司");
  // Longer than both cuts checked below: 9000 characters of the page when a supplement follows,
  // 12000 when the page stands alone.
  const QString page13k = QString(13000, QChar(0x8c37));  // 谷
  // Exactly 800 characters once the blanks around them are trimmed, the shortest page here that
  // counts as evidence. The case with 799 is ignored and gives the plain dig.
  const QString page800 = U("  ") + QString(800, QLatin1Char('p')) + U("\n");
  const QString sep = U("\n\n") + QString(20, QChar(0x2501)) + U("\n\n");
  const QString head = U("【探迹页面原文｜静态底牌，逐条可溯源】\n\n");
  // Rebuilds the combined text: heading, page, rule, then the supplement labelled with its own
  // source and cut to 8000 characters.
  const auto with_dyn = [&](const QString& page, const Research& d) {
    return head + page + sep + U("【全网动态补充｜") + d.second + U("】\n\n") + d.first.left(8000);
  };
  // 9000 characters, so that the supplement runs past its cut at 8000.
  dig_answer(QString(9000, QLatin1Char('d')));
  // Dug once for all cases: the plain form is expected when the page is missing or too short, the
  // dynamic-only form when the page supplies the static part.
  const Research plain = dig(U("华锐"), full, false), dyn = dig(U("华锐"), full, true);
  // If the supplement were empty, the worker would fall back to the page alone and the combined
  // cases would compare the wrong thing.
  ASSERT_FALSE(dyn.first.isEmpty());
  ASSERT_FALSE(dyn.second.isEmpty());
  const struct {
    QString page, full;
    QString text, source;
    bool warned;
  } cases[] = {
      {{}, full, plain.first, plain.second, false},
      {QString(799, QLatin1Char('p')), full, plain.first, plain.second, false},
      {page800, full, with_dyn(QString(800, QLatin1Char('p')), dyn), U("探迹页面 + 全网动态"), false},
      {page13k, full, with_dyn(page13k.left(9000), dyn), U("探迹页面 + 全网动态"), false},
      // A dig that finds nothing (here: it has no name to research) leaves the page alone.
      {page13k, QString(), head + page13k.left(12000), U("探迹页面"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.size());
    // A new customer for each case, so the name and confidence read at the end can only come from
    // this run.
    const qint64 cid = customer();
    auto* w = new ManualSearchWorker(int(cid), U("华锐"), U("张三"), c.full, c.page);
    Recorder r;
    r.watch(w, &ManualSearchWorker::progress, "progress");
    r.watch(w, &ManualSearchWorker::full_name_found, "full_name_found");
    r.watch(w, &ManualSearchWorker::finished_all, "finished_all");
    r.watch(w, &ManualSearchWorker::failed, "failed");
    run_to_end(w);

    const auto events = r.events();
    // Has to stop the test here, since the next lines index into the list.
    ASSERT_GE(events.size(), 3u);
    // The given name is announced before any research, first as a progress line and then through
    // full_name_found.
    EXPECT_EQ(events[0], (QStringList{"progress", QString::number(cid), U("✅ 已指定全称：") + c.full}));
    EXPECT_EQ(events[1], (QStringList{"full_name_found", QString::number(cid), c.full}));
    EXPECT_EQ(events.back(), (QStringList{"finished_all", QString::number(cid), c.text, c.source, c.full}));
    // A run ends with exactly one of the two closing signals.
    EXPECT_EQ(r.names().count("finished_all") + r.names().count("failed"), 1);
    bool warned = false;
    for (const auto& e : events) warned |= e.value(2) == U("⚠️ 动态补充未抓到，仅用探迹底牌成稿（报告中会标注未获取）");
    EXPECT_EQ(warned, c.warned);
    // The row stored under the full name holds the same text and source as the closing signal,
    // with the pinned Beijing stamp.
    EXPECT_EQ(cache_of(c.full).mid(0, 3), (QVariantList{c.text, c.source, U("2026-05-10 12:00")}));
    // In SQL, joining with a NULL gives NULL, so this matches only if both columns were written.
    // In the last case the name is empty and the expected text is just "|high", which means an
    // empty text was stored, not NULL.
    EXPECT_EQ(value(U("SELECT full_name || '|' || search_confidence FROM customers WHERE id = ?"), {cid}).toString(),
              c.full + U("|high"));
  }
  EXPECT_EQ(value(U("SELECT COUNT(*) FROM search_cache")).toInt(), 2);  // one row per full name, the latest
}

TEST_F(SearchWorkersTest, ManualDigStopped) {
  // An older row under the same key, there to show that a stopped dig does not overwrite it.
  cache_row(U("华锐精密机械有限公司"), U("旧资料"), U("2026-05-01 08:00"));
  const qint64 cid = customer();

  // During the research: the agent is stopped, the request under way ends first.
  ScriptedReply hang = chat_reply("深挖报告");
  // The reply is held back until ds.release(), which keeps the research under way while the stop
  // arrives.
  hang.hang = true;
  ds.set_default_for("", DEEP_DIG, hang);
  auto* w = new ManualSearchWorker(int(cid), U("华锐"), U("张三"), U("华锐精密机械有限公司"));
  Recorder r;
  r.watch(w, &ManualSearchWorker::full_name_found, "full_name_found");
  r.watch(w, &ManualSearchWorker::finished_all, "finished_all");
  r.watch(w, &ManualSearchWorker::failed, "failed");
  // The slot runs inside the worker's own thread, at the message that marks the start of the
  // research. The reply is released only after stop(), so the worker cannot finish its dig before
  // it has been told to stop.
  QObject::connect(w, &ManualSearchWorker::progress, w, [&](int, const QString& msg) {
    if (msg.contains(U("私人雷达启动"))) {
      w->stop();
      w->stop();  // twice is harmless
      ds.release();
    }
  }, Qt::DirectConnection);
  run_to_end(w);
  EXPECT_EQ(r.names(), (QStringList{"full_name_found", "failed"}));
  EXPECT_EQ(r.last("failed")->value(2), U("已停止"));
  EXPECT_EQ(cache_of(U("华锐精密机械有限公司")).value(0), U("旧资料"));
  // The confidence is already "high" although the dig was stopped: the given name is written
  // before the research, and a stop does not take it back.
  EXPECT_EQ(value(U("SELECT search_confidence FROM customers WHERE id = ?"), {cid}).toString(), U("high"));

  // Before the start: the agent made later is stopped at once, so no deep research is asked.
  const int deep_before = ds.count_for("", DEEP_DIG);
  auto* early = new ManualSearchWorker(int(cid), U("华锐"), U("张三"), U("华锐精密机械有限公司"));
  Recorder r2;
  r2.watch(early, &ManualSearchWorker::full_name_found, "full_name_found");
  r2.watch(early, &ManualSearchWorker::failed, "failed");
  early->stop();
  run_to_end(early);
  // The name is announced even on a run stopped before its start; only the research is left out.
  EXPECT_EQ(r2.names(), (QStringList{"full_name_found", "failed"}));
  EXPECT_EQ(ds.count_for("", DEEP_DIG), deep_before);
}

// The salesperson corrects or clears 公司全称 while the dig researches the name it was
// given: what it found is of another company, so the run ends without its hand-off (no
// report, no "全称锁定" entry) and says why; the hand edit stays.
TEST_F(SearchWorkersTest, ManualDigOfANameChangedMeanwhileIsNotHandedOn) {
  const QString dug = U("华锐精密机械有限公司");
  // Both kinds of edit count as a change: another name, and a field that was emptied.
  for (const QString& typed : {U("华锐数控设备有限公司"), QString()}) {
    SCOPED_TRACE(typed.toStdString());
    const qint64 cid = customer();
    ScriptedReply hang = chat_reply("深挖报告");
    hang.hang = true;
    ds.set_default_for("", DEEP_DIG, hang);
    auto* w = new ManualSearchWorker(int(cid), U("华锐"), U("张三"), dug);
    Recorder r;
    r.watch(w, &ManualSearchWorker::finished_all, "finished_all");
    r.watch(w, &ManualSearchWorker::failed, "failed");
    QObject::connect(w, &ManualSearchWorker::progress, w, [&](int, const QString& msg) {
      if (!msg.contains(U("私人雷达启动"))) return;
      // The edit is committed before the reply is released, so the worker is sure to find the
      // changed name when its research returns.
      exec(U("UPDATE customers SET full_name = ? WHERE id = ?"), {typed, cid});
      ds.release();
    }, Qt::DirectConnection);
    run_to_end(w);
    // finished_all is watched as well, so this also proves that it was not sent.
    ASSERT_EQ(r.names(), QStringList{"failed"});
    EXPECT_EQ(r.last("failed")->value(2), U("公司全称已修改，按原全称「华锐精密机械有限公司」的深挖结果未写入档案"));
    EXPECT_EQ(value(U("SELECT full_name FROM customers WHERE id = ?"), {cid}).toString(), typed);
  }
}

TEST_F(SearchWorkersTest, ManualDigDatabaseFailuresAreAbsorbed) {
  dig_answer(U("深挖报告"));
  exec(U("DROP TABLE search_cache"));
  // With both tables gone, locking the name and saving the result both fail, one before the
  // research and one after it.
  exec(U("DROP TABLE customers"));
  auto* w = new ManualSearchWorker(7, {}, {}, U("华锐精密机械有限公司"));
  Recorder r;
  r.watch(w, &ManualSearchWorker::full_name_found, "full_name_found");
  r.watch(w, &ManualSearchWorker::finished_all, "finished_all");
  r.watch(w, &ManualSearchWorker::failed, "failed");
  run_to_end(w);
  // The result is still handed on: a database failure costs a log line, not the dig.
  EXPECT_EQ(r.names(), (QStringList{"full_name_found", "finished_all"}));
  EXPECT_EQ(log.count(U("[指定全称写库失败] ")), 1);
  EXPECT_EQ(log.count(U("[深挖缓存写库失败] ")), 1);
  EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());
}

// --- next-step search

TEST_F(SearchWorkersTest, NextSearchKeyAndAgent) {
  // The key is the full name, else the company, else the contact's name, and the same text is what
  // gets researched. The second case keeps its trailing space in both places.
  const struct {
    QString name, company, full;
    QString key, researched;  // the cache key and the name the dig researches
  } cases[] = {
      {U("张三"), U("华锐"), U("华锐精密机械有限公司"), U("华锐精密机械有限公司"), U("华锐精密机械有限公司")},
      {U("张三"), {}, U("华锐精密机械有限公司 "), U("华锐精密机械有限公司 "), U("华锐精密机械有限公司 ")},
      {U("张三"), U("华锐"), {}, U("华锐"), U("华锐")},
      {U("张三"), {}, {}, U("张三"), U("张三")},
  };
  dig_answer(U("最新动态"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    auto* w = new NextSearchWorker(5, c.name, c.company, c.full);
    Recorder r;
    r.watch(w, &NextSearchWorker::done, "done");
    r.watch(w, &NextSearchWorker::fail, "fail");
    run_to_end(w);
    EXPECT_EQ(r.names(), QStringList{"done"});
    EXPECT_EQ(r.last("done"), (QStringList{"done", "5", U("最新动态"), DEEP_LABEL}));
    EXPECT_EQ(cache_of(c.key).mid(0, 3), (QVariantList{U("最新动态"), DEEP_LABEL, U("2026-05-10 12:00")}));
    // The closing bracket is part of the search text, so a longer name that merely begins with
    // this one would not match.
    EXPECT_NE(prompt_of(DEEP_DIG + c.researched.toStdString() + "】"), std::string());
    exec(U("DELETE FROM search_cache"));
  }

  const int before = ds.count();
  // With all three names empty there is nothing to look up: the worker still sends done, with
  // empty texts, and asks the vendor nothing.
  auto* none = new NextSearchWorker(5, {}, {}, {});
  Recorder r;
  r.watch(none, &NextSearchWorker::done, "done");
  run_to_end(none);
  EXPECT_EQ(r.last("done"), (QStringList{"done", "5", "", ""}));
  EXPECT_EQ(ds.count(), before);
}

TEST_F(SearchWorkersTest, NextSearchCacheRows) {
  // The worker judges freshness by the machine's own clock, not by the pinned Beijing time, so the
  // stamps have to be built from the former.
  const QString now = stamp(local_wall_naive());
  // An empty or blank result is researched again here even when its stamp is fresh, although
  // _try_cache itself reports such a row as a hit. The malformed stamp with seconds counts as a
  // miss and does not make the run fail.
  const struct {
    QVariant result;
    QString stamp;
    bool hit;  // answered from the row, without research
  } cases[] = {
      {U("缓存资料"), now, true},
      {U("缓存资料"), stamp(local_wall_naive().addDays(-8)), false},
      {U("缓存资料"), stamp(local_wall_naive().addDays(3)), true},
      {U("缓存资料"), U("2026-05-10 11:00:30"), false},
      {QString(), now, false},     // a dig that found nothing
      {U("  \n "), now, false},    // blanks only
      {QVariant(), now, false},
  };
  dig_answer(U("新动态"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp.toStdString() + " " + c.result.toString().toStdString());
    // Replaces the row left by the case before, so every case starts from its own stamp and
    // result.
    cache_row(U("华锐精密机械有限公司"), c.result, c.stamp, U("旧源"));
    const int asked = ds.count_for("", DEEP_DIG);
    auto* w = new NextSearchWorker(9, U("张三"), U("华锐"), U("华锐精密机械有限公司"));
    Recorder r;
    r.watch(w, &NextSearchWorker::done, "done");
    r.watch(w, &NextSearchWorker::fail, "fail");
    run_to_end(w);
    EXPECT_EQ(r.names(), QStringList{"done"});
    // A hit asks for no deep research and a miss for exactly one.
    EXPECT_EQ(ds.count_for("", DEEP_DIG), asked + (c.hit ? 0 : 1));
    if (c.hit) {
      EXPECT_EQ(r.last("done"), (QStringList{"done", "9", U("缓存资料"), U("旧源")}));
    } else {
      EXPECT_EQ(r.last("done"), (QStringList{"done", "9", U("新动态"), DEEP_LABEL}));
      // After a miss, the new text and source have taken the place of the old row.
      EXPECT_EQ(cache_of(U("华锐精密机械有限公司")).mid(0, 2), (QVariantList{U("新动态"), DEEP_LABEL}));
    }
  }
}

TEST_F(SearchWorkersTest, NextSearchStopped) {
  // Stopped before the start: a hit is still delivered, a miss researches nothing.
  cache_row(U("有缓存公司"), U("缓存资料"), stamp(local_wall_naive()));
  for (const QString& key : {U("有缓存公司"), U("无缓存公司")}) {
    const int before = ds.count();
    // The key is passed as the company name; with no full name given, that becomes the cache key.
    auto* w = new NextSearchWorker(3, {}, key, {});
    Recorder r;
    r.watch(w, &NextSearchWorker::done, "done");
    w->stop();
    run_to_end(w);
    // done arrives in both cases; only its text tells a cached answer from a stopped search.
    EXPECT_EQ(r.last("done")->value(2), key == U("有缓存公司") ? U("缓存资料") : QString());
    EXPECT_EQ(ds.count(), before);
  }

  // Stopped during the research: done with empty texts after it, the old row kept, and
  // the result reaches a receiver in the GUI thread.
  cache_row(U("华锐精密机械有限公司"), U("旧资料"), U("2020-01-01 00:00"));
  ScriptedReply hang = chat_reply("新动态");
  hang.hang = true;
  ds.set_default_for("", DEEP_DIG, hang);
  auto* w = new NextSearchWorker(3, {}, {}, U("华锐精密机械有限公司"));
  // Lives in the test's thread and is connected with the default type, so a signal from the
  // worker's thread is queued and delivered only when this thread handles events. That is the way
  // a window would receive it.
  QObject gui;
  QThread* received_on = nullptr;
  // A marker that differs from the expected empty text, so a slot that was never called cannot
  // pass for one that received nothing.
  QString received_text = U("未收到");
  QObject::connect(w, &NextSearchWorker::done, &gui, [&](int, const QString& text, const QString&) {
    received_on = QThread::currentThread();
    received_text = text;
  });
  // Connected directly, so stop() takes effect before the worker moves on from this message; a
  // queued call would not run while the test is waiting for the thread.
  QObject::connect(w, &NextSearchWorker::progress, w, [&](int, const QString& msg) {
    if (msg.contains(U("私人雷达启动"))) {
      w->stop();
      ds.release();
    }
  }, Qt::DirectConnection);
  run_to_end(w);
  QCoreApplication::processEvents();
  EXPECT_EQ(received_on, QThread::currentThread());
  EXPECT_EQ(received_text, QString());
  EXPECT_EQ(cache_of(U("华锐精密机械有限公司")).value(0), U("旧资料"));
}

// --- intel assistant search

class IntelSearchTest : public SearchWorkersTest {
 protected:
  void SetUp() override {
    // The base SetUp creates the database and the fake vendor and has to run first. The two
    // settings then supply the environment sentence of the prompts, where the region 迪拜 comes from
    // the exhibition's name.
    SearchWorkersTest::SetUp();
    CONFIG.set("current_exhibition", "2026迪拜五金展");
    CONFIG.set("current_industry", "五金");
  }
  Recorder run_intel(const QString& question, std::optional<qint64> history = std::nullopt) {
    auto* w = new GeneralSearchWorker(question, history);
    Recorder r;
    r.watch(w, &GeneralSearchWorker::progress, "progress");
    r.watch(w, &GeneralSearchWorker::finished_all, "finished_all");
    r.watch(w, &GeneralSearchWorker::failed, "failed");
    run_to_end(w);
    // Safe to return by value after the worker is gone, because the copy shares the recorded
    // events.
    return r;
  }
  void turn(qint64 history, const QString& role, const QString& content) {
    exec(U("INSERT INTO ai_messages (history_id, role, content) VALUES (?,?,?)"), {history, role, content});
  }
};

TEST_F(IntelSearchTest, ConversationContextOnlyInTheRewrite) {
  // Long enough to show that a turn enters the context whole, without being cut.
  const QString long_turn(200000, QLatin1Char('x'));
  // The fifth turn from the end. The context keeps the last four, so this question must not appear
  // in it, and neither must the turn of conversation 12.
  turn(11, U("user"), U("最早的问题"));
  turn(11, U("assistant"), U("第一答"));
  turn(11, U("user"), long_turn);
  turn(11, U("assistant"), U("第二答"));
  turn(11, U("user"), U("迪拜的买家有哪些"));
  turn(12, U("user"), U("别的对话"));
  // No conversation, id 0 and an id without messages all give an empty context, with no heading
  // left standing.
  const struct {
    std::optional<qint64> history;
    QString context;
  } cases[] = {
      {std::nullopt, {}},
      {0, {}},
      {99, {}},
      {11, U("【前文对话】\nassistant: 第一答\nuser: ") + long_turn + U("\nassistant: 第二答\nuser: 迪拜的买家有哪些\n\n")},
  };
  for (const auto& c : cases) {
    // The fake keeps the requests of all runs, so the search below starts after those of earlier
    // cases.
    const int before = int(ds.requests("/chat/completions").size());
    run_intel(U("迪拜的买家有哪些"), c.history);
    const auto reqs = ds.requests("/chat/completions");
    std::string rewrite, deep;
    for (std::size_t i = before; i < reqs.size(); ++i) {
      const std::string text = ojson::parse(reqs[i].body)["messages"][0]["content"].get<std::string>();
      if (text.find(REWRITE) != std::string::npos) rewrite = text;
      if (text.find(INTEL_DEEP) != std::string::npos) deep = text;
    }
    // The whole prompt is compared, context first, so any stray text fails. The date is that of
    // the pinned Beijing clock.
    const QString expected = c.context + U("当前时间是 2026年05月10日。当前展会环境：五金 - 2026迪拜五金展（目标地域：迪拜）。\n") +
                             U("请结合前文对话，将用户的最新提问转化为 3-5 个最适合搜索引擎查找的精准搜索词。\n用户最新提问：迪拜的买家有哪些");
    EXPECT_EQ(QString::fromStdString(rewrite), expected);
    // The deep search must have run at all, or the next check would pass on an empty string.
    EXPECT_FALSE(deep.empty());
    EXPECT_EQ(deep.find("【前文对话】"), std::string::npos);
  }
}

TEST_F(IntelSearchTest, RewriteAnswersBecomeQueries) {
  // At most five lines are used, each trimmed, and they are joined with 、. Lines as short as "ab"
  // or "c" are dropped; when none is left, or the vendor fails, the user's own question serves as
  // the query.
  const struct {
    const char* name;
    ScriptedReply vendor;
    QString queries;
  } cases[] = {
      {"six lines", chat_reply("q1 迪拜\nq2 迪拜\n  q3 迪拜  \nq4 迪拜\nq5 迪拜\nq6 迪拜"),
       U("q1 迪拜、q2 迪拜、q3 迪拜、q4 迪拜、q5 迪拜")},
      {"only short lines", chat_reply("ab\n  c \n\n"), U("迪拜的买家")},
      {"vendor overloaded, no second vendor", json_reply(500, "{}"), U("迪拜的买家")},
      // An answer is read as one, whatever it quotes.
      {"an answer quoting a notice", chat_reply("【AI服务繁忙】迪拜 买家"), U("【AI服务繁忙】迪拜 买家")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ds.push_for("", REWRITE, c.vendor);
    ds.push_for("", INTEL_DEEP, chat_reply("情报摘要"));
    const Recorder r = run_intel(U("迪拜的买家"));
    // The fixed sequence makes events()[1] below the message that names the queries.
    EXPECT_EQ(r.names(), (QStringList{"progress", "progress", "progress", "finished_all"}));
    EXPECT_EQ(r.events()[1].value(2), U("🌐 已泛化搜索词：") + c.queries + U("，正在启动官方引擎深度检索..."));
    // The deep search is the last request of a run, so back() is the one that carries the queries.
    const auto deep = ds.requests("/chat/completions").back();
    EXPECT_NE(QString::fromStdString(deep.prompt).indexOf(U("参考搜索词：") + c.queries + U("\n\n【最终任务】")), -1);
  }
  // The deep request: thinking on, as the gateway sends it.
  const auto body = ojson::parse(ds.requests("/chat/completions").back().body);
  EXPECT_EQ(body["thinking"]["type"], "enabled");
  EXPECT_EQ(body["max_tokens"], 16384);
}

TEST_F(IntelSearchTest, DeepAnswersAndTheRegion) {
  // One text stands for an overloaded vendor, an unreachable one and an empty answer; only the
  // notice about the balance is passed on as it is.
  const QString jammed = U("（未搜到相关情报，官方引擎可能拥堵，请重试）");
  const struct {
    const char* name;
    ScriptedReply vendor;
    QString text;
    bool network_down = false;
  } cases[] = {
      {"an answer", chat_reply("政策与买家摘要"), U("政策与买家摘要")},
      {"vendor overloaded, no second vendor", json_reply(500, "{}"), jammed},
      {"vendor unreachable, network down", chat_reply("不该问"), jammed, true},
      {"vendor out of balance: the notice goes on", json_reply(402, "{}"), DS_TEXT_BALANCE_402},
      {"empty answer", chat_reply(""), jammed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that what one case leaves in this setting cannot influence the next.
    CONFIG.erase("deepseek_balance");
    // Nothing listens on this port, so connections are refused at once. The network probe points
    // there in every case, which keeps the test off the real network.
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());
    CONFIG.set("deepseek_api_base", (c.network_down ? closed : ds.base_url()).toStdString());
    CONFIG.set("network_probe_url", (closed + "/").toStdString());
    // Not scripted when the network is down: the request never reaches the fake, and a reply left
    // over could be taken by a later case.
    if (!c.network_down) ds.push_for("", INTEL_DEEP, c.vendor);
    const Recorder r = run_intel(U("问题"));
    // The id is -1 because this search belongs to no customer, and the source is empty. Vendor
    // failures also end in finished_all, with the text as the explanation, and not in failed.
    EXPECT_EQ(r.last("finished_all"), (QStringList{"finished_all", "-1", c.text, ""}));
    EXPECT_FALSE(r.last("failed"));
    for (const auto& e : r.events()) EXPECT_EQ(e[1], U("-1"));
  }
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  // With no exhibition the region falls back to 全国, and the two empty settings leave only the dash
  // between them in the sentence.
  CONFIG.set("current_exhibition", "");
  CONFIG.set("current_industry", "");
  run_intel(U("问题"));
  EXPECT_NE(prompt_of(INTEL_DEEP).find("这是我要调查的行业情报： - （目标地域：全国）。\n"), std::string::npos);
}

TEST_F(IntelSearchTest, StoppedSearchSendsNothing) {
  auto* early = new GeneralSearchWorker(U("问题"), 1);
  Recorder r1;
  r1.watch(early, &GeneralSearchWorker::progress, "progress");
  r1.watch(early, &GeneralSearchWorker::finished_all, "finished_all");
  early->stop();
  run_to_end(early);
  // Not even a progress message is sent when the stop comes before the start.
  EXPECT_TRUE(r1.events().empty());
  EXPECT_EQ(ds.count(), 0);

  // Stopped just before its deep search: that request is not made.
  auto* w = new GeneralSearchWorker(U("问题"));
  Recorder r;
  r.watch(w, &GeneralSearchWorker::progress, "progress");
  r.watch(w, &GeneralSearchWorker::finished_all, "finished_all");
  r.watch(w, &GeneralSearchWorker::failed, "failed");
  QObject::connect(w, &GeneralSearchWorker::progress, w, [&](int, const QString& msg) {
    // Runs in the worker's thread, so the stop is in place before the code after this message goes
    // on to the deep request.
    if (msg.startsWith(U("🧠"))) w->stop();
  }, Qt::DirectConnection);
  run_to_end(w);
  // A stopped intel search ends without a closing signal. The manual dig sends failed in that case
  // and the next-step search sends done with empty texts, so a receiver cannot treat the three
  // alike.
  EXPECT_EQ(r.names(), (QStringList{"progress", "progress", "progress"}));
  EXPECT_EQ(ds.count_for("", INTEL_DEEP), 0);
}

// A stop while the rewrite or the deep search waits for the vendor ends that request: the
// thread ends long before the request's own time-out (20 s, 90 s), nothing more is asked
// and nothing is sent.
TEST_F(IntelSearchTest, AStopCancelsTheRequestUnderWay) {
  // One pass stops the run in its first request, the other in its second.
  for (const std::string& marker : {REWRITE, INTEL_DEEP}) {
    SCOPED_TRACE(marker);
    ds.hold();
    ScriptedReply hang = chat_reply("迟到的答复");
    hang.hang = true;
    ds.push_for("", marker, hang);
    // Both counts are taken before the start, so the checks at the end measure this run alone.
    const int asked = ds.count_for("", marker), deep = ds.count_for("", INTEL_DEEP);
    auto* w = new GeneralSearchWorker(U("问题"));
    Recorder r;
    r.watch(w, &GeneralSearchWorker::finished_all, "finished_all");
    r.watch(w, &GeneralSearchWorker::failed, "failed");
    // Started by hand and not through run_to_end, because the stop has to come from this thread
    // while the worker is blocked in its request.
    w->start();
    // Polls every 5 ms until the request has reached the fake, for at most 30 s. Stopping earlier
    // would only test a stop before the request.
    for (QDeadlineTimer until(30000); ds.count_for("", marker) == asked && !until.hasExpired();) QThread::msleep(5);
    const bool arrived = ds.count_for("", marker) == asked + 1;
    w->stop();
    // 10 s is below both time-outs, so a thread that ends in this span was ended by the stop and
    // not by its own time-out.
    const bool ended = w->wait(QDeadlineTimer(10000));
    ds.release();
    // The reply is released and the thread waited for before the first ASSERT, which could leave
    // the test while the worker is still running.
    w->wait();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(ended) << "the request ran on after the stop";
    EXPECT_TRUE(r.events().empty());
    EXPECT_EQ(ds.count_for("", marker), asked + 1) << "asked again";
    // Stopped in the rewrite, the run must not go on to a deep search; stopped in the deep search,
    // it has asked for just that one.
    EXPECT_EQ(ds.count_for("", INTEL_DEEP), deep + (marker == INTEL_DEEP ? 1 : 0));
    QCoreApplication::processEvents();
    // Does the deferred deletion that run_to_end would otherwise take care of, so the worker is
    // gone before the next pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace vm::test
