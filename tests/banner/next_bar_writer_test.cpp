// The banner's write button: the intel route asks at once with the item's core facts,
// the search route waits for the company research, a research that failed is told where
// the user looks, a second click while the customer's line is under way is refused, and a
// banner drawn for another customer is drawn again first.
#include <QPushButton>
#include <gtest/gtest.h>

#include "ai/ai_worker.h"
#include "cards/prompt_jobs.h"
#include "cards/next_search_worker.h"
#include "cards/search_cache.h"
#include "chat/page_script.h"
#include "banner/banner_fixture.h"
#include "banner/next_bar_writer.h"
#include "support/fake_ai_vendors.h"

namespace vm {
namespace {

using test::wait_for;

// The chat page as the salesperson sees it: every script the page ran.
struct ShownPage : PageSink {
  void run_js(const QString& js) override { scripts << js; }
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
  // Text reaches the page inside a JavaScript literal, so it is searched for in its escaped form.
  // The first and last characters, the quotes, are cut off because the text may stand in the
  // middle of a longer literal.
  bool shows(const QString& text) const {
    const QString escaped = js_string(text).mid(1).chopped(1);
    return std::any_of(scripts.begin(), scripts.end(), [&](const QString& s) { return s.contains(escaped); });
  }
  QStringList scripts;
};

const QString kSearchFailed = QStringLiteral("⚠️ 联网搜索失败（可能是断网），请恢复网络后重试。");

// One chunk of a streamed chat completion, with the text under choices[0].delta.content.
std::string piece(const std::string& text) {
  return ojson{{"choices", ojson::array({{{"delta", {{"content", text}}}}})}}.dump();
}

// Three sections, of which only the first may reach the prompt. The spaces around its sentence are
// there to be trimmed.
const QString kDetail = QStringLiteral(
    "📰【原文核心事实（销售中文提炼）】\n"
    "  越南新增三条注塑产线，年底投产。  \n"
    "📊【产业链推演】\n"
    "上游模具需求上升。\n"
    "🎯【适配画像与分发策略】\n"
    "适合模具厂。");

class BannerWrite : public test::BannerTest {
 protected:
  void SetUp() override {
    BannerTest::SetUp();
    // The fake service must be running before its base URL is read into the settings below.
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-banner-write-0000111122");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    ds.set_default("/chat/completions", test::sse_reply({piece("王总您好，越南新线的模具我们可以先报个价。"), test::sse_finish(), "[DONE]"}));
    // A QPushButton that is not checkable ignores setChecked, so without these two lines the
    // toggles could not be seen to turn on.
    btn_search.setCheckable(true);
    btn_think.setCheckable(true);
    writer.hooks._rerender_with_progress = [this] { ++rerenders; };
    // Failures go through the real reply controller, so the tests can look for them among the
    // scripts the page ran.
    writer.hooks.show_live_failure = [this](qint64 cid, const QString& text, const QObject* worker) {
      live._show_live_failure(cid, text, worker);
    };
    // A QPointer turns null when its worker is deleted, which is why TearDown tests each one
    // before waiting.
    writer.hooks.hold_search_worker = [this](NextSearchWorker* w) { searches << QPointer<QThread>((QThread*)w); };
    QObject::connect(&writer, &NextBarWriter::writer_started, [this](qint64, QObject* w) {
      writers << qobject_cast<AIWorker*>(w);
    });
    QObject::connect(&stream, &AnswerStream::completion_done, [this](qint64, qint64 m) { stored << m; });
  }
  void TearDown() override {
    // Research threads get up to ten seconds each to end while the fake service still runs and the
    // objects they use still exist.
    for (const auto& t : searches)
      if (t) t->wait(10000);
    MessageActionsTest::TearDown();
    ds.stop();
  }
  // The search's failure is told on the page and in a toast.
  bool told_failed(bool on_page) const {
    // With on_page false the toast is still required, but the page must not show the text.
    return ops.toasts.contains(kSearchFailed) && shown.shows(kSearchFailed) == on_page;
  }
  void outage() {
    ds.set_default("/v1/tools/search", test::json_reply(500, R"({"error":"down"})"));
    ds.set_default("/chat/completions", test::json_reply(500, R"({"error":"down"})"));
  }
  test::FakeVendor ds;
  ShownPage shown;
  ReplyController live{s, shown};
  PromptListJobs jobs;
  QPushButton btn_search, btn_think;
  // Declared after the jobs and buttons it points to: members are destroyed in reverse order, so
  // the writer goes before them.
  NextBarWriter writer{bar, s, stream, ops, &jobs, &btn_search, &btn_think};
  QList<QPointer<AIWorker>> writers;
  QList<QPointer<QThread>> searches;
  QList<qint64> stored;
  int rerenders = 0;
};

TEST_F(BannerWrite, TheIntelRouteAsksAtOnceWithTheItemsCoreFacts) {
  const qint64 cid = add_customer({{"name", "王总"}, {"company", "华东模具"}});
  const qint64 item = add_intel(QStringLiteral("越南注塑扩产"), QStringLiteral("通用|扩产|买家"), kDetail);
  link(cid, item);
  open(cid);
  bar._refresh_next_bar(cid);
  ASSERT_TRUE(bar._current_next_has_intel);

  writer._on_next_go();
  EXPECT_TRUE(btn_search.isChecked());
  EXPECT_TRUE(btn_think.isChecked());
  // Checked before any waiting, since the customer must count as busy as soon as the click
  // returns. Otherwise a second click could start another line.
  EXPECT_TRUE(s._streaming.count(cid)) << "busy from the click on";
  EXPECT_EQ(s._streaming[cid].mode, QStringLiteral("quick"));
  ASSERT_TRUE(wait_for([&] { return !writers.isEmpty(); }));
  AIWorker* w = writers.first();
  // The summary is the item's text, and below it stands the first section of the detail, without
  // its heading and outer spaces.
  const QString context = QStringLiteral("【今日动态雷达情报】\n摘要：越南注塑扩产\n\n【原文事实提取】\n越南新增三条注塑产线，年底投产。");
  EXPECT_EQ(w->search_text, context);
  EXPECT_EQ(w->source, QStringLiteral("内置情报"));
  EXPECT_TRUE(w->use_thinking);
  // The worker is announced before its request arrives, so the request has to be waited for before
  // it is read.
  ASSERT_TRUE(wait_for([&] { return ds.count("/chat/completions") >= 1; }));
  const std::string prompt = ds.requests().back().prompt;
  EXPECT_NE(prompt.find("越南新增三条注塑产线，年底投产。"), std::string::npos);
  EXPECT_EQ(prompt.find("上游模具需求上升"), std::string::npos) << "only the core facts go";
  ASSERT_TRUE(wait_for([&] { return !stored.isEmpty(); }));
  // The source is stored with the message too, not only held by the worker.
  EXPECT_EQ(text(QStringLiteral("SELECT search_source FROM messages WHERE id=?"), {stored.first()}),
            QStringLiteral("内置情报"));
  EXPECT_TRUE(searches.isEmpty()) << "no research on the intel route";
}

TEST_F(BannerWrite, TheCoreFactsCut) {
  struct Case {
    QString full, facts;
  };
  const QString head = QStringLiteral("📰【原文核心事实（销售中文提炼）】\n");
  const QString long_text = QString(1200, QLatin1Char('z'));
  // The cut ends at the 📊 heading, or at the end of the text if none follows. A 🛡️ section in
  // between does not end it and stays in. Text without the first heading is cut by length: 1200
  // characters become 1000.
  const std::vector<Case> cases = {
      {kDetail, QStringLiteral("越南新增三条注塑产线，年底投产。")},
      {head + QStringLiteral(" 最后一段事实 \n"), QStringLiteral("最后一段事实")},
      {head + QStringLiteral("🛡️【展会现场截胡战术】\n战术\n📊【产业链推演】\n推演"),
       QStringLiteral("🛡️【展会现场截胡战术】\n战术")},
      {long_text, QString(1000, QLatin1Char('z'))},
  };
  for (const Case& c : cases) EXPECT_EQ(intel_core_facts(c.full), c.facts) << c.full.left(40).toStdString();
}

TEST_F(BannerWrite, TheSearchRouteWaitsForTheResearchAndAsksForAnOpeningLine) {
  const qint64 cid = add_customer({{"name", "王总"}, {"company", "华东模具"}, {"full_name", "华东精密模具有限公司"}});
  // The result is stored under the full company name, so the research can report this text and
  // source without a web reply being set up.
  search_cache_store(QStringLiteral("华东精密模具有限公司"), QStringLiteral("华东模具近期在招聘注塑工程师。"),
                     QStringLiteral("联网检索"));
  open(cid);
  bar._refresh_next_bar(cid);
  ASSERT_FALSE(bar._current_next_has_intel);

  writer._on_next_go();
  EXPECT_EQ(searches.size(), 1);
  EXPECT_EQ(s._progress_map[cid], QStringLiteral("正在搜客户最新动态..."));
  // The research has started but has not reported yet. A writer at this point would be asking
  // without its result.
  EXPECT_TRUE(writers.isEmpty()) << "nothing is asked before the research reports";
  ASSERT_TRUE(wait_for([&] { return !writers.isEmpty(); }));
  EXPECT_FALSE(s._progress_map.count(cid));
  AIWorker* w = writers.first();
  EXPECT_EQ(w->search_text, QStringLiteral("华东模具近期在招聘注塑工程师。"));
  EXPECT_EQ(w->source, QStringLiteral("联网检索"));
  EXPECT_TRUE(w->use_thinking) << "the toggle the click turned on";
  ASSERT_TRUE(wait_for([&] { return ds.count("/chat/completions") >= 1; }));
  const ojson body = ojson::parse(ds.requests().back().body);
  EXPECT_EQ(body["messages"].back()["content"], "帮我主动起个头，出一句能发出去的话术。");
  ASSERT_TRUE(wait_for([&] { return !stored.isEmpty(); }));
}

TEST_F(BannerWrite, ResearchWithoutAnythingToSearchShowsTheFailureAndAsksNothing) {
  // Without a name or a company there is nothing to search for, so the research reports failure by
  // itself.
  const qint64 cid = add_customer({{"name", ""}});
  open(cid);
  writer._on_next_go();
  ASSERT_TRUE(wait_for([&] { return told_failed(true); }));
  EXPECT_FALSE(s._progress_map.count(cid)) << "nothing left to draw as a search in progress";
  // The two filters are chained, so a single script must both name the live message and remove it.
  EXPECT_TRUE(shown.scripts.filter(QStringLiteral("vm-live-msg")).filter(QStringLiteral("remove()")).size() > 0)
      << "the skeleton of the search goes";
  EXPECT_TRUE(writers.isEmpty());
  EXPECT_FALSE(s._streaming.count(cid));
  EXPECT_EQ(ds.count("/chat/completions"), 0);
}

TEST_F(BannerWrite, ASecondClickWhileTheLineIsUnderWayIsRefused) {
  const qint64 cid = add_customer({{"name", "王总"}});
  open(cid);
  // An empty record is enough to mark the customer as busy; no answer is really running.
  s._streaming[cid] = StreamRecord{};
  writer._on_next_go();
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("⏳ 正在生成中，请稍候...")});
  EXPECT_TRUE(searches.isEmpty());
  EXPECT_TRUE(writers.isEmpty());
}

