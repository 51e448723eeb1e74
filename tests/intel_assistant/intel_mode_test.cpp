// Intel mode against fake vendors: a question goes through the intent rules, the search
// and its watchdog, the streamed answer is stored into its thread and drawn; the thread
// list, its menu, the library view with the chip search, and the material saves.
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <gtest/gtest.h>

#include <algorithm>

#include "ai/ai_worker.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/source_tree_plan.h"
#include "cards/general_search_worker.h"
#include "exhibitions/dictionaries.h"
#include "chat/busy_state.h"
#include "chat/message_actions_fixture.h"
#include "chat/send_fakes.h"
#include "chat/stall_watchdog.h"
#include "core/show_renames.h"
#include "core/timings.h"
#include "customers/rename_moments.h"
#include "intel_assistant/intel_mode.h"
#include "records/current_customer.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "widgets/history_item_widget.h"

namespace vm {
namespace {

using test::wait_for;

// Fragments of the prompts the code sends. The fake vendor picks its reply, and counts requests,
// by finding one of them in the prompt, so a reworded prompt has to be followed here or its
// request gets the general default reply.
const std::string REWRITE = "请结合前文对话";
const std::string INTEL_DEEP = "请开启全网深度搜索。";
const std::string TAGGING = "请为以下展会情报分配";
const std::string ANSWER = "你是澜帆软件的顶级 AI 智囊";
constexpr int CID_INTEL = static_cast<int>(INTEL_MODE_CID);

// One streamed delta in the chat-completions shape: the text sits in choices[0].delta.content.
std::string piece(const std::string& text) {
  return ojson{{"choices", ojson::array({{{"delta", {{"content", text}}}}})}}.dump();
}

// A whole streamed answer: one piece of text, the finish event and the end mark.
test::ScriptedReply answer_reply(const std::string& text) {
  return test::sse_reply({piece(text), test::sse_finish(), "[DONE]"});
}

// A vendor's reply held until the test opens its gate; the gate opens by itself when the
// test ends, so no request of the fake waits past it.
struct Gate {
  // Shared with the reply's closure, which the fake vendor may still hold after the Gate itself
  // has been destroyed.
  std::shared_ptr<QSemaphore> sem = std::make_shared<QSemaphore>(0);
  ~Gate() { open(); }
  // May be called again, by hand and then by the destructor: a semaphore that already has a permit
  // gets no further one.
  void open() {
    if (sem->available() == 0) sem->release();
  }
  // Turns a streamed reply into a plain body, because the closure can only hand out the text as a
  // whole. The pieces are joined first, so the client still reads the same events, all at once
  // after the gate opens.
  test::ScriptedReply hold(test::ScriptedReply r) const {
    std::string body = r.body;
    for (const auto& p : r.pieces) body += p.second;
    r.pieces.clear();
    r.streamed = false;
    r.body_fn = [sem = sem, body](const httplib::Request&) {
      // The permit is put back right after it is taken, so an opened gate stays open for a later
      // request with the same reply.
      sem->acquire();
      sem->release();
      return body;
    };
    return r;
  }
};


// Hands the end of an answer stream back to the mode under test, with the writer that produced it,
// so the mode can tell which question it belongs to. The stream needs the ops before the mode
// exists, so the pointer is filled in by SetUp and is null until then.
struct IntelOps : test::RecordingWindowOps {
  void _handle_ai_finished_for_intel(const QString& answer, const QString& reasoning, const QString& search,
                                     const QObject* writer) override {
    if (mode) mode->_handle_ai_finished_for_intel(answer, reasoning, search, writer);
  }
  IntelMode* mode = nullptr;
};

// Wires a real IntelMode and AnswerStream to a fake vendor, plain widgets and a test database. The
// hooks write what the window would do into lists and counters, and workers are kept so that a
// test can inspect them and TearDown can wait for them.
class IntelModeTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The vendor has to be running before its address goes into the settings below.
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-intel-mode-0000111122");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", ds.base_url().toStdString());
    CONFIG.set("current_exhibition", "越南机床展");
    // Defaults for the three marked prompts, then one for any other chat request, which is the
    // streamed answer. A reply queued with push_for is served once before these, so a test can
    // fail or hold a single request and let the next one succeed.
    ds.set_default_for("", REWRITE, test::chat_reply("越南 机床展 政策"));
    ds.set_default_for("", INTEL_DEEP, test::chat_reply("越南机床展新增补贴政策。"));
    ds.set_default_for("", TAGGING, test::chat_reply("通用|同行"));
    ds.set_default("/chat/completions", test::sse_reply({piece("## 📊【产业链推演】\n补贴利好买家。"), test::sse_finish(), "[DONE]"}));
    // setChecked does nothing on a button that is not checkable. The group is exclusive, so
    // checking the intel button later unchecks the customer one; the ids 0 and 1 are what the
    // mode-change hook receives.
    for (QPushButton* b : {&btn_customer, &btn_intel, &btn_search, &btn_think}) b->setCheckable(true);
    group.addButton(&btn_customer, 0);
    group.addButton(&btn_intel, 1);
    btn_customer.setChecked(true);
    ops.mode = &mode;
    IntelModeHooks& h = mode.hooks;
    h._on_mode_changed = [this](int id) { mode_changes << id; };
    h.set_customer = [this](qint64 cid) { s.current_customer_id = cid; };
    h.show_toast = [this](const QString& t) { toasts << t; };
    h._show_welcome = [this] { ++welcomes; };
    h.clear_composer = [this] { ++composer_clears; };
    // Held through QPointer because a worker may be deleted once it has ended; the entry then
    // reads as null instead of dangling.
    h.hold_search_worker = [this](GeneralSearchWorker* w) { searches << QPointer<QThread>((QThread*)w); };
    h.info = [this](const QString& t, const QString& x) { boxes << t + "|" + x; };
    h.warning = h.info;
    // A fixed noon on 20 May 2026, so that the headings for today and yesterday in the thread list
    // match the dates of the inserted threads.
    h.now = [] { return QDateTime(QDate(2026, 5, 20), QTime(12, 0), Qt::UTC); };
    QObject::connect(&mode, &IntelMode::writer_started, [this](QObject* w) { writers << qobject_cast<AIWorker*>(w); });
    QObject::connect(&mode, &IntelMode::save_intel_success,
                     [this](const QString& pl, const QString& dim) { saved << pl + "|" + dim; });
    saved_timings = timings();
  }
  void TearDown() override {
    // The order matters. Held replies are let go first, since a worker waiting on one could not
    // end within its wait; then workers and controllers finish while the database still exists,
    // and the vendor stops last, when nothing talks to it any more.
    ds.release();
    for (const auto& t : searches)
      if (t) t->wait(10000);
    for (const auto& w : writers)
      if (w) w->wait(10000);
    mode.shut_down(10000);
    stream.shut_down(10000);
    // Timings are global to the process; a shortened watchdog would otherwise carry over into the
    // next test.
    set_timings(saved_timings);
    forget_ammo_library();
    RecordsDbTest::TearDown();
    ds.stop();
  }
  // Puts the window state into intel mode directly, without the mode's own switch, so mode_changes
  // and the remembered customer stay untouched.
  void intel_mode() {
    btn_intel.setChecked(true);
    s.current_customer_id = INTEL_MODE_CID;
  }
  // Inserts a thread with one user message, the title followed by ？, and no answer. A test can
  // therefore recognise the thread's page by a text that differs from its title in the list.
  qint64 thread(const QString& title, bool pinned = false, const QString& at = QStringLiteral("2026-05-20 10:00")) {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO ai_history (title, created_at, is_pinned) VALUES (?,?,?)"),
                                 {title, at, pinned ? 1 : 0})
                          .lastrowid();
    c->execute(QStringLiteral("INSERT INTO ai_messages (history_id, role, content, search_text, thinking, created_at) "
                              "VALUES (?, 'user', ?, '', '', ?)"),
               {id, title + QStringLiteral("？"), at});
    c->commit();
    return id;
  }
  qint64 intel(const QString& content) {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO daily_intel (content, detail_content, intel_date) "
                                                "VALUES (?, '', '2026-05-20')"),
                                 {content})
                          .lastrowid();
    c->commit();
    return id;
  }
  // Rows of the list as text: a thread as id:title, anything without a row widget, such as a
  // heading or the notice for no match, as its plain text. Hidden rows are included, so filtering
  // has to be checked with isHidden.
  QStringList list_texts() {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) {
      QListWidgetItem* it = list.item(i);
      auto* row = qobject_cast<HistoryItemWidget*>(list.itemWidget(it));
      out << (row ? QString::number(row->h_id) + ":" + row->title_text : it->text());
    }
    return out;
  }
  int count(const QString& sql, const DbParams& p = {}) { return text(sql, p).toInt(); }
  // A thread's rows: role and content, oldest first.
  QStringList rows_of(qint64 hid) {
    return column(QStringLiteral("SELECT role || ':' || content FROM ai_messages WHERE history_id = ? ORDER BY id"), {hid});
  }

  // Declaration order is construction order: the stream and the mode keep references to the
  // members above them, so those must come first. Destruction runs backwards, and the mode goes
  // before what it refers to.
  test::FakeVendor ds;
  ChatLiveState s;
  AnswerState a;
  test::SendSink page;  // records the page's scripts
  IntelOps ops;
  ReplyController reply{s, page};
  AnswerStream stream{s, a, page, reply, ops};
  QButtonGroup group;
  QPushButton btn_customer, btn_intel, btn_search, btn_think;
  QLabel label;
  QListWidget list;
  std::optional<qint64> current, viewing, active;
  QString body;
  IntelMode mode{IntelModeWidgets{nullptr, &group, &btn_intel, &btn_search, &btn_think, &label, &list, nullptr},
                 IntelModeState{s, a, current, viewing, active, body}, stream};
  QList<int> mode_changes;
  QStringList toasts, boxes, saved;
  int welcomes = 0;
  int composer_clears = 0;
  QList<QPointer<QThread>> searches;
  QList<QPointer<AIWorker>> writers;
  Timings saved_timings;
};

