// The page-bridge dispatcher: the repeat guard on its own clock, the pill names, the
// map's routes, the strict integer reading of the forwarders and the catch-all log.
#include <gtest/gtest.h>

#include <stdexcept>

#include "chat/action_dispatcher.h"
#include "chat/action_ops.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Stands in for the chat page's handlers and writes each call as one line of text, such as
// "choice:-3[name]", so that a single list comparison checks the route, the arguments and the
// order. The fixture below feeds actions through the dispatcher under a hand-set clock, and the
// tests read the list afterwards. Two reserved inputs, id 666 and the text "boom", throw instead
// of being recorded, which drives the error paths.
struct RecordingActions : ChatActionOps {
  void _start_roleplay_match(const QString& m) override { calls << "roleplay:" + m; }
  void _show_replay_history_dialog() override { calls << "replay"; }
  void _handle_pill_long_image() override { calls << "pill_long"; }
  void _handle_pill_excel() override { calls << "pill_excel"; }
  void _handle_chip_search(const QString& p) override { calls << "chip:" + p; }
  void _handle_ignore_or_pending(const QString& a, const QString& id) override { calls << "ignore:" + a + "," + id; }
  void _handle_gen_intel() override { calls << "gen_intel"; }
  void _complete_tactical_intel(qint64 id) override {
    // Throws before the call is recorded, so a failed completion leaves no entry in the list.
    if (id == 666) throw std::runtime_error("库已锁");
    calls << "complete:" + QString::number(id);
  }
  void _action_save_intel(const QString& p) override { calls << "save_intel:" + p; }
  void _action_copy(const QString& p) override {
    if (p == "boom") throw std::runtime_error("坏了");
    calls << "copy:" + p;
  }
  void _action_copy_module(const QString& p) override { calls << "copy_module:" + p; }
  void _on_confirm_choice(qint64 cid, const QString& name) override {
    calls << "choice:" + QString::number(cid) + "[" + name + "]";
  }
  void _on_confirm_manual(qint64 cid, const QString& initial) override {
    calls << "manual:" + QString::number(cid) + "[" + initial + "]";
  }
  void _on_confirm_skip(qint64 cid) override { calls << "skip:" + QString::number(cid); }
  void _respecify_customer(qint64 cid) override { calls << "respecify:" + QString::number(cid); }
  void _action_deepdig(const QString& p) override { calls << "deepdig:" + p; }
  void _action_respecify_name(const QString& p) override { calls << "respecify_name:" + p; }
  void _handle_todo_click(const QString& p) override { calls << "todo:" + p; }
  void _action_view_image(const QString& p) override { calls << "view_image:" + p; }
  void _action_view_image_index(const QString& p) override { calls << "view_img:" + p; }
  void _regenerate_from(qint64 id) override { calls << "regen:" + QString::number(id); }
  void _action_translate(const QString& p) override { calls << "translate:" + p; }
  void _on_edit_user_message(qint64 id) override { calls << "edit:" + QString::number(id); }
  void _on_delete_user_message(qint64 id) override { calls << "delete:" + QString::number(id); }
  QStringList calls;
};

class Dispatch : public ::testing::Test {
 protected:
  RecordingActions ops;
  double now = 1000.0;
  // The dispatcher is built on ops and on a lambda that reads now at the moment of each call, so
  // it is declared after both. Changing now is enough to move its clock; no test has to sleep.
  ActionDispatcher d{ops, [this] { return now; }};
  // Runs one action at the given second (from the start of the test).
  void at(double t, const QString& action, const QString& payload = {}) {
    now = 1000.0 + t;
    d._on_chat_action(action, payload);
  }
};

