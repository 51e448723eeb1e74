// The customer's chat page: the order of its parts, the 30 newest rows by id, a failed
// query, the order of the redraw's steps and its slow-redraw line.
#include <gtest/gtest.h>

#include "chat/customer_page.h"
#include "chat_print.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::u;

// Four flags stand in for the live state of a customer. parts() captures them by value, so the
// callbacks stay valid after the Live object is gone, as with the temporary one used in the failed
// query test.
struct Live {
  bool streaming = false, confirm = false, running = false, evidence = false;
  LivePageParts parts() const {
    LivePageParts p;
    p.is_streaming = [s = streaming](qint64) { return s; };
    p.awaits_confirm = [c = confirm](qint64) { return c; };
    p._streaming_html = [s = streaming](qint64 cid) { return s ? u("[stream %1]").arg(cid) : QString(); };
    // Returns a card whether or not one is awaited, as the skeleton below does for a run. A body
    // without them therefore shows that the builder itself asked awaits_confirm or _live_running
    // first.
    p._render_confirm_card = [](qint64 cid) { return u("[card %1]").arg(cid); };
    p._live_running = [r = running](qint64) { return r; };
    p._live_skeleton_html = [](qint64) { return u("<div id='vm-live-msg'>live</div>"); };
    p._render_evidence_bar = [e = evidence](qint64) { return e ? u("[evidence]") : QString(); };
    return p;
  }
};

// The braces in each case fill the flags in the order streaming, confirm, running, evidence. In
// {false, true, true, true} a run is live but a card waits, so the card is drawn and the block is
// not; evidence still follows at the end.
TEST(CustomerPageBody, PartsInOrderCardOrBlockNeverBothStreamSuppressesBlock) {
  const QString ph = EMPTY_CHAT_PLACEHOLDER;
  const QString block = u("<div id='vm-live-msg'>live</div>");
  struct Case {
    QStringList rows;
    Live live;
    QString body;
  } cases[] = {
      {{}, {}, ph},
      {{u("<r1>"), u("<r2>")}, {}, u("<r1><r2>")},
      {{}, {false, true, false, false}, ph + u("[card -3]")},
      {{}, {false, true, true, true}, ph + u("[card -3][evidence]")},
      {{u("<r>")}, {true, false, true, true}, u("<r>[stream -3][evidence]")},
      {{u("<r>")}, {false, false, true, true}, u("<r>") + block + u("[evidence]")},
      {{u("<r>")}, {true, true, true, true}, u("<r>[stream -3][card -3][evidence]")},
  };
  // The negative id must pass through unchanged: it shows up again in the stream and card texts.
  for (const Case& c : cases) EXPECT_EQ(build_customer_page_body(-3, c.rows, c.live.parts()), c.body);
  EXPECT_EQ(ph, u("<div class='placeholder'><p>暂无聊天记录</p></div>"));
  // Unset pieces draw nothing.
  EXPECT_EQ(build_customer_page_body(5, {}, LivePageParts{}), ph);
}

class CustomerPageDbTest : public test::RecordsDbTest {};