TEST_F(IntelModeTest, AQuestionWithoutSearchIsStoredAnsweredAndDrawnInItsThread) {
  s.current_customer_id = 42;  // a customer was open: the question switches into intel mode
  mode._run_general_search(QStringLiteral("客户嫌贵怎么回"));
  EXPECT_EQ(mode_changes, QList<int>{1});
  EXPECT_EQ(s.current_customer_id, INTEL_MODE_CID);
  // The customer that was open is remembered as the context of the question, although the current
  // id is now that of intel mode.
  EXPECT_EQ(mode._intel_ctx_cid, 42);
  EXPECT_EQ(label.text(), QStringLiteral("展会情报专家"));
  ASSERT_TRUE(current && active && *current == *active);
  EXPECT_TRUE(body.contains(QStringLiteral("live-thinking-body")));
  ASSERT_EQ(writers.size(), 1);
  // The search button is off, so the answer worker is started at once, marked as answering from
  // its own knowledge, and no search worker appears.
  EXPECT_EQ(writers[0]->source, SOURCE_OWN_KNOWLEDGE);
  EXPECT_TRUE(searches.isEmpty());

  // While one question runs in the same thread, another one is turned away with a toast; the
  // writer count further down shows it started nothing.
  mode._run_general_search(QStringLiteral("再来一个问题"));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("⏳ AI 智囊正在深度检索中，请稍候...")});

  ASSERT_TRUE(wait_for([&] { return !a._general_search_running; }));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_messages WHERE history_id=? AND role='assistant'"), {*current}), 1);
  // The finished page carries the link that saves the answer, and the plain text is kept for a
  // save without a message id.
  EXPECT_TRUE(body.contains(QStringLiteral("__VM__save_intel__")));
  EXPECT_TRUE(body.contains(QStringLiteral("补贴利好买家。")));
  EXPECT_EQ(mode._last_intel_text, QStringLiteral("## 📊【产业链推演】\n补贴利好买家。"));
  EXPECT_TRUE(list_texts().contains(QString::number(*current) + QStringLiteral(":客户嫌贵怎么回")));

  // The same question again in this thread is dropped; after a new chat it opens a new one.
  const qint64 first = *current;
  // Now the first question has its answer, so the same words count as a repeat: no new writer and
  // no running flag.
  mode._run_general_search(QStringLiteral("客户嫌贵怎么回"));
  EXPECT_FALSE(a._general_search_running);
  EXPECT_EQ(writers.size(), 1);
  mode._on_new_chat_clicked();
  EXPECT_FALSE(current);
  mode._run_general_search(QStringLiteral("客户嫌贵怎么回"));
  ASSERT_TRUE(current);
  EXPECT_NE(*current, first);
  ASSERT_TRUE(wait_for([&] { return !a._general_search_running; }));
}

