// The card worker: its task, how a run ends, the stop table of the stage order, the wait
// for the user, the append route, and stop reaching the research agents.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "cards/agent_search.h"
#include "core/timings.h"
#include "pipeline_worker_fixture.h"
#include "qstring_print.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::ScriptedWorker;
using test::SignalLog;

QString S(const char* s) { return QString::fromUtf8(s); }
QStringList L(std::initializer_list<const char*> lines) {
  QStringList out;
  for (const char* l : lines) out << S(l);
  return out;
}
Recognized one_record(const char* json) { return {{QStringLiteral("a.png"), ojson::parse(json)}}; }

const char* GENERIC = "建档流程异常中断，已强制退出，请重试";

class PipelineWorkerTest : public test::WorkFolderTest {
 protected:
  void SetUp() override { CONFIG.set("zhipu_api_key", "zp-worker-00001111"); }
  void TearDown() override { set_timings(Timings{}); }
};

TEST_F(PipelineWorkerTest, TaskAndDefaults) {
  PipelineWorker w({S("a.png"), S("b.png")}, S("文字"), std::nullopt, true, S("张三"), S("甲公司"));
  EXPECT_EQ(w.pending_images, QStringList({"a.png", "b.png"}));
  EXPECT_EQ(w.text, S("文字"));
  EXPECT_FALSE(w.current_customer_id);
  EXPECT_TRUE(w.use_search);
  EXPECT_EQ(w.name_hint, S("张三"));
  EXPECT_EQ(w.company_hint, S("甲公司"));
  EXPECT_EQ(w.full_name_hint, QString());
  EXPECT_EQ(w.current_ex, QString());
  EXPECT_EQ(w.current_ind, QString());
  EXPECT_FALSE(w.force_confirm);
  EXPECT_EQ(w.task_cid.load(), 0);
  EXPECT_EQ(w._append_cid, 0);
  EXPECT_FALSE(w._append_has_cust);
  EXPECT_FALSE(w.window_draft_data);
  EXPECT_EQ(w.user_choice(), QString());
  EXPECT_FALSE(w.isRunning());

  PipelineWorker page({}, {}, 7, false, {}, {}, S("甲乙有限公司"), S("展"), S("业"), true);
  EXPECT_EQ(page.task_cid.load(), 7);
  EXPECT_EQ(page.full_name_hint, S("甲乙有限公司"));
  EXPECT_EQ(page.current_ex, S("展"));
  EXPECT_EQ(page.current_ind, S("业"));
  EXPECT_TRUE(page.force_confirm);
  PipelineWorker zero({}, {}, 0, false, {}, {});
  EXPECT_FALSE(zero.current_customer_id);  // 0 is no customer
}

