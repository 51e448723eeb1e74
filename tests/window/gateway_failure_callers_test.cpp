// Every caller of the chat-completion gateway against a vendor that fails its request:
// the caller's own request (told by a piece of its prompt) is answered 500, 402, or 503
// with the second line timing out, through the caller's real entry. What the caller then
// gives, shows or logs is a failure; a failure's text is never taken for an answer.
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

#include "ai/ai_gateway.h"
#include "ammo/ammo_decompose.h"
#include "ammo/ammo_detail_dialog.h"
#include "cards/agent_search.h"
#include "cards/general_search_worker.h"
#include "cards/peer_profiles.h"
#include "cards/prompt_context.h"
#include "cards/recognition_record.h"
#include "cards/screenshot_answer.h"
#include "chat/message_actions_fixture.h"
#include "chat/quote_capture.h"
#include "chat/style_learning.h"
#include "chat/translation.h"
#include "core/error_text.h"
#include "exhibitions/classification.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/schedule_check_worker.h"
#include "roster/exhibitor_profile.h"
#include "imports/paste_import.h"
#include "roleplay/roleplay_jobs.h"
#include "roleplay/roleplay_review.h"
#include "intel_assistant/intel_hub_dialog.h"
#include "intel_assistant/intel_mode.h"
#include "radar/query_writer.h"
#include "radar/radar_controller.h"
#include "radar/radar_fixture.h"
#include "radar/radar_queries.h"
#include "radar/radar_search.h"
#include "radar/radar_task.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {

// Receive by name what the window would: a translation's result, a page's record.
class CallerReceiver : public QObject {
  Q_OBJECT
 public:
  // Both slots write to this one list, so the translation row can wait for whichever comes first
  // and tell them apart by the mark.
  QStringList translations;
  QList<QVariantMap> records;
 public Q_SLOTS:
  void _show_translation_result(const QString&, const QString& text) { translations << text; }
  // The ✗ is put on here, so an error text that arrived through the result slot would lack it and
  // the row's comparison would fail.
  void _show_translation_failed(const QString&, const QString& text) { translations << QStringLiteral("✗ ") + text; }
  void _apply_tungee_data(const QVariantMap& data) { records << data; }
};

namespace {

using namespace std::chrono_literals;
using test::chat_reply;
using test::json_reply;
using test::wait_until;

QString U(const char* s) { return QString::fromUtf8(s); }

// Each value decides two things for a row: what fail() scripts the vendors to do, and which text
// failure_text() expects the caller to report.
enum class Failure {
  Overloaded,        // 500, and no second vendor
  OutOfBalance,      // 402
  BothLinesTimeOut,  // 503, and the second vendor never answers in time
};

// A 500 and a 503 whose second vendor times out both end in the busy text; a 402 has its own. So
// "throws: %F" in an OutOfBalance row is compared as "throws: " followed by the balance text.
QString failure_text(Failure f) { return f == Failure::OutOfBalance ? DS_TEXT_BALANCE_402 : DS_TEXT_BUSY; }

// The radar extraction row spells this name out again in its expected log line, so the two have to
// change together.
const QString kShow = U("2026越南国际机床展");
const QString kIndustry = U("工业/机床展");

class GatewayFailureCallers : public test::RadarTest {
 protected:
  void SetUp() override {
    RadarTest::SetUp();
    // The timings are shared by the whole process. They are copied before the change so that
    // TearDown can hand the next test the former values.
    saved_timings = timings();
    Timings t = timings();
    t.ds_error_pause = 1ms;
    // 200 ms against the 2 s delay that fail() gives the second vendor's reply: the timeout runs
    // out long before the answer is due. Keep the first well below the second, or the late reply
    // becomes a real answer.
    t.zhipu_timeout = 200ms;
    set_timings(t);
    std::string queries;
    for (int i = 1; i <= 10; ++i) queries += "越南 机床 采购 q" + std::to_string(i) + "\n";
    vendor_answers(queries);  // starts the first vendor
    zp.start();
    // A chat request that holds no failing marker gets this reply. The practice rows rely on it:
    // when just the coach or the interjection fails, the customer still says 客户回答.
    ds.set_default("/chat/completions", chat_reply("客户回答"));
    // Searches and page fetches succeed but find nothing, so a row's outcome comes from its chat
    // request and not from search hits, unless the row scripts hits of its own.
    ds.set_default("/v1/tools/search", json_reply(200, R"({"data":[]})"));
    ds.set_default("/v1/tools/fetch", json_reply(200, R"({"content":""})"));
    // The second vendor runs on a local fake too; it is started above, before its address is read.
    CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
    // The probe goes to a closed port on the loopback address, so the connection is refused on
    // this machine and no outside host is contacted.
    CONFIG.set("network_probe_url", QStringLiteral("http://127.0.0.1:%1/").arg(test::closed_port()).toStdString());
    set("view_mode", "industry");
    set("current_exhibition", kShow.toStdString());
    set("current_industry", kIndustry.toStdString());
    _reset_prompt_jobs_stop();
  }
  void TearDown() override {
    // Jobs on either pool may still read the timings, the dictionaries and the vendors' addresses,
    // so both pools run dry before any of these is put back or stopped. The events they posted are
    // then delivered while the fixture still stands.
    QThreadPool::globalInstance()->waitForDone(30000);
    prompt_job_pool().waitForDone(30000);
    QCoreApplication::processEvents();
    _reset_dictionaries();
    set_timings(saved_timings);
    zp.stop();
    RadarTest::TearDown();
  }