// A question whose answer did not come (it failed, timed out or was stopped) is asked
// again, typed or by the same dig, and answered in its thread, which shows the question
// once with its answer, or the stopped try and the new one. One that was answered, or is
// still being answered, is a repeat: dropped, nothing sent.
TEST_F(IntelModeTest, AQuestionIsARepeatOnlyWhileItIsAnsweredOrStillBeingAnswered) {
  const QString q = QStringLiteral("越南机床展今年有什么新的补贴政策");
  const QString answer = QStringLiteral("## 📊【产业链推演】\n补贴利好买家。");
  // How the first try ended. Each case runs twice, typed and by the dig, and the flag asked_again
  // says whether the same words may start a new run.
  enum class First { answered, running, failed, timed_out, stopped_searching, stopped_answering };
  const struct {
    const char* what;
    First first;
    bool asked_again;
    QStringList rows;  // the thread at the end: role and content
  } cases[] = {
      {"answered", First::answered, false, {"user:" + q, "assistant:" + answer}},
      {"still running", First::running, false, {"user:" + q, "assistant:" + answer}},
      {"its answer failed", First::failed, true, {"user:" + q, "assistant:" + answer}},
      {"its search timed out", First::timed_out, true, {"user:" + q, "assistant:" + answer}},
      {"stopped while searching", First::stopped_searching, true, {"user:" + q, "assistant:" + answer}},
      {"stopped while answering", First::stopped_answering, true,
       {"user:" + q, QStringLiteral("assistant:（已停止）"), "user:" + q, "assistant:" + answer}},
  };
  // A reply that does not come until the vendor is released; the text would show up if a stopped
  // search still reported.
  const auto hanging = [] {
    test::ScriptedReply r = test::chat_reply("迟到的摘要");
    r.hang = true;
    return r;
  };
  // What the stop button does to the assistant's work.
  const auto stop = [this] {
    for (const auto& w : searches)
      if (w && w->isRunning()) stop_worker(w.data());
    for (const auto& w : writers)
      if (w && w->isRunning()) stop_worker(w.data());
    a._general_search_running = false;
    s._streaming.clear();
    s._progress_map.erase(INTEL_MODE_CID);
  };
  const auto rows = [this](qint64 hid) {
    return column(QStringLiteral("SELECT role || ':' || content FROM ai_messages WHERE history_id = ? ORDER BY id"), {hid});
  };
  intel_mode();
  btn_search.setChecked(true);
  for (const auto& c : cases) {
    for (const bool typed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (typed ? ", typed" : ", by the dig"));
      // Arms the hanging replies again, because the case before ended with a release.
      ds.hold();
      mode._on_new_chat_clicked();  // each case in a thread of its own
      toasts.clear();
      // The vendor counts requests over the whole test, so each case compares with the numbers at
      // its start.
      const int deep = ds.count_for("", INTEL_DEEP), answers = ds.count_for("", ANSWER);
      switch (c.first) {
        case First::answered:
          break;
        case First::running:
        case First::stopped_searching:
        case First::timed_out:
          ds.push_for("", INTEL_DEEP, hanging());
          break;
        case First::failed:
          ds.push_for("", ANSWER, test::json_reply(500, R"({"error":"boom"})"));
          break;
        case First::stopped_answering: {
          test::ScriptedReply r = test::sse_reply({piece("半句"), test::sse_finish(), "[DONE]"});
          r.hang = true;
          ds.push_for("", ANSWER, r);
          break;
        }
      }
      if (c.first == First::timed_out) {
        // Shortened before the question is asked, because the watchdog is started together with
        // the search.
        Timings t = timings();
        t.intel_search_watchdog = std::chrono::milliseconds(200);
        set_timings(t);
      }
      mode._run_general_search(q);
      ASSERT_TRUE(active);
      const qint64 hid = *active;
      switch (c.first) {
        case First::answered:
          ASSERT_TRUE(wait_for([&] { return !a._general_search_running; }));
          break;
        case First::failed:
          ASSERT_TRUE(wait_for([&] { return body.contains(QStringLiteral("❌ 本次回答失败，请检查网络或 API 余额后重新提问。")); }));
          break;
        case First::running:
          ASSERT_TRUE(wait_for([&] { return ds.count_for("", INTEL_DEEP) == deep + 1; }));
          // Leaves the thread and comes back while its search is still going, so the repeat is
          // judged from the thread, not from the page that happened to be open.
          mode._on_new_chat_clicked();  // the search goes on
          mode._on_intel_history_clicked_by_id(hid);
          break;
        case First::timed_out:
          ASSERT_TRUE(wait_for([&] { return toasts.contains(QStringLiteral("⚠️ 搜索超时已自动解锁，请检查网络后重试。")); }));
          // Put back before the question is asked again; with 200 ms the second try could be timed
          // out as well.
          set_timings(saved_timings);
          break;
        case First::stopped_searching:
          ASSERT_TRUE(wait_for([&] { return ds.count_for("", INTEL_DEEP) == deep + 1; }));
          stop();
          break;
        case First::stopped_answering:
          // The stop has to hit a request that is already at the vendor. Its end is stored as an
          // assistant row （已停止）, which makes the second row waited for below.
          ASSERT_TRUE(wait_for([&] { return ds.count_for("", ANSWER) == answers + 1; }));
          stop();
          ASSERT_TRUE(wait_for([&] { return rows(hid).size() == 2; }));
          break;
      }
      // The repeat must be asked in the same thread, otherwise it would be a first question there
      // and prove nothing.
      EXPECT_EQ(current, hid);
      const int asked_answers = ds.count_for("", ANSWER);
      const qsizetype started = searches.size();
      const int clears = composer_clears;
      test::LogCapture log;

      mode._run_general_search(q, false, typed);
      // Typed words are cleared from the composer whether the question is accepted or dropped; a
      // dig leaves the composer alone, since the user may have a draft in it.
      EXPECT_EQ(composer_clears, clears + (typed ? 1 : 0));
      if (c.asked_again) {
        EXPECT_EQ(searches.size(), started + 1);
        // After a failure, a timeout or a stopped search the thread still holds just the question,
        // and asking again adds no second row for it: two rows at the end. After a stopped answer
        // the question is stored anew, which makes four.
        ASSERT_TRUE(wait_for([&] { return !a._general_search_running && rows(hid).size() == c.rows.size(); }));
        EXPECT_EQ(ds.count_for("", ANSWER), asked_answers + 1);
        EXPECT_TRUE(body.contains(QStringLiteral("补贴利好买家。")));
        // The page must show as many question bubbles as the thread has user rows: one in most
        // cases, two after a stopped answer.
        const auto questions = std::count_if(c.rows.begin(), c.rows.end(), [](const QString& r) { return r.startsWith("user:"); });
        EXPECT_EQ(body.count(QStringLiteral("bubble user")), questions);
      } else {
        EXPECT_EQ(log.count(QStringLiteral("[防爆拦截] 拦截到重复的提问，已忽略。")), 1);
        EXPECT_EQ(searches.size(), started);
        // In the running case the first search still hangs; letting it go brings the one answer
        // that the rows expect. In the answered case the rows are already complete.
        ds.release();
        ASSERT_TRUE(wait_for([&] { return rows(hid).size() == c.rows.size(); }));
      }
      EXPECT_EQ(rows(hid), c.rows);
      ds.release();  // what still hangs of this case ends
    }
  }
}

TEST_F(IntelModeTest, TheWatchdogEndsWithItsSearchAndActsOnlyForItsQuestion) {
  intel_mode();
  btn_search.setChecked(true);
  mode._run_general_search(QStringLiteral("越南机床展今年有什么新的补贴政策"));
  ASSERT_EQ(searches.size(), 1);
  ASSERT_TRUE(mode.watchdog() && mode.watchdog()->isActive());
  EXPECT_EQ(s._progress_map[INTEL_MODE_CID], QStringLiteral("正在搜索全网情报..."));
  ASSERT_TRUE(wait_for([&] { return !writers.isEmpty(); }));
  // The search ends before the writer starts, so a watchdog still ticking here could cut off the
  // answer that follows.
  EXPECT_FALSE(mode.watchdog()->isActive()) << "the search it guarded has ended";
  // The writer gets the search's summary as its material.
  EXPECT_EQ(writers[0]->search_text, QStringLiteral("越南机床展新增补贴政策。"));
  ASSERT_TRUE(wait_for([&] { return !a._general_search_running; }));

  // A later question answered without search is not the watchdog's.
  mode._run_general_search(QStringLiteral("你好"));
  ASSERT_TRUE(a._general_search_running);
  // Called by hand, as a late tick would do. The question now running made no search, so neither
  // its flag nor a toast may change.
  mode._on_general_search_timeout();
  EXPECT_TRUE(a._general_search_running);
  EXPECT_TRUE(toasts.isEmpty());
  ASSERT_TRUE(wait_for([&] { return !a._general_search_running; }));
}