// How a run ends and what the last step adds, with and without a stop inside the stage.
TEST_F(PipelineWorkerTest, EndsOfARun) {
  struct Case {
    const char* what;
    std::optional<qint64> page;  // the customer whose page the task came from
    std::function<void(ScriptedWorker&)> script;
    QStringList signals_;        // without a stop; a stop drops only the generic failure
  };
  const Recognized rec = one_record(R"({"name":"张三","chat":"【客户】在吗"})");
  const Recognized long_rec = one_record(R"({"name":"张三","chat":"【客户】在吗","is_long_image":true})");
  const std::vector<Case> cases = {
      {"recognition produced nothing", std::nullopt,
       [](ScriptedWorker& w) { w.recognize = [](ScriptedWorker&) { return std::nullopt; }; }, L({"failed 0 G"})},
      {"same-person conflict", 5,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.conflict = [](ScriptedWorker& s, std::optional<qint64> id) {
           s.emit_company_conflict();
           s.emit_failed(0, S("已取消"));
           return std::make_pair(id, true);
         };
       },
       L({"company_conflict 新名 甲公司 {} []", "failed 0 已取消"})},  // one failure, not two
      {"card held for the user", std::nullopt,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.new_customer = [](ScriptedWorker& s) {
           s.window_draft_data = ojson{{"name", "张三"}};
           return std::optional<qint64>(9);
         };
       },
       {}},
      {"no customer after the new-customer stage", std::nullopt,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.new_customer = [](ScriptedWorker&) { return std::optional<qint64>(); };
       },
       L({"failed 0 G"})},
      {"appended on the customer's page", 5,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.append = [](ScriptedWorker&) { return std::make_pair(true, true); };
       },
       L({"progress 5 ✅ 对话已追加，正在生成跟进五模块…", "append_ready 5 1"})},
      {"new card matched to a person on file", std::nullopt,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.new_customer = [](ScriptedWorker& s) {
           s._append_cid = 8;
           s._append_has_cust = true;
           s.task_cid = 8;
           return std::optional<qint64>(8);
         };
       },
       L({"append_ready 8 1"})},
      {"finished without search", std::nullopt,
       [long_rec](ScriptedWorker& w) {
         w.recognize = [long_rec](ScriptedWorker&) { return long_rec; };
         w.new_customer = [](ScriptedWorker&) { return std::optional<qint64>(5); };
       },
       L({"finished_all 5 [] [] [甲乙有限公司]"})},
      {"exception in a stage", std::nullopt,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.new_customer = [](ScriptedWorker&) -> std::optional<qint64> { throw std::runtime_error("盘满了"); };
       },
       L({"failed 0 建档过程发生异常: 盘满了"})},
  };
  for (const bool stop : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (stop ? ", stopped" : ""));
      ScriptedWorker w({S("a.png")}, {}, c.page, false, S("张三"), {}, S("甲乙有限公司"));
      c.script(w);
      if (stop) {
        // The stop arrives while the images are read.
        auto inner = w.recognize;
        w.recognize = [inner](ScriptedWorker& s) {
          s.stop();
          return inner(s);
        };
      }
      SignalLog log(w);
      test::LogCapture out;
      test::run_to_end(w);
      QStringList expected;
      for (const QString& line : c.signals_) {
        if (line.endsWith(QStringLiteral(" G"))) {
          if (!stop) expected << line.chopped(1) + S(GENERIC);
        } else {
          expected << line;
        }
      }
      EXPECT_EQ(log.lines(), expected);
      EXPECT_EQ(out.lines().last(), S("=======> [PipelineWorker] 线程生命周期结束"));
    }
  }
}

TEST_F(PipelineWorkerTest, StageLogLines) {
  ScriptedWorker w({}, {}, 5, false, {}, {});
  test::LogCapture out;
  test::run_to_end(w);
  EXPECT_EQ(out.lines(), L({"=======> [1] 开始识图...", "=======> [2] 识图完成", "=======> [3] 开始检查同名客户冲突...",
                            "=======> [PipelineWorker] 线程生命周期结束"}));
}