  // Only requests that hold `marker` fail, in the way of `f`; every other request is
  // answered as usual.
  void fail(const std::string& marker, Failure f) {
    // The rows share one configuration, so a balance left there by an earlier row is dropped
    // before this row's failure is set up.
    CONFIG.erase("deepseek_balance");
    // With an empty key the gateway has no second vendor to turn to, which the 500 and 402 rows
    // need; the timing-out rows get a key so that the second line is really tried.
    CONFIG.set("zhipu_api_key", f == Failure::BothLinesTimeOut ? "zp-callers-0000111122" : "");
    // The reply is bound to the marker, and nothing here removes the markers of earlier rows. A
    // caller failed once therefore goes on failing for the rest of the test unless a later row
    // scripts its marker again.
    if (f == Failure::OutOfBalance) ds.set_default_for("", marker, json_reply(402, "{}"));
    if (f == Failure::Overloaded) ds.set_default_for("", marker, json_reply(500, "{}"));
    if (f == Failure::BothLinesTimeOut) {
      ds.set_default_for("", marker, json_reply(503, "{}"));
      test::ScriptedReply late = chat_reply("迟到的答案");
      // The late reply is a well-formed answer, not an error. If the timeout were not kept, its
      // text would turn up in the row's outcome and the comparison would show it.
      late.delay = 2s;
      zp.set_default_for("", marker, late);
    }
  }

  // Odd messages are the customer's and even ones the assistant's: with n = 55 the talk runs from
  // 第1句 to 第55句, and both ends are user messages.
  qint64 customer_with_messages(int n) {
    auto c = conn();
    const qint64 cid = c->execute("INSERT INTO customers (name, company) VALUES ('王总', '青岛某机床有限公司')").lastrowid();
    std::vector<DbParams> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({cid, i % 2 ? U("user") : U("assistant"), U("第%1句").arg(i)});
    c->executemany("INSERT INTO messages (customer_id, role, content) VALUES (?,?,?)", rows);
    c->commit();
    return cid;
  }

  // A worker thread run to its end.
  template <typename Worker>
  static void run_to_end(Worker& w) {
    // The calling thread blocks in wait() and runs no event loop, so a queued signal would not
    // arrive in time. Rows that listen to a worker connect directly and read what they collected
    // after this returns.
    w.start();
    EXPECT_TRUE(w.wait(60000));
  }