// Blanks around the number and one sign are accepted, but the rest must be decimal digits to the
// end: "12~" and "1.0" give nothing rather than 12 or 1. Both ends of the 64-bit range are read
// exactly, and one past the maximum is refused instead of wrapping round.
TEST(ReadIntPayload, WholeTextSignAndBlanksOnly) {
  const std::vector<std::pair<QString, std::optional<qint64>>> cases = {
      {"12", 12},
      {" 12 ", 12},
      {"\t12\n", 12},
      {"-3", -3},
      {"+7", 7},
      {"9223372036854775807", std::numeric_limits<qint64>::max()},
      {"-9223372036854775808", std::numeric_limits<qint64>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"12~", std::nullopt},
      {"1|2|3", std::nullopt},
      {"1.0", std::nullopt},
      {"1 2", std::nullopt},
      {"-", std::nullopt},
      {"--3", std::nullopt},
      {"0x1F", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(read_int_payload(text), want) << text.toStdString();
}

// The comparison covers order as well as content. Pills appear under a joined name, action plus
// "__" plus payload, so trigger_pill with excel is listed as trigger_pill__excel.
TEST_F(Dispatch, TheMapHasItsTwentyFourActions) {
  EXPECT_EQ(d.action_names(),
            QStringList({"pick_opponent", "trigger_pill__long_image", "trigger_pill__excel", "show_replay",
                         "chip_search", "ignore_intel", "gen_intel", "complete_intel", "todo_click", "copy",
                         "copy_module", "save_intel", "view_image", "view_img", "regenerate", "translate", "edit_user",
                         "delete_user", "confirm_pick", "confirm_manual", "confirm_skip", "respecify", "deepdig",
                         "respecify_name"}));
}

TEST_F(Dispatch, EachActionReachesItsHandler) {
  // The blanks in " 8 " and " 12 " show which routes read an integer first: the handler gets 8 and
  // 12. Routes such as copy_module hand over the payload text as it came, so "12|2" arrives whole.
  // Negative ids are valid for the confirm actions, and confirm_manual starts with an empty name.
  const std::vector<std::tuple<QString, QString, QString>> cases = {
      {"pick_opponent", "cold", "roleplay:cold"},
      {"trigger_pill", "long_image", "pill_long"},
      {"trigger_pill", "excel", "pill_excel"},
      {"show_replay", "x", "replay"},
      {"chip_search", "intel_5", "chip:intel_5"},
      {"ignore_intel", "9", "ignore:ignore_intel,9"},
      {"gen_intel", "x", "gen_intel"},
      {"complete_intel", " 8 ", "complete:8"},
      {"todo_click", "12", "todo:12"},
      {"copy", "12", "copy:12"},
      {"copy_module", "12|2", "copy_module:12|2"},
      {"save_intel", "4", "save_intel:4"},
      {"view_image", "3", "view_image:3"},
      {"view_img", "3|1", "view_img:3|1"},
      {"regenerate", " 12 ", "regen:12"},
      {"translate", "12", "translate:12"},
      {"edit_user", "12", "edit:12"},
      {"delete_user", "12", "delete:12"},
      {"confirm_pick", "-3|青岛某机械有限公司", "choice:-3[青岛某机械有限公司]"},
      {"confirm_manual", "-3", "manual:-3[]"},
      {"confirm_skip", "5", "skip:5"},
      {"respecify", "5", "respecify:5"},
      {"deepdig", "5", "deepdig:5"},
      {"respecify_name", "5", "respecify_name:5"},
  };
  double t = 0;
  for (const auto& [action, payload, want] : cases) {
    ops.calls.clear();
    // Steps of five seconds keep every case outside the one-second repeat window, so a missing
    // call can only mean a wrong route.
    at(t += 5, action, payload);
    EXPECT_EQ(ops.calls, QStringList{want}) << action.toStdString();
  }
}

// The guard compares an action with the last accepted one. The payload does not make an ordinary
// action different: copying message 13 at 0.3 s is dropped after message 12 at 0.0 s.
TEST_F(Dispatch, RepeatsOfOneActionWithinASecondAreDropped) {
  at(0.0, "copy", "12");
  at(0.3, "copy", "13");  // another message, same action
  EXPECT_EQ(ops.calls, QStringList{"copy:12"});

  ops.calls.clear();
  // The second copy comes 0.4 s after the first and still runs, because translate has replaced
  // copy as the last accepted action.
  at(10.0, "copy", "1");
  at(10.2, "translate", "1");
  at(10.4, "copy", "2");  // another action came between
  EXPECT_EQ(ops.calls, QStringList({"copy:1", "translate:1", "copy:2"}));

  ops.calls.clear();
  // The gap at 20.6 is 0.6 s, so that call is dropped. At 21.2 it is 1.2 s from the accepted call
  // at 20.0 and runs. At 22.2 it is exactly 1.0 s and runs too, so only shorter gaps are dropped.
  at(20.0, "edit_user", "1");
  at(20.6, "edit_user", "1");
  at(21.2, "edit_user", "1");  // measured from the accepted one, not the dropped one
  at(22.2, "edit_user", "1");  // exactly 1.0 s later
  EXPECT_EQ(ops.calls, QStringList({"edit:1", "edit:1", "edit:1"}));

  ops.calls.clear();
  // For pills the payload is part of the guarded name, so long_image and excel both run 0.2 s
  // apart. An empty payload reaches neither pill handler.
  at(30.0, "trigger_pill", "long_image");
  at(30.2, "trigger_pill", "excel");
  at(30.4, "trigger_pill", "");
  EXPECT_EQ(ops.calls, QStringList({"pill_long", "pill_excel"}));
}

TEST_F(Dispatch, UnknownActionsAndUnreadablePayloadsStillCountAsAccepted) {
  test::LogCapture log;
  at(0.0, "no_such_action", "1");
  at(0.1, "copy", "1");  // a known action right after an unknown one runs
  EXPECT_EQ(ops.calls, QStringList{"copy:1"});
  // The remembered action is now copy, so later repeats are measured against it and no longer
  // against the unknown name.
  ASSERT_TRUE(d._last_action_detail);
  EXPECT_EQ(d._last_action_detail->first, QStringLiteral("copy"));

  ops.calls.clear();
  double t = 10.0;
  // The two-second steps let each bad payload pass the guard, so it is the integer reading that
  // stops it and not the repeat check.
  for (const char* bad : {"", "abc", "-3x", "1|2|3", "12~", "1.5"}) at(t += 2, "regenerate", bad);
  EXPECT_TRUE(ops.calls.isEmpty());
  at(100.0, "regenerate", "abc");
  at(100.5, "regenerate", "12");  // dropped: the rejected one was accepted
  EXPECT_TRUE(ops.calls.isEmpty());
  // Neither the unknown action nor the unreadable numbers leave a log line; they are ignored
  // silently.
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

// The handler is called directly, which bypasses the guard and needs no clock steps. Everything
// after the first bar is the name, so "12|甲|乙" gives id 12 and "甲|乙". Blanks are dropped round the
// id but kept in the name, an empty name still passes, and a missing bar or unreadable id makes no
// call.
TEST_F(Dispatch, ConfirmPickSplitsAtTheFirstBar) {
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"12|甲公司", {"choice:12[甲公司]"}},
      {"12", {}},
      {"x|甲公司", {}},
      {"12|甲|乙", {"choice:12[甲|乙]"}},
      {"12|", {"choice:12[]"}},
      {" -4 | 乙公司 ", {"choice:-4[ 乙公司 ]"}},
  };
  for (const auto& [payload, want] : cases) {
    ops.calls.clear();
    d._action_confirm_pick(payload);
    EXPECT_EQ(ops.calls, want) << payload.toStdString();
  }
}

TEST_F(Dispatch, HandlerErrorsAreLoggedOnce) {
  test::LogCapture log;
  at(0.0, "complete_intel", "abc");
  at(5.0, "complete_intel", "666");
  // One line comes from the unreadable "abc" and one from the exception for 666. Unlike
  // regenerate, this action reports a bad number, and it handles its own errors, so the catch-all
  // count stays at zero.
  EXPECT_EQ(log.count(QStringLiteral("[标记已完成失败] ")), 2);
  EXPECT_EQ(log.count(QStringLiteral("[UI动作执行异常] action=")), 0);

  // An exception from copy reaches the catch-all, which logs the action name together with the
  // exception's text.
  at(10.0, "copy", "boom");
  EXPECT_EQ(log.count(QStringLiteral("[UI动作执行异常] action=copy, err=坏了")), 1);
  at(10.5, "copy", "1");  // the failed one still counts for the guard
  EXPECT_TRUE(ops.calls.isEmpty());
}

}  // namespace
}  // namespace vm