TEST_F(IntelModeTest, AHangingSearchIsUnlockedByTheWatchdog) {
  // The shorter limit has to be in place before the question is asked, and the hanging reply makes
  // sure that the watchdog comes first.
  Timings t = timings();
  t.intel_search_watchdog = std::chrono::milliseconds(200);
  set_timings(t);
  test::ScriptedReply hang = test::chat_reply("迟到的摘要");
  hang.hang = true;
  ds.push_for("", INTEL_DEEP, hang);
  intel_mode();
  btn_search.setChecked(true);
  mode._run_general_search(QStringLiteral("越南机床展今年有什么新的补贴政策"));
  const qint64 hid = *current;
  ASSERT_TRUE(wait_for([&] { return !toasts.isEmpty(); }));
  EXPECT_EQ(toasts.last(), QStringLiteral("⚠️ 搜索超时已自动解锁，请检查网络后重试。"));
  EXPECT_FALSE(a._general_search_running);
  // A progress entry left behind would keep the page showing a search that nobody waits for any
  // more.
  EXPECT_FALSE(s._progress_map.count(INTEL_MODE_CID));
  EXPECT_TRUE(body.contains(QStringLiteral("越南机床展今年有什么新的补贴政策"))) << "the thread is shown again";
  EXPECT_EQ(current, hid);
  ds.release();
  // The pointer may already be null if the worker deleted itself. Events are processed afterwards,
  // so that a queued report from the thread would be delivered and start a writer before the
  // check.
  ASSERT_TRUE(wait_for([&] { return !searches[0] || searches[0]->isFinished(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(writers.isEmpty()) << "a stopped search reports nothing";
}

TEST_F(IntelModeTest, AnAnswerForAThreadNoLongerShownIsStoredWithAToast) {
  intel_mode();
  const qint64 other = thread(QStringLiteral("另一个对话"));
  mode._run_general_search(QStringLiteral("你好"));
  const qint64 hid = *active;
  // Opening another thread does not stop the answer: it must land in the thread it was asked in,
  // and the open page only gets a toast.
  mode._on_intel_history_clicked_by_id(other);
  EXPECT_TRUE(body.contains(QStringLiteral("另一个对话？")));
  ASSERT_TRUE(wait_for([&] { return !a._general_search_running; }));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("✅ 刚才的搜索结果已自动保存至左侧历史记录")});
  EXPECT_EQ(current, other);
  EXPECT_TRUE(body.contains(QStringLiteral("另一个对话？")));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_messages WHERE history_id=? AND role='assistant'"), {hid}), 1);
}

// Two questions across a new conversation, the first one's answer (or its search) held
// until the second was asked: each end is stored in, and drawn on, its own question's
// thread, and the first one's end, while the second runs or after it, changes nothing of
// the second: its running flag, its stream, its page.
TEST_F(IntelModeTest, EachAnswerIsStoredAndDrawnInItsOwnQuestionsThread) {
  // The first text is answered without a search even with the search button on, the second one
  // goes through it. That lets a case hold either the answer or the search of the first question.
  const QString help = QStringLiteral("客户嫌远怎么回"), searched = QStringLiteral("越南机床展今年有什么新的补贴政策");
  const QString second_q = QStringLiteral("客户嫌贵怎么回");
  const QString a1 = QStringLiteral("答一：先算清路费。"), a2 = QStringLiteral("答二：先讲价值再谈价格。");
  const QString stopped = QStringLiteral("（已停止）");
  enum class Held { answer, search };
  enum class End { whole, failure, stop };
  const struct {
    // Each case says what is held back, how the first question ends and whether the second is
    // still being answered at that moment.
    const char* what;
    Held held;
    End end;
    bool second_running;  // the first ends while the second's answer is still held
  } cases[] = {
      {"a whole answer, after the second's", Held::answer, End::whole, false},
      {"a whole answer, while the second's runs", Held::answer, End::whole, true},
      {"a failure, after the second's", Held::answer, End::failure, false},
      {"a failure, while the second's runs", Held::answer, End::failure, true},
      {"a stop of both", Held::answer, End::stop, true},
      {"its search, after the second's", Held::search, End::whole, false},
      {"its search, while the second's runs", Held::search, End::whole, true},
  };
  intel_mode();
  btn_search.setChecked(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mode._on_new_chat_clicked();
    toasts.clear();
    ops.warnings.clear();
    // New gates for each case: they open when the loop body ends, also after a failed ASSERT, so
    // no request is left waiting.
    Gate first, second;
    const QString first_q = c.held == Held::search ? searched : help;
    const test::ScriptedReply r1 =
        c.end == End::failure ? test::json_reply(500, R"({"error":"boom"})") : answer_reply(a1.toStdString());
    // Replies are queued under the words of their own question, so it does not matter which of the
    // two requests reaches the vendor first.
    if (c.held == Held::search) ds.push_for("", INTEL_DEEP, first.hold(test::chat_reply("越南机床展新增补贴政策。")));
    ds.push_for("", first_q.toStdString(), c.held == Held::answer ? first.hold(r1) : r1);
    const test::ScriptedReply r2 = answer_reply(a2.toStdString());
    ds.push_for("", second_q.toStdString(), c.second_running ? second.hold(r2) : r2);
    const std::string held_marker = c.held == Held::search ? INTEL_DEEP : first_q.toStdString();
    const int held_before = ds.count_for("", held_marker), second_before = ds.count_for("", second_q.toStdString());

    mode._run_general_search(first_q);
    ASSERT_TRUE(active);
    const qint64 t1 = *active;
    // The new chat must come after the held request has arrived; before that the first question
    // would not yet be waiting at the vendor.
    ASSERT_TRUE(wait_for([&] { return ds.count_for("", held_marker) == held_before + 1; }));
    // A new chat lets a second question in although the first is still running, unlike a second
    // question in the same thread, which is refused.
    mode._on_new_chat_clicked();
    mode._run_general_search(second_q);
    ASSERT_TRUE(active);
    const qint64 t2 = *active;
    ASSERT_NE(t1, t2);
    if (c.second_running) {
      ASSERT_TRUE(wait_for([&] { return ds.count_for("", second_q.toStdString()) == second_before + 1; }));
    } else {
      ASSERT_TRUE(wait_for([&] { return !a._general_search_running; }));
    }
    const QString page_before = body;
    // Membership is tested before the index is used, because operator[] would add an empty stream
    // and spoil the check after the first end.
    const QObject* second_writer = s._streaming.count(INTEL_MODE_CID) ? s._streaming[INTEL_MODE_CID].writer.data() : nullptr;
    EXPECT_EQ(second_writer != nullptr, c.second_running);

    if (c.end == End::stop) {  // what ■ does to the assistant's answers
      for (const auto& w : writers)
        if (w && w->isRunning()) stop_worker(w.data());
      a._general_search_running = false;
      s._streaming.clear();
      s._progress_map.erase(INTEL_MODE_CID);
    }
    // The first question ends here, after the state of the second was recorded.
    first.open();
    // Each end has its own sign to wait for: a whole answer adds a second row, a failure stores
    // nothing and is known by its toast, and a stop is complete once both threads hold their （已停止）
    // row, for which both gates must be open.
    switch (c.end) {
      case End::whole:
        ASSERT_TRUE(wait_for([&] { return rows_of(t1).size() == 2; }));
        break;
      case End::failure:
        ASSERT_TRUE(wait_for([&] { return !toasts.isEmpty(); }));
        break;
      case End::stop:
        second.open();
        ASSERT_TRUE(wait_for([&] { return rows_of(t1).size() == 2 && rows_of(t2).size() == 2; }));
        break;
    }
    // The first end must find nothing of its own to clear. If it reset the shared flag or stream
    // by the mode's id alone, the second answer would lose its writer, so the pointer is compared
    // and not just the presence of an entry.
    if (c.second_running && c.end != End::stop) {
      EXPECT_TRUE(a._general_search_running) << "the second question's running flag";
      EXPECT_TRUE(s._streaming.count(INTEL_MODE_CID) && s._streaming[INTEL_MODE_CID].writer.data() == second_writer)
          << "the second answer's stream";
      EXPECT_EQ(body, page_before) << "the second question's page";
    }
    second.open();
    ASSERT_TRUE(wait_for([&] { return !a._general_search_running && rows_of(t2).size() == 2; }));
    // Waiting for the threads and then processing events delivers the late signals, so the checks
    // below see the final state and not one that is about to change.
    for (const auto& w : writers)
      if (w) w->wait(10000);
    QCoreApplication::processEvents();

    const QString first_end = c.end == End::whole ? a1 : stopped;
    // A failed answer leaves the question alone in its thread, which is what allows it to be asked
    // again.
    if (c.end == End::failure)
      EXPECT_EQ(rows_of(t1), QStringList{"user:" + first_q});
    else
      EXPECT_EQ(rows_of(t1), (QStringList{"user:" + first_q, "assistant:" + first_end}));
    EXPECT_EQ(rows_of(t2), (QStringList{"user:" + second_q, "assistant:" + (c.end == End::stop ? stopped : a2)}));
    EXPECT_EQ(current, t2);
    EXPECT_TRUE(body.contains(c.end == End::stop ? stopped : a2));
    // The first answer is never drawn here, whichever of the two ended last.
    EXPECT_FALSE(body.contains(a1)) << "the first answer drawn on the second question's page";
    EXPECT_FALSE(body.contains(QStringLiteral("本次回答失败")));
    if (c.held == Held::search) {
      // The first answer was asked for the first question's words.
      std::string asked;
      // Looks for the answer request that names the first question, then checks that the question
      // stands right after its heading. Finding the words anywhere would not be enough, as the
      // search material or the history could contain them too.
      for (const test::RecordedRequest& r : ds.requests())
        if (r.prompt.find(ANSWER) != std::string::npos && r.prompt.find(first_q.toStdString()) != std::string::npos)
          asked = r.prompt;
      EXPECT_NE(asked.find("【我的问题】\n" + first_q.toStdString()), std::string::npos) << asked;
    }
    switch (c.end) {
      case End::whole:
        EXPECT_TRUE(toasts.contains(QStringLiteral("✅ 刚才的搜索结果已自动保存至左侧历史记录"))) << toasts.join("\n").toStdString();
        break;
      case End::failure:
        // The toast names the question, since the user is looking at another one; a warning box
        // would interrupt the second question, so none may appear.
        EXPECT_EQ(toasts.filter(first_q).size(), 1) << "the first question's failure is told: " << toasts.join("\n").toStdString();
        EXPECT_TRUE(ops.warnings.isEmpty()) << ops.warnings.join("\n").toStdString();
        break;
      case End::stop:
        EXPECT_TRUE(toasts.filter(first_q).isEmpty());
        break;
    }
  }
}

// An answer that streams while the user opens another thread is drawn only on its own
// thread's page: not on the other one, nor when that page is drawn anew, and whole once
// its thread is open again.
TEST_F(IntelModeTest, AStreamIsDrawnOnlyOnItsOwnThreadsPage) {
  intel_mode();
  const qint64 other = thread(QStringLiteral("另一个对话"));
  const QString q = QStringLiteral("客户嫌贵怎么回");
  Gate gate;
  // The vendor's answer is held, so until the gate opens the only text on the page is what the
  // test feeds in by hand.
  ds.push_for("", q.toStdString(), gate.hold(answer_reply("整段回答。")));
  mode._run_general_search(q);
  ASSERT_TRUE(active);
  const qint64 hid = *active;
  ASSERT_TRUE(s._streaming.count(INTEL_MODE_CID));
  // The writer's pieces as its signal brings them, each written out at once.
  const auto arrives = [&](const QString& text) {
    stream._on_chunk_received(CID_INTEL, QStringLiteral("content"), text);
    stream._flush_stream(INTEL_MODE_CID);
  };
  // Looks for a script that addresses the bubble of intel mode and carries the text; the id in the
  // bubble's name is negative, hence the two dashes.
  const auto drawn = [&](const QString& text) {
    return std::any_of(page.scripts.begin(), page.scripts.end(), [&](const QString& js) {
      return js.contains(QStringLiteral("streaming-bubble--1")) && js.contains(text);
    });
  };
  arrives(QStringLiteral("part-one "));
  EXPECT_TRUE(drawn(QStringLiteral("part-one")));

  mode._on_intel_history_clicked_by_id(other);
  // Earlier scripts are dropped, so whatever is found now was sent while the other thread was
  // open.
  page.scripts.clear();
  stream.on_full_redraw();  // the other thread's page has loaded
  arrives(QStringLiteral("part-two"));
  EXPECT_TRUE(page.scripts.filter(QStringLiteral("streaming-bubble")).isEmpty()) << page.scripts.join("\n").toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral("另一个对话？")));

  mode._on_intel_history_clicked_by_id(hid);
  stream.on_full_redraw();  // its own thread's page has loaded
  // The piece that came while the page was hidden was collected, not lost: the redraw writes both
  // pieces as one text.
  EXPECT_TRUE(drawn(QStringLiteral("part-one part-two")));
  gate.open();
  ASSERT_TRUE(wait_for([&] { return !a._general_search_running; }));
  // The stored text is the vendor's whole answer; the hand-fed pieces were only drawn.
  EXPECT_EQ(rows_of(hid), (QStringList{"user:" + q, QStringLiteral("assistant:整段回答。")}));
  EXPECT_TRUE(body.contains(QStringLiteral("整段回答。")));
}