TEST_F(CustomerPageDbTest, ShowsTheThirtyNewestByIdAndKeepsLivePartsWhenTheQueryFails) {
  const qint64 cid = add_customer({{QStringLiteral("company"), QStringLiteral("甲")}});
  auto c = conn();
  // Minutes are 60 - i, so row 1 is stamped :59 and row 45 :15. Sorting by time would pick the
  // wrong thirty rows.
  for (int i = 1; i <= 45; ++i) {
    // Time stamps run backwards: the order is the id's.
    c->execute(u("INSERT INTO messages (id, customer_id, role, content, created_at, thinking_time) VALUES (?, ?, ?, ?, ?, ?)"),
               {i, cid, i % 2 ? u("user") : u("assistant"), u("m%1").arg(i), u("2026-01-01 %1:00").arg(60 - i),
                i == 45 ? QVariant(2.5) : QVariant()});
  }
  // Has the highest id of all but belongs to another customer, so it would come last if the query
  // didn't filter by customer.
  c->execute(u("INSERT INTO messages (id, customer_id, role, content) VALUES (46, ?, 'user', 'other')"), {cid + 1});
  c->commit();

  const QList<ChatMessage> msgs = _fetch_recent_messages(cid);
  ASSERT_EQ(msgs.size(), 30);
  // Of ids 1 to 45 the newest thirty are 16 to 45, returned oldest first: i = 0 gives 16 and i =
  // 29 gives 45.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(msgs[i].id, 16 + i);
  EXPECT_EQ(msgs.last().content, u("m45"));
  EXPECT_EQ(msgs.last().thinking_time.toDouble(), 2.5);
  // A NULL thinking_time must arrive as an invalid QVariant, not as zero.
  EXPECT_FALSE(msgs.first().thinking_time.isValid());
  EXPECT_TRUE(_fetch_recent_messages(cid + 100).isEmpty());
  EXPECT_EQ(stored_product_line(cid), u("未分类"));

  // Makes the next fetch fail. fetch_messages is left unset in steps, so the redraw runs the real
  // query against the missing table.
  c->execute(u("DROP TABLE messages"));
  c->commit();
  test::LogCapture log;
  QString body;
  bool ready = false;
  CustomerPageSteps steps;
  // A failed query must still reach this step, with an empty list, so that the placeholder and
  // live parts can be drawn.
  steps.render_rows = [](const QList<ChatMessage>& m) {
    EXPECT_TRUE(m.isEmpty());
    return QStringList();
  };
  steps.live = Live{false, false, true, true}.parts();
  steps.keep_body = [&](const QString& b, bool r) {
    body = b;
    ready = r;
  };
  render_customer_chat_area(cid, u("未分类"), steps);
  EXPECT_TRUE(log.contains(u("[聊天记录渲染查库失败] ")));
  EXPECT_EQ(body, EMPTY_CHAT_PLACEHOLDER + u("<div id='vm-live-msg'>live</div>[evidence]"));
  // True because the live block is in the body; the redraw test below has no live parts and
  // expects "no live".
  EXPECT_TRUE(ready);
}

TEST(CustomerPageRedraw, StepsInOrderBodyKeptBeforeAFailingViewAndSlowRedrawsLogged) {
  // The two durations sit on either side of the limit: 300 ms stays silent and 301 ms is logged.
  for (const double took : {300.0, 301.0}) {
    QStringList calls;
    // A fake clock that moves only inside set_html, so the measured time is exactly `took`,
    // however slow the machine is.
    double clock = 1000;
    CustomerPageSteps steps;
    steps.now_ms = [&] { return clock; };
    steps.refresh_next_bar = [&](qint64 cid) { calls << u("banner %1").arg(cid); };
    steps.refresh_ammo_list = [&](const QString& pl) { calls << u("ammo ") + pl; };
    steps.fetch_messages = [&](qint64) {
      calls << u("query");
      // Two default messages supply both the two rows in the body and the count of 2 in the log
      // line.
      return QList<ChatMessage>(2);
    };
    steps.render_rows = [&](const QList<ChatMessage>& m) {
      calls << u("rows");
      return QStringList(m.size(), u("<r>"));
    };
    steps.keep_body = [&](const QString& body, bool ready) {
      calls << u("keep ") + body + (ready ? u(" live") : u(" no live"));
    };
    steps.set_html = [&](const QString& doc) {
      calls << u("view");
      EXPECT_TRUE(doc.contains(u("<r><r>")));
      clock += took;
    };
    steps.restore_draft = [&](qint64 cid) { calls << u("draft %1").arg(cid); };
    test::LogCapture log;
    render_customer_chat_area(8, u("数控机床"), steps);
    // The exact order is the rule: the body is kept before the view is touched, and the draft is
    // restored only after the view has its new document.
    EXPECT_EQ(calls, (QStringList{u("banner 8"), u("ammo 数控机床"), u("query"), u("rows"), u("keep <r><r> no live"),
                                  u("view"), u("draft 8")}));
    EXPECT_EQ(log.contains(u("[性能] 聊天区整页重绘 301ms（消息 2 条）")), took == 301.0);
    EXPECT_EQ(log.count(u("[性能]")), took == 301.0 ? 1 : 0);

    // A view that fails still leaves the body kept; the failure reaches the caller.
    calls.clear();
    steps.set_html = [](const QString&) { throw std::runtime_error("view gone"); };
    EXPECT_THROW(render_customer_chat_area(8, u("x"), steps), std::runtime_error);
    EXPECT_TRUE(calls.contains(u("keep <r><r> no live")));
    // The exception leaves before the last step, so no draft is put into a page that was not
    // redrawn.
    EXPECT_FALSE(calls.contains(u("draft 8")));
  }
}

}  // namespace
}  // namespace vm