// Where along the stage order a stop is noticed.
TEST_F(PipelineWorkerTest, StopAlongTheStageOrder) {
  const Recognized rec = one_record(R"({"name":"张三","chat":"【客户】在吗"})");
  const Recognized long_rec = one_record(R"({"name":"张三","is_long_image":true})");
  struct Case {
    const char* what;
    QStringList images;
    std::optional<qint64> page;
    bool use_search;
    std::function<void(ScriptedWorker&)> script;
    QStringList signals_;
    bool prefetch;
  };
  const std::vector<Case> cases = {
      {"one image: looked at before it", {S("a.png")}, std::nullopt, true,
       [](ScriptedWorker& w) { w.stop(); }, L({"progress 0 正在识别截图...", "failed 0 已停止"}), false},
      {"several images: what a stopped reading gave is not stored", {S("a.png"), S("b.png")}, 5, true,
       [](ScriptedWorker& w) { w.stop(); },
       L({"progress 5 正在识别截图...", "progress 5 正在并行解析 2 张图...", "failed 5 已停止"}), false},
      {"new-customer stage", {}, std::nullopt, true,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.new_customer = [](ScriptedWorker& s) {
           s.stop();
           s.emit_failed(0, S("已停止"));
           return std::optional<qint64>();
         };
       },
       L({"failed 0 已停止"}), true},
      {"append route: an append under way still reports", {}, 5, true,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.append = [](ScriptedWorker& s) {
           s.stop();
           return std::make_pair(true, true);
         };
       },
       L({"progress 5 ✅ 对话已追加，正在生成跟进五模块…", "append_ready 5 1"}), true},
      {"append route: an append that failed under way is told as failed", {}, 5, true,
       [rec](ScriptedWorker& w) {
         w.recognize = [rec](ScriptedWorker&) { return rec; };
         w.append = [](ScriptedWorker& s) {
           s.stop();
           return std::make_pair(false, true);
         };
       },
       L({"failed 5 对话追加失败：截图已识别，但没能存进客户记录，请稍后重新发送。"}), true},
      {"search decision: no search, a success", {}, std::nullopt, true,
       [long_rec](ScriptedWorker& w) {
         w.recognize = [long_rec](ScriptedWorker&) { return long_rec; };
         w.new_customer = [](ScriptedWorker&) { return std::optional<qint64>(5); };
         w.detect = [](ScriptedWorker& s) { s.stop(); };
         w.search = [](ScriptedWorker& s, qint64 id, const QString&) { s.emit_failed(id, S("不该搜索")); };
       },
       L({"finished_all 5 [] [] []"}), true},
      {"search stage", {}, std::nullopt, true,
       [long_rec](ScriptedWorker& w) {
         w.recognize = [long_rec](ScriptedWorker&) { return long_rec; };
         w.new_customer = [](ScriptedWorker&) { return std::optional<qint64>(5); };
         w.search = [](ScriptedWorker& s, qint64 id, const QString&) {
           s.stop();
           s.emit_failed(id, S("已停止"));
         };
       },
       L({"failed 5 已停止"}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedWorker w(c.images, {}, c.page, c.use_search, {}, {});
    c.script(w);
    SignalLog log(w);
    test::run_to_end(w);
    EXPECT_EQ(log.lines(), c.signals_);
    EXPECT_EQ(w.prefetch_called, c.prefetch);
  }
}