// The thread of a question still being answered is deleted: its answer is dropped with a
// log line, and nothing says it was saved.
TEST_F(IntelModeTest, TheAnswerOfADeletedThreadIsDroppedWithALogLine) {
  intel_mode();
  const QString q = QStringLiteral("客户嫌贵怎么回");
  Gate gate;
  ds.push_for("", q.toStdString(), gate.hold(answer_reply("迟到的回答。")));
  const int asked = ds.count_for("", q.toStdString());
  mode._run_general_search(q);
  ASSERT_TRUE(active);
  const qint64 hid = *active;
  // The thread is deleted only once the answer is on its way, otherwise there would be no late
  // answer to drop.
  ASSERT_TRUE(wait_for([&] { return ds.count_for("", q.toStdString()) == asked + 1; }));
  // Delete is the last entry of the menu, so the hook chooses it without knowing its text.
  mode.hooks.exec_menu = [](QMenu* menu, const QPoint&) { return menu->actions().last(); };
  mode.hooks.confirm_delete = [] { return true; };
  mode._show_intel_menu(hid, {});
  ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history")), 0);
  // Cleared after the delete, so that a toast seen below can only come from the late answer.
  toasts.clear();
  test::LogCapture log;
  gate.open();
  ASSERT_TRUE(wait_for([&] { return log.contains(QStringLiteral("[AI智囊存库] 提问所在的对话已删除，这条回答不再保存")); }));
  EXPECT_TRUE(toasts.isEmpty()) << toasts.join("\n").toStdString();
  // Neither a message without a thread nor a new thread may be created for the dropped answer.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_messages")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history")), 0);
}