TEST_F(BannerWrite, ABannerDrawnForAnotherCustomerIsDrawnAgainFirst) {
  const qint64 a = add_customer({{"name", "甲"}});
  const qint64 item = add_intel(QStringLiteral("甲的情报"), QStringLiteral("通用|扩产|买家"), kDetail);
  link(a, item);
  bar._refresh_next_bar(a);
  ASSERT_TRUE(bar._current_next_has_intel);
  // With nothing to research, customer b ends in the search failure. That shows the click took b's
  // route and did not use the item drawn for customer a.
  const qint64 b = add_customer({{"name", ""}});  // nothing to research
  open(b);  // as from the timing popup, without a refresh for b

  writer._on_next_go();
  EXPECT_EQ(bar.drawn_for(), b);
  EXPECT_FALSE(bar._current_next_has_intel);
  ASSERT_TRUE(wait_for([&] { return told_failed(true); }));
  EXPECT_TRUE(writers.isEmpty()) << "a's item is never written for b";
}

// The web searches and the AI service fail: the research of the company failed, and the
// user reads it on the page of the customer (only there) and in a toast, with nothing
// left that says the search still runs. A stop ends the search without that failure.
TEST_F(BannerWrite, AResearchThatFailedIsToldWhereTheUserLooks) {
  const struct {
    const char* name;
    bool switch_away;
    bool stop;
  } cases[] = {
      {"customer on screen", false, false},
      {"another customer opened meanwhile", true, false},
      {"stopped", false, true},
  };
  // Default replies stay in force, so one call covers the three cases.
  outage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 cid = add_customer({{"name", "王总"}, {"company", "华东模具"}, {"full_name", "华东精密模具有限公司"}});
    const qint64 other = add_customer({{"name", "李总"}});
    open(cid);
    // Toasts and scripts pile up over the cases. A failure told in an earlier one would otherwise
    // count for this one.
    ops.toasts.clear();
    shown.scripts.clear();
    const qsizetype started = searches.size();
    test::ScriptedReply held = test::json_reply(500, R"({"error":"down"})");
    // The reply is held back until release() is called, which keeps the search running long enough
    // to be stopped.
    held.hang = true;
    if (c.stop) ds.push("/v1/tools/search", held);
    const int asked = ds.count("/v1/tools/search");
    writer._on_next_go();
    ASSERT_EQ(searches.size(), started + 1);
    // The other customer is opened before the research can report, so the failure arrives while a
    // different page is on screen.
    if (c.switch_away) open(other);
    if (c.stop) {
      // Stopping only once the request has arrived makes sure that a running search is stopped,
      // not one that has yet to ask.
      ASSERT_TRUE(wait_for([&] { return ds.count("/v1/tools/search") > asked; }));
      qobject_cast<NextSearchWorker*>(searches.last().data())->stop();
      ds.release();
    }
    ASSERT_TRUE(wait_for([&] { return !s._progress_map.count(cid); }, 60000)) << "the search reported";
    if (c.stop) {
      EXPECT_FALSE(ops.toasts.contains(kSearchFailed));
      EXPECT_FALSE(shown.shows(kSearchFailed));
    } else {
      // For the customer who was left, the toast still appears but the page now on screen stays
      // without the message.
      EXPECT_TRUE(told_failed(!c.switch_away));
    }
    EXPECT_TRUE(writers.isEmpty());
    EXPECT_FALSE(s._streaming.count(cid));
  }
}

TEST_F(BannerWrite, WithoutAnOpenCustomerNothingChanges) {
  // Both forms of no open customer are tried, the id -1 and an empty optional. The toggles must
  // stay off as well, so this check has to come before the click turns them on.
  for (const std::optional<qint64>& cur : {std::optional<qint64>(-1), std::optional<qint64>()}) {
    s.current_customer_id = cur;
    writer._on_next_go();
  }
  EXPECT_FALSE(btn_search.isChecked());
  EXPECT_FALSE(btn_think.isChecked());
  EXPECT_TRUE(searches.isEmpty());
}

}  // namespace
}  // namespace vm
