// Where a send goes (7 in a row stands for the stored customer): one row per line of the routing table, through the controller, so
// the handler called, its text, the notice and what stays in the composer are seen.
#include <QPushButton>
#include <gtest/gtest.h>

#include "chat/answer_ops.h"
#include "chat/answer_stream.h"
#include "chat/quote_capture.h"
#include "chat/reply_controller.h"
#include "chat/send_controller.h"
#include "chat/send_fakes.h"
#include "chat/send_routing.h"
#include "records/current_customer.h"
#include "records/records_fixture.h"

namespace vm {
namespace {

using test::SendCalls;
using test::SendSink;
using test::SendWindowOps;

// Clicks send once per table row on a SendController built from fakes, then compares the first
// recorded handler call, the first notice and the number of pending files with the row. Each row
// gets its own state, window, calls and controller, so one row's leftovers cannot decide the next;
// only the stored customer is shared. A second test calls route_send directly and changes one set
// of inputs step by step, so each result shows which condition is tested before which.
class SendRoutingTable : public test::RecordsDbTest {};

TEST_F(SendRoutingTable, EachLineOfTheTableReachesItsHandler) {
  const qint64 open = add_customer({{"name", QStringLiteral("王总")}});
  struct Row {
    const char* name;
    std::optional<qint64> cid;
    bool streaming_for_open;  // an answer of the open customer is being written
    bool send_enabled;
    QString text;
    bool pending;
    bool roleplay;
    int mode;
    // Written as handler, colon, text; the text arrives trimmed, and an empty one leaves nothing
    // behind the colon, as in "roleplay:".
    QString call;   // the handler call recorded, or empty
    QString toast;  // the notice, or empty
  };
  const QString busy = QStringLiteral("⏳ 正在生成中，请稍候...");
  // Several rows meet more than one condition on purpose, which pins the order of the tests. The
  // first has both a running answer and a disabled button: the busy notice must win, since the
  // button alone ends the click silently.
  const std::vector<Row> rows = {
      {"open customer's answer streaming, even with the button disabled", 7, true, false, "hi", true, false, 0, "", busy},
      {"send button disabled", 7, false, false, "hi", false, false, 0, "", ""},
      {"white space only and nothing pending", 7, false, true, " \n\t ", false, false, 0, "", ""},
      {"offline note before mode and customer tests, attachments kept", std::nullopt, false, true,
       "  \n#电话 聊了报价", true, true, 1, "", "请先选择一个客户再进行记录"},
      {"role play with attachments and no text", 7, false, true, "", true, true, 0, "roleplay:", ""},
      {"intel mode with attachments and no text", 7, false, true, "", true, false, 1, "intel:", ""},
      {"no customer, attachments pending", std::nullopt, false, true, "看图", true, false, 0, "new:看图:1", ""},
      {"no customer, no attachments", std::nullopt, false, true, "展会行情", false, false, 0, "intel:展会行情", ""},
      {"intel-mode id in customer mode counts as no customer", INTEL_MODE_CID, false, true, "问题", false, false, 0,
       "intel:问题", ""},
      {"customer open, no attachments", 7, false, true, "你好", false, false, 0, "pain:你好", ""},
      {"customer open, attachments pending", 7, false, true, "", true, false, 0, "existing::1", ""},
      {"a tag after other words is no note", 7, false, true, "今天 #电话", false, false, 0, "pain:今天 #电话", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ChatLiveState state;
    AnswerState answers;
    SendSink page;
    SendWindowOps ops;
    ops.search = true;
    SendCalls calls;
    ReplyController reply(state, page);
    AnswerStream stream(state, answers, page, reply, ops);
    QuoteCapture quotes(ops, calls);
    QStringList pending;
    if (r.pending) pending << "data/uploads/a.png";
    QPushButton send_btn;
    send_btn.setEnabled(r.send_enabled);
    // An empty optional never equals 7, so "no customer" and INTEL_MODE_CID pass through
    // unchanged.
    state.current_customer_id = r.cid == 7 ? std::optional<qint64>(open) : r.cid;
    if (r.streaming_for_open) state._streaming[open] = StreamRecord{};
    calls.text = r.text;
    calls.roleplay = r.roleplay;
    calls.mode = r.mode;
    SendController ctl(state, answers, page, ops, calls, stream, quotes, nullptr, pending, &send_btn);
    ctl.on_send_clicked();
    if (r.call.isEmpty()) {
      EXPECT_TRUE(calls.calls.isEmpty()) << calls.calls.join(",").toStdString();
    } else {
      ASSERT_FALSE(calls.calls.isEmpty());
      // Only the first call is compared, as a handler may record more after it.
      EXPECT_EQ(calls.calls.first(), r.call);
    }
    // value(0) yields an empty string when no notice was shown, which matches rows without one.
    EXPECT_EQ(ops.toasts.value(0), r.toast);
    EXPECT_EQ(pending.size(), r.pending ? 1 : 0);  // the routing itself takes nothing
  }
}

TEST(SendRouting, TheHeadlessRuleTrimsAndOrdersItsTests) {
  SendInputs in;
  in.text = QStringLiteral("#跟进");
  in.roleplay = true;
  in.mode_id = 1;
  EXPECT_EQ(route_send(in), SendRoute::OfflineNote);
  // Role play and mode 1 are still set here, yet without text or files there is nothing to send.
  in.text.clear();
  EXPECT_EQ(route_send(in), SendRoute::Nothing);
  in.has_pending = true;
  EXPECT_EQ(route_send(in), SendRoute::RolePlay);
  // Id 0 counts as no customer, so the pending files start a new-customer run.
  in.current_customer_id = 0;
  in.roleplay = false;
  in.mode_id = 0;
  EXPECT_EQ(route_send(in), SendRoute::NewCustomerRun);
}

}  // namespace
}  // namespace vm