TEST_F(PipelineWorkerTest, AppendRoute) {
  struct Case {
    const char* what;
    const char* records;  // JSON list of records, one per image
    std::pair<bool, bool> append;
    const char* chat;     // handed to the append step; null: not called
    QStringList signals_;
    const char* line;
  };
  const Case cases[] = {
      {"no transcript", R"([{"name":"张三"},{}])", {true, false}, "",
       L({"progress 5 ✅ 对话已追加，正在生成跟进五模块…", "append_ready 5 0"}),
       "[老客跟进] cid=5 已在客户页面传图，对话已追加（客户未发言），跳过全网搜索，转跟进五模块"},
      {"transcripts joined by a blank line, empty ones skipped",
       R"([{"chat":"【客户】一"},{"chat":"  "},"not a record",{"chat":["【客户】二"]},{"chat":"【销售】三😀"}])",
       {true, true}, nullptr, L({"progress 5 ✅ 对话已追加，正在生成跟进五模块…", "append_ready 5 1"}),
       "[老客跟进] cid=5 已在客户页面传图，对话已追加（含客户发言），跳过全网搜索，转跟进五模块"},
      {"a failed append fails the run: nothing is told as appended", R"([{"chat":"【客户】一"}])", {false, true},
       "【客户】一", L({"failed 5 对话追加失败：截图已识别，但没能存进客户记录，请稍后重新发送。"}), nullptr},
      {"a long capture on the customer's page is appended too", R"([{"chat":"【客户】一"},{"is_long_image":true}])",
       {true, true}, "【客户】一", L({"progress 5 ✅ 对话已追加，正在生成跟进五模块…", "append_ready 5 1"}),
       "[老客跟进] cid=5 已在客户页面传图，对话已追加（含客户发言），跳过全网搜索，转跟进五模块"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recognized rec;
    for (const ojson& r : ojson::parse(c.records)) rec.emplace_back(QStringLiteral("x.png"), r);
    ScriptedWorker w({}, {}, 5, false, {}, {});
    w.recognize = [rec](ScriptedWorker&) { return rec; };
    const auto answer = c.append;
    bool called = false;
    w.append = [answer, &called](ScriptedWorker&) {
      called = true;
      return answer;
    };
    SignalLog log(w);
    test::LogCapture out;
    test::run_to_end(w);
    EXPECT_EQ(log.lines(), c.signals_);
    EXPECT_TRUE(called);
    if (c.line) {
      EXPECT_TRUE(out.contains(S(c.line))) << out.lines().join("\n").toStdString();
      EXPECT_EQ(w._append_cid, 5);
      EXPECT_EQ(w._append_has_cust, answer.second);
    } else {
      EXPECT_EQ(w._append_cid, 0);
    }
    if (c.chat) {
      EXPECT_EQ(w.appended_chat, S(c.chat));
    }
    if (std::string(c.what).rfind("transcripts", 0) == 0) {
      const QStringList parts = w.appended_chat.split(QStringLiteral("\n\n"));
      ASSERT_EQ(parts.size(), 3);
      EXPECT_EQ(parts[0], S("【客户】一"));
      EXPECT_TRUE(parts[1].contains(S("二")));
      EXPECT_EQ(parts[2], S("【销售】三😀"));
    }
  }
}

TEST_F(PipelineWorkerTest, EarlyExitLine) {
  ScriptedWorker w({}, {}, std::nullopt, true, {}, {});
  w.recognize = [](ScriptedWorker&) { return one_record(R"({"name":"张三"})"); };
  w.new_customer = [](ScriptedWorker& s) {
    s._append_cid = 8;
    return std::optional<qint64>(8);
  };
  SignalLog log(w);
  test::LogCapture out;
  test::run_to_end(w);
  EXPECT_EQ(log.lines(), L({"append_ready 8 0"}));
  EXPECT_TRUE(out.contains(S("[老客跟进] cid=8 对话已追加，跳过全网搜索，转跟进五模块")));
}

// The one wait for the user: answered from the window's thread, stopped, run out.
TEST_F(PipelineWorkerTest, WaitForTheUser) {
  struct Case {
    const char* what;
    std::chrono::milliseconds limit;
    std::function<void(ScriptedWorker&, QObject& window)> window;  // how the window answers
    bool stop_first;                                                  // a stop just before the wait
    const char* answer;
  };
  const Case cases[] = {
      {"typed name, trimmed", 1h,
       [](ScriptedWorker& w, QObject& window) {
         QObject::connect(&w, &PipelineWorker::need_full_name, &window, [&w] { w.set_user_input(S("  甲乙有限公司 \n")); });
       },
       false, "甲乙有限公司"},
      {"cancelled dialog", 1h,
       [](ScriptedWorker& w, QObject& window) {
         QObject::connect(&w, &PipelineWorker::need_full_name, &window, [&w] { w.set_user_input(QString()); });
       },
       false, ""},
      {"stop while waiting", 1h,
       [](ScriptedWorker& w, QObject& window) {
         QObject::connect(&w, &PipelineWorker::need_full_name, &window, [&w] { w.stop(); });
       },
       false, ""},
      {"stop just before the wait", 1h, [](ScriptedWorker&, QObject&) {}, true, ""},
      {"no answer in time", 1ms, [](ScriptedWorker&, QObject&) {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Timings t;
    t.pipeline_user_wait = c.limit;
    set_timings(t);
    ScriptedWorker w({}, {}, std::nullopt, false, {}, {});
    QObject window;
    c.window(w, window);
    QString answer = S("unset");
    const bool stop_first = c.stop_first;
    w.recognize = [](ScriptedWorker&) { return Recognized{}; };
    w.new_customer = [&answer, stop_first](ScriptedWorker& s) {
      s.task_cid = 4;
      if (stop_first) s.stop();
      answer = s._wait_for_full_name(S("甲乙"));
      return std::optional<qint64>();
    };
    SignalLog log(w);
    test::run_to_end(w);
    EXPECT_EQ(answer, S(c.answer));
    EXPECT_EQ(log.lines().value(0), S("need_full_name 4 甲乙"));
    // A late answer after the run does no harm.
    w.set_user_input(S("迟到的回答"));
    w.set_user_choice(S("reuse"));
    EXPECT_EQ(w.user_choice(), S("reuse"));
  }
}

TEST_F(PipelineWorkerTest, StopAtAnyTime) {
  // Before the start, twice, and after the end.
  ScriptedWorker w({}, {}, 5, false, {}, {});
  w.stop();
  w.stop();
  EXPECT_EQ(w.user_choice(), S("cancel"));
  SignalLog log(w);
  test::run_to_end(w);
  EXPECT_EQ(log.lines(), L({"finished_all 5 [] [] []"}));
  w.stop();
  EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(PipelineWorkerTest, StopReachesEveryResearchAgent) {
  ScriptedWorker w({}, {}, 5, false, {}, {});
  auto confirm = std::make_shared<AgentSearch>(S("甲乙"));
  auto prefetch = std::make_shared<AgentSearch>(S("甲乙"));
  w._attach_agent(confirm);
  w._attach_agent(prefetch);
  EXPECT_FALSE(confirm->_should_stop());
  w.stop();
  EXPECT_TRUE(confirm->_should_stop());
  EXPECT_TRUE(prefetch->_should_stop());
  auto late = std::make_shared<AgentSearch>(S("甲乙"));
  w._attach_agent(late);  // made after the stop: stopped at once
  EXPECT_TRUE(late->_should_stop());
}

TEST_F(PipelineWorkerTest, ConflictCarriesAGuardedWorker) {
  QPointer<PipelineWorker> held;
  QObject window;
  {
    ScriptedWorker w({}, {}, 5, false, {}, {});
    w.recognize = [](ScriptedWorker&) { return one_record(R"({"name":"李四"})"); };
    w.conflict = [](ScriptedWorker& s, std::optional<qint64> id) {
      s.emit_company_conflict();
      return std::make_pair(id, true);
    };
    QObject::connect(&w, &PipelineWorker::company_conflict, &window,
                     [&held](QPointer<PipelineWorker> worker) { held = worker; });  // queued to this thread
    test::run_to_end(w);
    ASSERT_EQ(held.data(), &w);
    held->set_user_choice(S("reuse"));  // a modal answer while the worker lives
  }
  EXPECT_TRUE(held.isNull());  // and none after it is gone
}

TEST_F(PipelineWorkerTest, DeletingARunningWorkerWaitsForItsEnd) {
  Timings t;
  t.pipeline_user_wait = 1h;
  set_timings(t);
  std::atomic<bool> waiting{false};
  QString answer = S("unset");
  {
    ScriptedWorker w({}, {}, std::nullopt, false, {}, {});
    w.recognize = [](ScriptedWorker&) { return Recognized{}; };
    w.new_customer = [&](ScriptedWorker& s) {
      waiting = true;
      answer = s._wait_for_full_name({});
      return std::optional<qint64>();
    };
    QEventLoop loop;
    QObject::connect(&w, &PipelineWorker::need_full_name, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    w.start();
    loop.exec();
  }
  EXPECT_TRUE(waiting);
  EXPECT_EQ(answer, QString());
}

}  // namespace
}  // namespace vm