// A stop during the assistant's search, or the search's watchdog, frees the composer at
// once, as their toasts say: the send button is enabled, the question asked again right
// after reaches the vendor and is answered, and the stopped search's late end changes
// nothing.
TEST_F(IntelModeTest, AStopOrTheWatchdogDuringTheSearchFreesTheComposerAtOnce) {
  QPushButton send_btn, stop_btn;
  test::SendCalls calls;
  // The parts of the real stop button are built here, with local lists for the workers it looks
  // through. The search worker goes into both lists: the local one lets the stop find it, the
  // fixture's one lets TearDown wait for it.
  StallWatchdog dog{nullptr, {}};
  QList<QPointer<QThread>> pipeline;
  WorkLists lists;
  lists.pipeline = [&] { return pipeline; };
  lists.keep_pipeline = [&](const QList<QPointer<QThread>>& alive) { pipeline = alive; };
  lists.ai = [&] { return s.answer_ai_workers; };
  BusyStop busy(s, a, page, ops, calls, dog, &send_btn, &stop_btn, lists);
  mode.hooks._refresh_busy_state = [&] { busy._refresh_busy_state(); };
  mode.hooks.hold_search_worker = [&](GeneralSearchWorker* w) {
    searches << QPointer<QThread>(w);
    pipeline << QPointer<QThread>(w);
  };
  // The hooks above refer to locals of this test, while the mode lives on into TearDown. This
  // guard puts harmless hooks back when the test leaves, also through a failed ASSERT; declared
  // after busy, it runs before busy is destroyed. The pointer is only there to be non-null, so
  // that the deleter is called.
  const std::unique_ptr<void, std::function<void(void*)>> unhook(&busy, [this](void*) {
    mode.hooks._refresh_busy_state = nullptr;
    mode.hooks.hold_search_worker = [this](GeneralSearchWorker* w) { searches << QPointer<QThread>(w); };
  });
  const QString q = QStringLiteral("越南机床展今年有什么新的补贴政策");
  intel_mode();
  btn_search.setChecked(true);
  for (const bool by_watchdog : {false, true}) {
    SCOPED_TRACE(by_watchdog ? "the watchdog" : "a stop");
    mode._on_new_chat_clicked();
    toasts.clear();
    ops.toasts.clear();
    Gate gate;
    ds.push_for("", INTEL_DEEP, gate.hold(test::chat_reply("迟到的摘要")));
    // Counted before the question is asked: the first try and the one after the stop each send a
    // rewrite request, which is why two more are expected later.
    const int deep = ds.count_for("", INTEL_DEEP), rewrites = ds.count_for("", REWRITE);
    mode._run_general_search(q);
    ASSERT_TRUE(active);
    const qint64 hid = *active;
    // Kept apart because the second question appends its own worker to the list.
    const QPointer<QThread> held = searches.last();
    EXPECT_FALSE(send_btn.isEnabled());
    ASSERT_TRUE(wait_for([&] { return ds.count_for("", INTEL_DEEP) == deep + 1; }));
    if (by_watchdog) {
      // Restarts the timer with one millisecond instead of waiting for the real limit; the expiry
      // then takes the normal path.
      mode.watchdog()->start(1);  // it expires
      ASSERT_TRUE(wait_for([&] { return toasts.contains(QStringLiteral("⚠️ 搜索超时已自动解锁，请检查网络后重试。")); }));
    } else {
      busy.on_stop_clicked();
      EXPECT_TRUE(ops.toasts.contains(QStringLiteral("已强行中断当前任务，可以继续提问了。")));
    }
    // Checked without a wait: the search's request is still held at the gate, so the button cannot
    // owe its state to the end of the worker.
    EXPECT_TRUE(send_btn.isEnabled()) << "the composer is still locked";
    EXPECT_TRUE(stop_btn.isHidden());

    const int answers = ds.count_for("", ANSWER);
    // The new search gets the default reply, because the held one was queued for a single request.
    mode._run_general_search(q);
    EXPECT_FALSE(toasts.contains(QStringLiteral("⏳ AI 智囊正在深度检索中，请稍候...")));
    ASSERT_TRUE(wait_for([&] { return ds.count_for("", REWRITE) == rewrites + 2; })) << "the question was not sent";
    ASSERT_TRUE(wait_for([&] { return !a._general_search_running && rows_of(hid).size() == 2; }));
    const QStringList answered{"user:" + q, QStringLiteral("assistant:## 📊【产业链推演】\n补贴利好买家。")};
    EXPECT_EQ(rows_of(hid), answered);
    EXPECT_TRUE(send_btn.isEnabled());

    gate.open();  // the stopped search's request ends
    ASSERT_TRUE(wait_for([&] { return !held || held->isFinished(); }));
    QCoreApplication::processEvents();
    // One more answer in all, the one for the second try: the stopped search, now ended, must not
    // start a writer of its own.
    EXPECT_EQ(ds.count_for("", ANSWER), answers + 1);
    EXPECT_EQ(rows_of(hid), answered);
    EXPECT_FALSE(a._general_search_running);
  }
}

TEST_F(IntelModeTest, TheListShowsTheStubPinnedGroupAndDaysAndFiltersByTitle) {
  intel_mode();
  // The comma runs the refresh first and then reads the list, which holds a single notice while
  // there are no threads.
  EXPECT_TRUE((mode._refresh_intel_list(), list_texts() == QStringList{QStringLiteral("暂无历史记录")}));
  const qint64 item = intel(QStringLiteral("\n  越南机床展新增展馆\n详情"));
  // An item being viewed without a thread gets a stub row at the top. Its id is the item's id
  // negated, so it cannot be mistaken for a thread, and its title is the first line with text,
  // trimmed.
  viewing = item;
  const qint64 pinned = thread(QStringLiteral("上周置顶的对话"), true, QStringLiteral("2026-05-12 09:00"));
  const qint64 today = thread(QStringLiteral("今天的一个非常长的对话标题超过十五个字ABC"));
  const qint64 yesterday = thread(QStringLiteral("昨天的"), false, QStringLiteral("2026-05-19 23:59"));
  mode._refresh_intel_list();
  const QString id = QString::number(-item);
  EXPECT_EQ(list_texts(), (QStringList{QStringLiteral("当前情报"), id + QStringLiteral(":越南机床展新增展馆"),
                                       QStringLiteral("置顶"), QString::number(pinned) + QStringLiteral(":上周置顶的对话"),
                                       QStringLiteral("今天"),
                                       QString::number(today) + QStringLiteral(":今天的一个非常长的对话标题超过十五个字ABC"),
                                       QStringLiteral("昨天"), QString::number(yesterday) + QStringLiteral(":昨天的")}));
  // Headings have no flags at all, so they can be neither selected nor clicked.
  EXPECT_EQ(list.item(0)->flags(), Qt::NoItemFlags);

  // The filter trims and ignores case, so abc finds the title that ends in ABC. Row 5 is that
  // thread, row 3 the pinned one and row 2 the heading above it.
  mode._on_intel_search_changed(QStringLiteral("  abc "));
  EXPECT_FALSE(list.item(5)->isHidden());
  EXPECT_TRUE(list.item(3)->isHidden());
  EXPECT_FALSE(list.item(2)->isHidden()) << "headers stay";
  mode._on_intel_search_changed(QStringLiteral("没有这个"));
  mode._on_intel_search_changed(QStringLiteral("还是没有"));
  // Two searches without a match in a row must not add the notice twice.
  EXPECT_EQ(list_texts().count(QStringLiteral("🔍 未找到匹配的对话")), 1);
  mode._on_intel_search_changed(QString());
  // The notice is hidden, not removed, when the filter is cleared; it is still the last row.
  EXPECT_TRUE(list.item(list.count() - 1)->isHidden());
  EXPECT_FALSE(list.item(3)->isHidden());

  // With a thread current there is no stub, and in customer mode neither.
  current = today;
  mode._refresh_intel_list();
  EXPECT_FALSE(list_texts().contains(QStringLiteral("当前情报")));
  EXPECT_EQ(list.currentItem()->data(Qt::UserRole).toLongLong(), today);
  current.reset();
  btn_customer.setChecked(true);
  mode._refresh_intel_list();
  EXPECT_FALSE(list_texts().contains(QStringLiteral("当前情报")));
}