  test::FakeVendor zp;
  Timings saved_timings;
};

// One caller under one failure. The run function does the call and flattens the result into a
// single string, with "|" between the parts, so that an empty part is visible in the comparison.
struct CallerRow {
  const char* caller;
  // The text is used twice: to fail the request and to count it afterwards. It must occur in no
  // other prompt that the same row needs answered, or the row fails more than it means to.
  std::string marker;  // a piece of the caller's own prompt
  Failure failure;
  std::function<QString()> run;  // the caller's outcome, written out
  // The "%F" is replaced after the row has run, so one table can name failures whose texts are
  // defined elsewhere.
  QString outcome;               // "%F": the failure's text
  QString logged;                // a line the caller logs ("%F" as above); empty: none asked
};

TEST_F(GatewayFailureCallers, EachCallerTakesAFailedCallForAFailure) {
  const QString article(60, QChar(0x6587));

  // Callers that need a window of their own keep it for the whole table.
  CallerReceiver receiver;
  test::RecordingWindowOps window_ops;
  test::RecordingActionOps action_ops;
  action_ops.chosen = U("英语 (English)");
  Translation translation(window_ops, action_ops, &receiver);

  QWidget window;
  // The radar's hook and the intel mode's hook both append here. A row that waits for a toast
  // therefore notes the count first instead of assuming an empty list.
  QStringList toasts;
  RadarControllerHooks radar_hooks;
  radar_hooks.show_toast = [&](const QString& s) { toasts << s; };
  auto* radar = new RadarController(&window, nullptr, radar_hooks);

  ChatLiveState live;
  PasteImportHost paste_host;
  paste_host.window = &window;
  paste_host.live = &live;
  paste_host.ops = &window_ops;
  paste_host.apply_target = &receiver;
  PasteImport paste(std::move(paste_host));

  AnswerState answers;
  test::NullSink page;
  ReplyController reply{live, page};
  AnswerStream stream{live, answers, page, reply, window_ops};
  QButtonGroup group;
  QPushButton btn_customer, btn_intel, btn_search, btn_think;
  for (QPushButton* b : {&btn_customer, &btn_intel, &btn_search, &btn_think}) b->setCheckable(true);
  group.addButton(&btn_customer, 0);
  group.addButton(&btn_intel, 1);
  QLabel mode_label;
  QListWidget threads;
  std::optional<qint64> current, viewing, active;
  QString body;
  // Declared after the widgets, the state and the stream it is built from, so it is destroyed
  // before them.
  IntelMode intel{IntelModeWidgets{nullptr, &group, &btn_intel, &btn_search, &btn_think, &mode_label, &threads, nullptr},
                  IntelModeState{live, answers, current, viewing, active, body}, stream};
  intel.hooks.show_toast = [&](const QString& t) { toasts << t; };

  // Waits until the list holds `count` toasts in all and gives the newest. The callers pass the
  // former size plus two, since the final message is the second toast of an action: with 3 shown
  // before, it waits for the 5th. After 30 seconds without it the result is empty, which matches
  // neither expected text.
  const auto last_toast = [&](qsizetype count) {
    return wait_until([&] { return toasts.size() >= count; }, 30000) ? toasts.last() : QString();
  };

  // The rows run from top to bottom in one database, with the same vendors and configuration.
  // Their order counts: some rows rely on an earlier one having stored nothing, or on a prompt not
  // yet being failed.
  const std::vector<CallerRow> rows = {
      {"classification", "你是顶级展会行业分类专家", Failure::BothLinesTimeOut,
       [&] {
         set("view_mode", "project");
         // The dictionary holds one category with one product, and 面包机 is neither. The failed
         // request must end as 未分类 with the product description kept as the second part, not with
         // the failure's text as a category.
         set_INDUSTRY_DICT(ojson::parse(R"({"categories": {"金属切削机床": ["车床"]}})"));
         const ClassifyResult r = strict_classify_by_dict(U("甲公司"), U("面包机"), U("全文"));
         set("view_mode", "industry");
         return r.first + "|" + r.second;
       },
       U("未分类|面包机"), U("[分类中枢] 未能归类，落未分类（产品描述：面包机）")},
      {"schedule check", "旗下所有展会的最新排期", Failure::OutOfBalance,
       [&] {
         // This caller reports a failure by throwing. Returning normally gives "an answer", which
         // does not match the expected outcome, so a swallowed failure is noticed.
         ScheduleCheckWorker w(U("青柯"));
         try {
           w._extract_schedules_from_ai(U("网页内容"));
         } catch (const std::exception& e) {
           return U("throws: ") + error_text(e);
         }
         return U("an answer");
       },
       U("throws: %F"), {}},
      {"exhibitor profile", "往届参展", Failure::Overloaded,
       [&] {
         // One hit is scripted for this lookup alone, and the empty result is put back straight
         // after the call because later rows search through the same vendor.
         ds.set_default("/v1/tools/search",
                        json_reply(200, R"({"data":[{"title":"甲","content":"甲公司主营数控车床","url":"https://a.cn"}]})"));
         const auto p = query_exhibitor_profile(U("甲精密机械有限公司"));
         ds.set_default("/v1/tools/search", json_reply(200, R"({"data":[]})"));
         // Besides the missing profile, the table must have stayed empty: a stored failure would
         // pass for a known exhibitor later. The peer lookup row counts the same table and expects
         // 0 as well.
         return (p ? U("a profile") : U("none")) + U("|rows=") +
                QString::number(scalar("SELECT COUNT(*) FROM exhibitor_profile"));
       },
       U("none|rows=0"), U("[参展商档案异常] 甲精密机械有限公司: %F")},
      // The practice's customer says nothing when the line failed: the failure comes back as one.
      {"practice opening", "说第一句", Failure::Overloaded,
       [&] {
         // The expected "%F|" means that the failure is set and the spoken line is empty.
         const OpeningResult r = run_roleplay_opening({1, U("你是采购"), U("老板"), std::nullopt, U("2026-05-20 10:00"), nullptr});
         return r.failure + "|" + r.line;
       },
       U("%F|"), U("[模拟对抗开局失败] %F")},
      {"practice coach", "你是旁观教练", Failure::BothLinesTimeOut,
       [&] {
         // Just the coach's request fails in this turn. The customer's line is still delivered and
         // the judge's part stays empty, so a lost coach does not cost the user the reply.
         TurnJob job;
         job.text = U("您好，这次展会的名额和价格都已经定了，您看什么时候签合同？");
         job.now = U("2026-05-20 10:00");
         const TurnResult r = run_roleplay_turn(job);
         return r.reply + "|" + r.judge;
       },
       U("客户回答|"), U("[裁判失败] 主备线路异常：【AI服务繁忙】")},
      {"practice interjection", "【抢话】", Failure::Overloaded,
       [&] {
         TurnJob job;
         job.text = U("在吗");
         job.now = U("2026-05-20 10:00");
         // With two members in the cast, one can break in beside the one who answers. The
         // interjection fails, and both its speaker and its text must be empty while the reply
         // comes through.
         job.cast_on = {U("老板"), U("采购")};
         job.patience = {{U("老板"), 3}, {U("采购"), 1}};
         const TurnResult r = run_roleplay_turn(job);
         return r.reply + "|" + r.inter_member + r.inter_text;
       },
       U("客户回答|"), {}},
      // Last of the turns: the customer's line fails from here on.
      {"practice reply", "接话：只输出你要回的", Failure::BothLinesTimeOut,
       [&] {
         // The same words as in the coach row, but here it is the customer's own line that fails.
         // The judge's text is appended without a separator, so the expected ending "no reply"
         // also shows that no verdict was given.
         TurnJob job;
         job.text = U("您好，这次展会的名额和价格都已经定了，您看什么时候签合同？");
         job.now = U("2026-05-20 10:00");
         const TurnResult r = run_roleplay_turn(job);
         return r.failure + "|" + r.reply + (r.has_reply || r.render ? U("|a reply") : U("|no reply")) + r.judge;
       },
       U("%F||no reply"), U("[模拟对抗接招失败] AI 客户没接上：%F")},
      {"practice pain", "他真正卡住的是什么", Failure::OutOfBalance,
       [&] {
         // The expected pain is empty, while the log line quotes the failure's text as the raw
         // answer. So the text did come back from the call and was turned down as a pain point.
         const PainResult r = run_pain_detection({1, U("太贵了"), std::nullopt, kShow, kIndustry, nullptr});
         return r.pain;
       },
       QString(), U("[痛点识别] 原始='%F' -> 未识别")},
      {"practice review", "【对抗记录】", Failure::Overloaded,
       [&] {
         auto c = conn();
         const qint64 sid =
             c->execute("INSERT INTO roleplay_sessions (mode, created_at) VALUES ('boss', '2026-05-20 10:00')").lastrowid();
         // Committed before the review runs, so that the session is there whichever connection the
         // review reads it through.
         c->commit();
         const ReviewOutcome o = run_roleplay_review({sid, U("销售: 你好"), U("2026-05-20 10:00"), nullptr});
         // A NULL result reads as empty here, so "%F|" means that the failure was returned and
         // nothing was written to the session as a report.
         return o.failure + "|" + text("SELECT COALESCE(result, '') FROM roleplay_sessions WHERE id = ?", {sid});
       },
       U("%F|"), U("[终局复盘] 模型未返回有效战报：%F")},
      {"company-page paste", "【探迹原文】", Failure::Overloaded,
       [&] {
         // The pasted text carries a phone number that can be found without the vendor. The
         // expected record has that number and an empty main product: the fallback fills in what
         // it can read and does not put the failure's text in a field.
         paste._parse_tungee_data(U("青岛某数控机床有限公司\n法定代表人 张三 HOT 13700000002 这是一段较长的正文"));
         if (!wait_until([&] { return !receiver.records.isEmpty(); }, 30000)) return U("nothing");
         const QVariantMap r = receiver.records.takeLast();
         return r.value(U("main_product")).toString() + "|" + r.value(U("phone")).toString();
       },
       U("|13700000002"), U("[探迹解析] JSON 彻底崩溃，启动正则强行提取...")},
      {"history summary", "把以下销售和客户的历史对话压成", Failure::OutOfBalance,
       [&] {
         // Fifty-five messages are enough for a summary to be asked for; the request count at the
         // end of the loop would show it if they were not.
         const qint64 cid = customer_with_messages(55);
         PromptContext ctx;
         auto c = conn();
         DbCursor cur = c->cursor();
         ojson list = ojson::array();
         ctx._build_history_messages(cur, cid, list, U("report"));
         // The summary is made on this pool, after the history has been built. Without the wait,
         // the column would be read before the job had decided whether to write it.
         prompt_job_pool().waitForDone();
         // NULL is shown as "none", so a stored summary, a stored error text and an untouched
         // column can be told apart.
         return text("SELECT COALESCE(history_summary, 'none') FROM customers WHERE id = ?", {cid});
       },
       U("none"), U("[历史压缩拦截] AI 总结失败或返回了错误信息，放弃本次压缩，保护原摘要。")},
      {"peer lookup", "格式：主营=", Failure::BothLinesTimeOut,
       [&] {
         // An unknown relation, no main business and no stored row: the failed lookup gives
         // neutral values.
         const PeerProfile p = query_peer_profile(U("青岛同行机床有限公司"));
         return p.main_business + "|" + p.relation + "|rows=" +
                QString::number(scalar("SELECT COUNT(*) FROM exhibitor_profile"));
       },
       U("|未知|rows=0"), U("[同行档案查询失败] %F")},
      {"screenshot fields", "【OCR提取的文字如下】", Failure::Overloaded,
       [&] {
         ojson rec = _ocr_second_stage(U("【客户】你好"), true);
         // The error is read and then removed, so that the rest can be compared with the empty
         // result as a whole. "failed" thus needs both the error set and every other field as in
         // the empty result.
         const bool failed = field_text(rec, "error") == FIELDS_FAILED;
         rec.erase("error");
         return failed && rec == empty_second_stage_result() ? U("failed") : U("fields");
       },
       U("failed"), U("[识图JSON解析失败] %F -> 原文: ")},
      {"intel question", "请开启全网深度搜索。", Failure::Overloaded,
       [&] {
         GeneralSearchWorker w(U("越南买家"));
         QString summary;
         // The worker object belongs to the test's thread, so an automatic connection would queue
         // the call while that thread is blocked in wait(). Called directly, the lambda fills the
         // summary before run_to_end returns.
         QObject::connect(&w, &GeneralSearchWorker::finished_all, &w,
                          [&](int, const QString& s, const QString&) { summary = s; }, Qt::DirectConnection);
         run_to_end(w);
         return summary;
       },
       U("（未搜到相关情报，官方引擎可能拥堵，请重试）"), {}},
      {"intel question's queries", "请结合前文对话", Failure::OutOfBalance,
       [&] {
         GeneralSearchWorker w(U("越南买家"));
         QStringList said;
         QObject::connect(&w, &GeneralSearchWorker::progress, &w, [&](int, const QString& s) { said << s; },
                          Qt::DirectConnection);
         run_to_end(w);
         // The second progress line names the search words. As the rewrite failed, they must be
         // the user's own question. value(1) gives an empty string, not a crash, if fewer than two
         // lines came.
         return said.value(1);
       },
       U("🌐 已泛化搜索词：越南买家，正在启动官方引擎深度检索..."), {}},
      {"company queries", "生成 4 条用于寻找其真实工商信息", Failure::Overloaded,
       [&] { return AgentSearch(U("华锐"))._generate_queries().join(U("、")); },
       U("华锐 越南 企业信息、华锐 官网、华锐 工商信息 法人、华锐 越南 展会"), U("[建档搜词泛化失败] %F")},
      {"company judge", "任务：确认用户想找的是哪家公司", Failure::OutOfBalance,
       [&] {
         // The evidence handed over does contain a company name, yet a judge that could not be
         // asked must give NOT_FOUND and no full name.
         const ConfirmResult r = AgentSearch(U("华锐"))._llm_judge(U("华锐精密机械有限公司 官网"));
         return r.status + "|" + r.full_name + "|" + r.evidence;
       },
       U("NOT_FOUND||LLM 判定未找到"), {}},
      {"deep dig queries", "最能挖出该企业近期真实商业动作", Failure::BothLinesTimeOut,
       [&] {
         AgentSearchOptions o;
         o.full_name_hint = U("青岛华锐精密机械有限公司");
         // The report request is answered here, so that only the search-word request fails and the
         // dig still reaches its report. The next row fails this same marker, which is why it has
         // to come after this one.
         ds.set_default_for("", "输出一份详尽的底牌报告", chat_reply("深挖答案"));
         const Research r = AgentSearch(o.full_name_hint, o).search_details();
         return r.first;
       },
       U("深挖答案"), U("[深挖搜词泛化失败] %F")},
      {"deep dig research", "输出一份详尽的底牌报告", Failure::Overloaded,
       [&] {
         AgentSearchOptions o;
         o.full_name_hint = U("青岛华锐精密机械有限公司");
         // The searches found nothing either: no research at all, not the lines of the misses.
         AgentSearch a(o.full_name_hint, o);
         const Research r = a.search_details();
         // Both texts are empty, which could also mean that nothing was found; research_failed()
         // is what tells the failure apart.
         return r.first + "|" + r.second + (a.research_failed() ? U("|failed") : QString());
       },
       U("||failed"), U("[深挖失败] ")},
      {"style rules", "【白牌死律】", Failure::Overloaded,
       [&] {
         auto c = conn();
         for (int i = 0; i < 3; ++i)
           c->execute("INSERT INTO style_samples (orig, edit, created_at, situation) VALUES ('原话', '改过的话', '', 'all')");
         c->commit();
         _do_consolidate();
         // All three samples must still count as unprocessed. Had the failed run marked them, they
         // would be lost to a later one without having given a rule.
         return QString::number(scalar("SELECT COUNT(*) FROM style_samples WHERE COALESCE(processed, 0) = 0"));
       },
       U("3"), U("[高速驯化提取失败] %F")},
      {"customer quote", "请判断里面有没有【客户本人的表态】", Failure::OutOfBalance,
       [&] { return _ai_detect_customer_quote(U("客户说价格太贵了，下个月再谈")); }, QString(), {}},
      {"translation", "你是顶级的跨国商务谈判专家", Failure::Overloaded,
       [&] {
         auto c = conn();
         const qint64 cid = c->execute("INSERT INTO customers (name) VALUES ('王总')").lastrowid();
         const qint64 mid =
             c->execute("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', '王总，这届给您留个位？')",
                        {cid})
                 .lastrowid();
         c->commit();
         translation._action_translate(QString::number(mid));
         // The result reaches the receiver through its slots, so the row waits for it with the
         // event loop running. The user sees a fixed sentence; the failure's own text is expected
         // in the log.
         return wait_until([&] { return !receiver.translations.isEmpty(); }, 30000) ? receiver.translations.takeLast()
                                                                                    : U("nothing");
       },
       U("✗ 翻译失败，请检查网络或 API 余额。"), U("[翻译失败] %F")},
      {"material blocks", "你是展会销售的弹药拆解助手", Failure::BothLinesTimeOut,
       [&] { return QString::number(_decompose_to_blocks(U("越南展采购商 500 家"), nullptr).blocks.size()); },
       U("0"), U("[拆解失败] %F")},
      {"material line", "【可用弹药（客观事实）】", Failure::Overloaded,
       [&] {
         AmmoDetailDialog dlg(ojson::parse(R"({"id":"b1","content":"采购商 500 家"})"), ojson::object());
         int delivered = 0;
         QObject::connect(&dlg, &AmmoDetailDialog::saying_generated, [&] { ++delivered; });
         dlg.btn_gen->click();
         if (!wait_until([&] { return delivered == 1; }, 30000)) return U("nothing");
         // The outcome joins three parts: the saying, the failure label and the copy button. The
         // saying must be empty and the button disabled, so the failure's text cannot be copied as
         // a sales line.
         return dlg.txt_saying->toPlainText() + "|" + dlg.lbl_saying_failure->text() +
                (dlg.btn_copy_saying->isEnabled() ? U("|copy") : U("|no copy"));
       },
       U("|（生成失败，稍后再试）\n%F|no copy"), {}},
      {"source hub", "请推荐 6 个该行业最值得关注的微信公众号", Failure::OutOfBalance,
       [&] {
         IntelHubDialog hub(nullptr);
         hub.show();
         QString shown;
         wait_until(
             [&] {
               // Text is taken when the layout holds exactly one item and it is a label that does
               // not start with ⏳. That skips the waiting notice; a list of cards would leave the
               // string empty until the wait ends.
               auto* l = hub.card_layout->count() == 1 ? qobject_cast<QLabel*>(hub.card_layout->itemAt(0)->widget()) : nullptr;
               if (l && !l->text().startsWith(U("⏳"))) shown = l->text();
               return !shown.isEmpty();
             },
             30000);
         return shown;
       },
       U("⚠️ 获取情报源失败，请重试。"), {}},
      {"radar queries", test::kQueryMarker, Failure::Overloaded,
       [&] {
         // The first query must be built from the given region and trade, here 越南 机床 建厂, and not
         // from the failure's text.
         const RadarQueryCall call = _radar_query_call(ctx, kShow, kIndustry, U("机床"), U("越南"), {}, {});
         return _generate_queries_via_ai(ctx, call, "industry").value(0);
       },
       U("越南 机床 建厂"), U("[AI搜词重写失败] %F")},
      {"radar search", "你是顶级展会情报总监", Failure::BothLinesTimeOut,
       [&] { return _fetch_radar_search_text(ctx, {U("越南 机床")}, kShow, kIndustry, {}); }, QString(),
       U("[雷达搜刮异常] %F")},
      {"radar extraction", "你是顶级的展会销售情报总监", Failure::OutOfBalance,
       [&] {
         // The show is scheduled for three days starting 21 days after the fixture's today, so the
         // task finds it still ahead.
         const QString dates = kToday.addDays(21).toString("yyyy.MM.dd") + "-" + kToday.addDays(23).toString("yyyy.MM.dd");
         set("exhibition_schedules", ojson{{kShow.toStdString(), dates.toStdString()}});
         // An environment variable holds for the whole process, so it is set for this one call and
         // removed right after it.
         qputenv("VELMORAN_DEV_RUN", "1");
         // The row before left this search prompt failing. It is answered again here so that the
         // task gets as far as the extraction, whose prompt differs by a few characters and is the
         // one meant to fail.
         ds.set_default_for("", "你是顶级展会情报总监",
                            chat_reply("找到了一些摘要信息：据越南当地媒体报道，海防精密机械有限公司扩产新工厂，采购五轴加工中心十台，"
                                       "设备招标将于下月启动。"));
         const auto c = conn();
         const bool settled = _execute_single_radar_task(ctx, c->raw(), kShow, kIndustry,
                                                         [](DbConnection&, const QString&, const QString&, const QString&) {
                                                           return false;
                                                         });
         qunsetenv("VELMORAN_DEV_RUN");
         // The first nine characters are just 找到了一些摘要信息. They show that the search text was kept
         // as payload although the task did not settle.
         return U(settled ? "settled" : "not settled") + "|" + ctx.last_radar_payload.left(9);
       },
       U("not settled|找到了一些摘要信息"), U("[展会 2026越南国际机床展 情报分发失败] %F")},
      {"pasted intel", "你是一个顶级的展会销售情报专家", Failure::Overloaded,
       [&] {
         const qsizetype before = toasts.size();
         radar->_parse_manual_intel(article);
         return last_toast(before + 2);
       },
       U("❌ 解析失败，请检查网络或 API 余额"), {}},
      {"intel save", "请为以下展会情报分配", Failure::BothLinesTimeOut,
       [&] {
         auto c = conn();
         const qint64 hid = c->execute("INSERT INTO ai_history (title, created_at) VALUES ('问', '2026-05-20 10:00')").lastrowid();
         const qint64 mid =
             c->execute("INSERT INTO ai_messages (history_id, role, content) VALUES (?, 'assistant', '越南买家名单')", {hid})
                 .lastrowid();
         c->commit();
         const qsizetype before = toasts.size();
         // Saving the message asks the vendor for a classification first. When that fails, the
         // user must be told that nothing was saved, and the log must name the reason.
         intel._action_save_intel(QString::number(mid));
         return last_toast(before + 2);
       },
       U("❌ 存库失败：网络或 AI 异常，请稍后重试"), U("[存库拦截] 大模型返回异常，放弃本次存储: %F")},
  };

  for (const CallerRow& row : rows) {
    SCOPED_TRACE(row.caller);
    fail(row.marker, row.failure);
    const QString f = failure_text(row.failure);
    // A new capture for each row, so a line logged by an earlier caller cannot satisfy this one.
    test::LogCapture log;
    const QString outcome = row.run();
    EXPECT_EQ(outcome, QString(row.outcome).replace(U("%F"), f));
    if (!row.logged.isEmpty()) {
      const QString line = QString(row.logged).replace(U("%F"), f);
      EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.lines().join("\n").toStdString();
    }
    // The caller's own request was made, and it failed.
    EXPECT_GE(ds.count_for("", row.marker), 1);
  }
  // Deleted by hand while the window and the toast list its hook writes to are still alive; the
  // locals would otherwise go in reverse order, the list before the window.
  delete radar;
  EXPECT_TRUE(translation.shut_down(30000));
  intel.shut_down(30000);
  stream.shut_down(30000);
}

}  // namespace
}  // namespace vm

#include "gateway_failure_callers_test.moc"