TEST_F(IntelModeTest, TheThreadMenuRenamesPinsAndDeletesTheOpenThread) {
  intel_mode();
  const qint64 hid = thread(QStringLiteral("旧名"));
  QString pick;
  QStringList offered;
  // Stands in for the user: notes the entries offered and returns the one whose text equals pick,
  // or null as if the menu had been closed.
  mode.hooks.exec_menu = [&](QMenu* menu, const QPoint&) -> QAction* {
    offered.clear();
    QAction* chosen = nullptr;
    for (QAction* act : menu->actions()) {
      if (!act->isSeparator()) offered << act->text();
      if (act->text() == pick) chosen = act;
    }
    return chosen;
  };
  mode.hooks.ask_new_title = [](const QString&) { return std::optional<QString>(QStringLiteral("  新名字  ")); };
  bool confirm = false;
  mode.hooks.confirm_delete = [&] { return confirm; };

  pick = QStringLiteral("✏️ 重命名");
  mode._show_intel_menu(hid, {});
  // The title is stored trimmed.
  EXPECT_EQ(text(QStringLiteral("SELECT title FROM ai_history WHERE id=?"), {hid}), QStringLiteral("新名字"));
  pick = QStringLiteral("📌 置顶");
  mode._show_intel_menu(hid, {});
  // The menu is built before the choice acts, so this run still offers to pin; the next one offers
  // to unpin.
  EXPECT_EQ(offered, (QStringList{QStringLiteral("✏️ 重命名"), QStringLiteral("📌 置顶"), QStringLiteral("🗑 删除")}));
  pick = QStringLiteral("📌 取消置顶");
  mode._show_intel_menu(hid, {});
  EXPECT_EQ(offered[1], QStringLiteral("📌 取消置顶"));
  EXPECT_EQ(text(QStringLiteral("SELECT is_pinned FROM ai_history WHERE id=?"), {hid}), QStringLiteral("0"));

  mode._on_intel_history_clicked_by_id(hid);
  pick = QStringLiteral("🗑 删除");
  mode._show_intel_menu(hid, {});
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history")), 1) << "not confirmed";
  confirm = true;
  // Deleting the open thread during a running question has to clear the flag as well, or the
  // composer would refuse each further question.
  a._general_search_running = true;
  mode._show_intel_menu(hid, {});
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_history")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ai_messages")), 0);
  EXPECT_FALSE(a._general_search_running);
  EXPECT_FALSE(current);
  EXPECT_GE(welcomes, 1);
  offered.clear();
  // Ids below zero belong to the stub row. The menu hook is not called, so the cleared list stays
  // empty.
  mode._show_intel_menu(-5, {});
  EXPECT_TRUE(offered.isEmpty()) << "the stub has no menu";
}

TEST_F(IntelModeTest, ChipsOpenTheirItemInTheLibraryView) {
  const qint64 item = intel(QStringLiteral("越南胡志明机床展新增两个展馆，规模扩大三成"));
  // The thread has the same title as the item's text, which is how opening the item finds the
  // thread that discussed it.
  const qint64 analysis = thread(QStringLiteral("越南胡志明机床展新增两个展馆，规模扩大三成"));
  struct Case {
    QString payload;
    bool opens;
    QString toast;
  };
  const QString gone = QStringLiteral("⚠️ 这条情报已被删除，无法打开");
  const QString missing = QStringLiteral("⚠️ 这条情报不在库中（可能已删除），请刷新后重试");
  // A payload starting with intel_ is read as an id: without a usable number nothing happens, an
  // id without a row gives the deleted toast, and anything after a second underscore is ignored.
  // Any other payload is searched by the text before the triple bar. A leading blank makes it such
  // a text, so it gets the toast for an item not in the library.
  const std::vector<Case> cases = {
      {QStringLiteral("intel_"), false, {}},
      {QStringLiteral("intel_0"), false, {}},
      {QStringLiteral("intel_abc"), false, {}},
      {QStringLiteral("intel_999999"), false, gone},
      {QStringLiteral("|||http://x"), false, missing},
      {QStringLiteral(" intel_") + QString::number(item), false, missing},
      {QStringLiteral("intel_") + QString::number(item) + QStringLiteral("_34"), true, {}},
      {QStringLiteral("越南胡志明机床展新增两个展馆，规模扩大三成 后面被换行拼成空格|||http://x"), true, {}},
  };
  for (const Case& c : cases) {
    toasts.clear();
    viewing.reset();
    mode._handle_chip_search(c.payload);
    EXPECT_EQ(viewing.has_value(), c.opens) << c.payload.toStdString();
    // value(0) gives an empty text when there was no toast, which equals the empty expectation of
    // the quiet cases.
    EXPECT_EQ(toasts.value(0), c.toast) << c.payload.toStdString();
  }
  EXPECT_EQ(viewing, item);
  EXPECT_EQ(current, analysis) << "the thread that discussed it";
  EXPECT_EQ(mode_changes, QList<int>{1}) << "switched once, from customer mode";
  EXPECT_TRUE(body.startsWith(QStringLiteral("<div class='row ai'><div class='bubble ai' style='width:100%;max-width:95%;'>")));
  EXPECT_TRUE(body.contains(QStringLiteral("规模扩大三成")));
  // The list is rebuilt on the next turn of the event loop.
  ASSERT_TRUE(wait_for([&] { return list.count() > 0; }));
}

TEST_F(IntelModeTest, AnAnswerIsSavedAsMaterialThatSurvivesAReload) {
  intel_mode();
  // Not a number, so no message can be looked up and nothing is sent for tagging.
  mode._action_save_intel(QStringLiteral("12a"));
  EXPECT_EQ(boxes, QStringList{QStringLiteral("提示|未能获取到情报内容，请重新搜索。")});

  const qint64 hid = thread(QStringLiteral("问"));
  auto c = conn();
  // The content has leftover markup on purpose: the saved fact is expected with the break as a
  // line end and without the closing tag.
  const qint64 mid = c->execute(QStringLiteral("INSERT INTO ai_messages (history_id, role, content) VALUES (?, 'assistant', ?)"),
                                {hid, QStringLiteral("买家<br>名单</div>")})
                         .lastrowid();
  c->commit();
  mode._action_save_intel(QString::number(mid));
  EXPECT_EQ(toasts.value(0), QStringLiteral("🧠 正在提取标签并存入弹药库..."));
  ASSERT_TRUE(wait_for([&] { return !saved.isEmpty(); }));
  EXPECT_EQ(saved, QStringList{QStringLiteral("通用|同行")});

  ds.push_for("", TAGGING, test::json_reply(500, "{}"));  // both lines overloaded
  mode._action_save_intel(QString::number(mid));
  // Three toasts: the start of the first save, the start of this one and its failure.
  ASSERT_TRUE(wait_for([&] { return toasts.size() >= 3; }));
  EXPECT_EQ(toasts.last(), QStringLiteral("❌ 存库失败：网络或 AI 异常，请稍后重试"));

  mode._last_intel_text = QStringLiteral("竞品降价");
  mode._handle_gen_intel();
  ASSERT_TRUE(wait_for([&] { return saved.size() == 2; }));
  // This path saves the last answer without a message id, and 通用 from the model is filed as 待判断,
  // where the save by id above kept 通用.
  EXPECT_EQ(saved.last(), QStringLiteral("待判断|同行"));

  // A line the dictionary spells otherwise, or one of its words, is that line.
  set_INDUSTRY_DICT({{"categories", {{"刀具、磨具与耗材", {"刀具", "砂轮"}}, {"金属切削机床", {"加工中心"}}}}});
  // The first answer lacks the 、 of the dictionary's spelling and the second is a word listed
  // under the line; both must come out in the dictionary's spelling, so that one line does not
  // become several groups.
  for (const char* answer : {"刀具磨具与耗材|买家", "砂轮|买家"}) {
    ds.push_for("", TAGGING, test::chat_reply(answer));
    const qsizetype before = saved.size();
    mode._action_save_intel(QString::number(mid));
    ASSERT_TRUE(wait_for([&] { return saved.size() > before; }));
    EXPECT_EQ(saved.last(), QStringLiteral("刀具、磨具与耗材|买家")) << answer;
  }
  // The dictionary is global, so it is emptied again for the tests that follow.
  set_INDUSTRY_DICT(ojson::object());

  // Every saved answer is a fact of one material of the show, listed in the material tree.
  forget_ammo_library();
  // The cached library was dropped just before, so this reads what was really written and not the
  // copy in memory.
  const ojson ex = (*load_ammo_library())["exhibitions"]["越南机床展"];
  const ojson& blocks = ex["blocks"];
  // One save by id, one of the last answer and two from the loop; the failed one must leave
  // nothing.
  ASSERT_EQ(blocks.size(), 4u);
  QSet<QString> sources;
  QStringList contents;
  for (const auto& [id, b] : blocks.items()) {
    sources << QString::fromStdString(b.value("source_id", ""));
    contents << QString::fromStdString(b.value("content", ""));
  }
  // Facts may carry different tags, yet they share one source, and the tree has to show it under
  // its id.
  ASSERT_EQ(sources.size(), 1);
  const std::string sid = sources.begin()->toStdString();
  ASSERT_TRUE(ex["sources"].contains(sid));
  EXPECT_EQ(ex["sources"][sid]["blocks"].size(), 4u);
  EXPECT_TRUE(contents.contains(QStringLiteral("买家\n名单")));
  const SourceTreeLayout tree = layout_source_tree(*load_ammo_library(), SourceTreeSettings::from_config(), QDate(2026, 5, 20));
  EXPECT_TRUE(std::any_of(tree.entries.begin(), tree.entries.end(), [&](const SourceEntry& e) {
    return e.id == QString::fromStdString(sid);
  }));
}

// An answer saved with 💾 while the show worked under, A, is renamed to B: while the
// rename's last pass holds the write lock, or after its database part ended and before the
// settings follow. The material is filed under B, the name the lists hold, and no group of
// A is made.
TEST_F(IntelModeTest, AnAnswerSavedWhileTheShowIsRenamedIsFiledUnderItsNameNow) {
  intel_mode();
  // The two points of the rename at which the save is started, by the names the rename helper
  // knows.
  for (const char* when : {"last_pass", "before_switch"}) {
    SCOPED_TRACE(when);
    // Each round starts without remembered renames and with an empty library, because the first
    // round has already turned A into B.
    _forget_show_renames();
    EXPECT_EQ(save_ammo_library(ojson::object()), AmmoSave::Saved);
    test::set_shows_for_rename({QStringLiteral("A"), QStringLiteral("X")});
    CONFIG.set("current_exhibition", "A");
    saved.clear();
    mode._last_intel_text = QStringLiteral("竞品降价");
    test::rename_a_to_b_with(QString::fromUtf8(when), [&](const std::function<void()>&) {
      // The show's name is taken when the save starts, and the library is written later from
      // another thread. In the last_pass round the rename holds the lock until this callback
      // returns, so waiting here would never end; the wait after the rename covers that round.
      mode._handle_gen_intel();
      // The save runs on a pool thread: it ends once the rename has let go of the lock.
      if (QLatin1String(when) != QLatin1String("last_pass")) {
        ASSERT_TRUE(wait_for([&] { return !saved.isEmpty(); }));
      }
    });
    ASSERT_TRUE(wait_for([&] { return !saved.isEmpty(); }));
    const ojson& shows = (*load_ammo_library())["exhibitions"];
    ASSERT_TRUE(shows.contains("B")) << shows.dump();
    // Exactly one fact under B: the save may neither be lost nor be written once for each name.
    EXPECT_EQ(shows.at("B").at("blocks").size(), 1u);
    EXPECT_FALSE(shows.contains("A")) << shows.dump();
  }
  _forget_show_renames();
}

// In the industry edition the save offers the working industry's product lines, the ones
// its customer tree is grouped by, and files the answer under the one the model picks.
TEST_F(IntelModeTest, AnAnswerSavedInTheIndustryEditionGetsOneOfTheIndustrysProductLines) {
  intel_mode();
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_industry", "工业机械 (IME)");
  // The industry's own lines are changed by the user's settings: 机床附件 is hidden and 激光设备 is added.
  CONFIG.set("custom_product_lines", {{"工业机械 (IME)", {{"hidden", {"机床附件"}}, {"added", {"激光设备"}}}}});
  set_INDUSTRY_DICT(ojson::object());  // the industry edition leaves the show dictionary empty
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"工业机械 (IME)": {"categories": {
      "数控机床": ["加工中心", "车床"], "机床附件": ["卡盘"], "工业机器人": ["机械手"]}}}})J"));
  const qint64 hid = thread(QStringLiteral("问"));
  auto c = conn();
  const qint64 mid = c->execute(QStringLiteral("INSERT INTO ai_messages (history_id, role, content) VALUES (?, 'assistant', ?)"),
                                {hid, QStringLiteral("越南车企扩产，采购加工中心")})
                         .lastrowid();
  c->commit();
  struct Case {
    const char* answer;
    const char* saved;
  };
  // A word listed under a line stands for it, so 加工中心 is filed as 数控机床. An added line is accepted
  // by its name, and a hidden one is refused and filed as 未分类, though the dictionary still has it.
  const Case cases[] = {{"数控机床|买家", "数控机床|买家"}, {"加工中心|市场", "数控机床|市场"}, {"激光设备|同行", "激光设备|同行"},
                        {"机床附件|买家", "未分类|买家"}};
  for (const Case& k : cases) {
    ds.push_for("", TAGGING, test::chat_reply(k.answer));
    const qsizetype before = saved.size();
    mode._action_save_intel(QString::number(mid));
    // The save runs in the background, so the size before it tells this result from the ones of
    // earlier rounds.
    ASSERT_TRUE(wait_for([&] { return saved.size() > before; }));
    EXPECT_EQ(saved.last(), QString::fromUtf8(k.saved)) << k.answer;
  }
  std::string prompt;
  // Keeps the last tagging prompt. Its list of choices has to leave out the hidden line, put the
  // added one after those of the dictionary and end with 待判断.
  for (const test::RecordedRequest& r : ds.requests())
    if (r.prompt.find(TAGGING) != std::string::npos) prompt = r.prompt;
  EXPECT_NE(prompt.find("可选产品线：数控机床、工业机器人、激光设备、待判断。"), std::string::npos) << prompt;
  set_MATRIX_DICT(ojson::object());
}

}  // namespace
}  // namespace vm
