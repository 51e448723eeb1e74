// The confirmation card's answers: strict payloads, the draft kept across a refused
// name, the stored card's rows, and the name that passed on the company.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include "cards/card_archive.h"
#include "cards/manual_search_worker.h"
#include "cards/pipeline_worker.h"
#include "chat/answer_stream.h"
#include "chat/confirm_card.h"
#include "chat/handoff_controller.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

struct NullSink : PageSink {
  void run_js(const QString&) override {}
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
};

struct RecordingOps : ChatWindowOps {
  void warning(const QString& title, const QString& text) override { warnings << title + "|" + text; }
  std::optional<QString> ask_full_name(const QString& initial) override {
    asked << initial;
    return answer;
  }
  void _discard_files(const QStringList& paths) override { discarded << paths; }
  QString composer_text() const override { return composer; }
  void set_composer_text(const QString& text) override { composer = text; }
  QString top_customer_label_text() const override { return top; }
  void set_top_customer_label(const QString& text) override { top = text; }
  void _show_welcome() override { ++welcomes; }
  void set_customer(qint64 cid) override { opened << cid; }
  void select_customer_by_id(qint64 cid) override { opened << cid; }
  void show_toast(const QString& text) override { toasts << text; }
  QStringList warnings, asked, discarded, toasts;
  QList<qint64> opened;
  std::optional<QString> answer;
  QString composer, top;
  int welcomes = 0;
};

ojson draft(const char* company, const char* chat = "") {
  return {{"name", "王总"}, {"company", company}, {"full_name", ""}, {"img_path", "data/uploads/a.png"},
          {"chat", chat}, {"recognized", ""}, {"current_ex", "雅加达机床展"}, {"current_ind", "机械"}};
}

// The card a run of four pictures held for its full name: it read a.png, b.png and c.png
// (one merged record) and could not read bad.png; "帮我建档" was typed with them.
ojson run_draft() {
  ojson d = draft("青岛某机械");
  const ojson read = {"data/uploads/a.png", "data/uploads/b.png", "data/uploads/c.png"};
  d["recognized"] = ojson::array({ojson::array({"data/uploads/a.png", {{"name", "王总"}, {"all_images", read}}})});
  d["text"] = "帮我建档";
  d["pending_images"] = {"data/uploads/a.png", "data/uploads/b.png", "data/uploads/c.png", "data/uploads/bad.png"};
  return d;
}

class Confirm : public test::RecordsDbTest {
 protected:
  ChatLiveState s;
  AnswerState a;
  NullSink page;
  RecordingOps ops;
  ReplyController reply{s, page};
  AnswerStream stream{s, a, page, reply, ops};
  HandoffController handoff{s, a, page, reply, stream, ops};
  ConfirmCardController card{s, a, reply, handoff, ops};
};

TEST_F(Confirm, PayloadsAreParsedStrictly) {
  card._draft_build_data[-5] = draft("青岛某机械");
  for (const QString& payload : {QStringLiteral("42abc|青岛某机械有限公司"), QStringLiteral("-5"), QStringLiteral("|x"),
                                 QStringLiteral("x|y")})
    card._action_confirm_pick(payload);
  card._action_confirm_manual(QStringLiteral("42abc"));
  card._action_confirm_skip(QStringLiteral(" "));
  EXPECT_TRUE(ops.warnings.isEmpty());
  EXPECT_TRUE(ops.asked.isEmpty());
  EXPECT_TRUE(card._draft_build_data.count(-5));
}

TEST_F(Confirm, ARefusedNameKeepsTheDraft) {
  card._draft_build_data[-5] = draft("青岛某机械");
  s._confirm_states[-5] = ConfirmState{};
  card._action_confirm_pick(QStringLiteral("-5|青岛机械"));
  ASSERT_EQ(ops.warnings.size(), 1);
  EXPECT_TRUE(ops.warnings[0].startsWith(QStringLiteral("不能入库|全称不完整：青岛机械")));
  EXPECT_TRUE(card._draft_build_data.count(-5)) << "a corrected answer can still store the card";
  EXPECT_TRUE(s._confirm_states.count(-5)) << "and the card stays to be drawn for it";

  card._draft_build_data.clear();
  card._on_confirm_choice(-5, QStringLiteral("青岛某机械有限公司"));
  EXPECT_EQ(ops.warnings.last(), QStringLiteral("异常|未找到暂存的客户草稿，请重新传图。"));
}

TEST_F(Confirm, ACancelledDialogDropsTheCard) {
  card._draft_build_data[-5] = draft("青岛某机械");
  s._confirm_states[-5] = ConfirmState{};
  card._on_confirm_skip(-5);
  EXPECT_EQ(ops.asked, QStringList{QString()});
  EXPECT_FALSE(card._draft_build_data.count(-5));
  EXPECT_FALSE(s._confirm_states.count(-5));
}

// A card dropped from its confirmation card ends the card being made when it is that card:
// nothing runs or waits any more, the typed line comes back and the page leaves the card.
// A card started since keeps its own making.
TEST_F(Confirm, ADroppedCardEndsTheCardBeingMadeWhenItIsThatCard) {
  const ojson held = run_draft();
  const QStringList held_images = {QStringLiteral("data/uploads/a.png"), QStringLiteral("data/uploads/b.png"),
                                   QStringLiteral("data/uploads/c.png"), QStringLiteral("data/uploads/bad.png")};
  const struct {
    const char* what;
    QStringList making;  // the pictures of the card being made when the card is dropped
    bool ended;
  } cases[] = {
      {"the held card is the one being made", held_images, true},
      {"another card is being made", {QStringLiteral("data/uploads/new.png")}, false},
      {"the held card, dropped with a customer's page open", held_images, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool elsewhere = QString::fromUtf8(c.what).contains(QStringLiteral("page open"));
    s.current_customer_id = elsewhere ? std::optional<qint64>(7) : std::nullopt;
    s.new_card_page = !elsewhere;  // the card is drawn on the new-card page
    ops.composer.clear();
    ops.welcomes = 0;
    ops.top = QStringLiteral("识别中…（正在核验公司全称）");
    s.is_creating_new_customer = true;
    a._draft_images = c.making;
    a.draft_img_path = c.making.first();
    card._draft_build_data[-5] = held;
    ops.answer.reset();
    card._on_confirm_skip(-5);
    EXPECT_EQ(s.is_creating_new_customer, !c.ended);
    EXPECT_EQ(a._draft_images.isEmpty(), c.ended);
    // The line never lands in another customer's composer, where a send would file it as his.
    EXPECT_EQ(ops.composer, c.ended && !elsewhere ? QStringLiteral("帮我建档") : QString());
    EXPECT_EQ(ops.top.isEmpty(), c.ended);
    EXPECT_EQ(ops.welcomes, c.ended && !elsewhere ? 1 : 0);
  }
  s.current_customer_id.reset();
  s.new_card_page = false;
}

// Filed from its confirmation card, the card opens when the page it was filed from is
// still on screen once it is stored; a customer the user opened meanwhile stays, and a
// toast names the card.
TEST_F(Confirm, AFiledCardOpensOnlyOverThePageItWasFiledFrom) {
  const qint64 other = add_customer({{"name", "李四"}});
  const struct {
    const char* what;
    std::optional<qint64> filed_from, on_return;
    bool opens;
  } cases[] = {
      {"the new-card page stays", std::nullopt, std::nullopt, true},
      {"the user opened another customer meanwhile", std::nullopt, other, false},
      {"filed on a customer's page that stays", other, other, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ops.opened.clear();
    ops.toasts.clear();
    s.current_customer_id = c.filed_from;
    const QString company = QStringLiteral("青岛某机械%1厂").arg(++n);
    card._draft_build_data[-5] = draft(company.toUtf8().constData());
    QPointer<QThread> research;
    const auto started = QObject::connect(&card, &ConfirmCardController::search_started, [&](qint64, QObject* w) {
      research = qobject_cast<QThread*>(w);
      static_cast<ManualSearchWorker*>(w)->stop();
    });
    ASSERT_TRUE(card._on_confirm_choice(-5, company + QStringLiteral("有限公司")));
    s.current_customer_id = c.on_return;  // the user's click, before the stored card comes back
    ASSERT_TRUE(test::wait_until([&] { return !research.isNull(); }, 10000));
    const qint64 cid = scalar("SELECT MAX(id) FROM customers");
    EXPECT_EQ(ops.opened.contains(cid), c.opens);
    EXPECT_EQ(ops.toasts.size(), c.opens ? 0 : 1);
    QObject::disconnect(started);
    research->wait(10000);
    QCoreApplication::processEvents();
  }
  s.current_customer_id.reset();
}

TEST_F(Confirm, TheDraftIsStoredInOneTransaction) {
  const DraftCreation made = create_customer_from_draft(
      draft("青岛某机械有限公司", "王总：你好\n我通过了你的朋友验证请求"), QStringLiteral("青岛某机械有限公司"),
      QStringLiteral("2026-03-01 10:00"));
  ASSERT_GT(made.id, 0);
  EXPECT_EQ(made.action, QStringLiteral("created"));
  EXPECT_EQ(text("SELECT full_name FROM customers WHERE id=?", {made.id}), QStringLiteral("青岛某机械有限公司"));
  EXPECT_EQ(text("SELECT industry FROM customers WHERE id=?", {made.id}), QStringLiteral("机械"));
  EXPECT_EQ(column("SELECT role FROM messages WHERE customer_id=? ORDER BY id", {made.id}), QStringList{"user"});
  EXPECT_EQ(text("SELECT content FROM messages WHERE customer_id=?", {made.id}),
            QStringLiteral("[IMAGE]data/uploads/a.png[/IMAGE]"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_events WHERE customer_id=? AND event_type='建档'", {made.id}), 1);
}

// Filed from the card, the held run is stored whole: one message names every picture it
// read, with the line typed with them, and the copy of the one it could not read goes; the
// report of the research that follows answers that message.
// A card the user drops leaves every copy of its pictures that no stored row names.
TEST_F(Confirm, AHeldCardIsFiledWholeAndLeavesNoCopyNamedByNothing) {
  for (const char* f : {"a", "b", "c", "bad"}) wf.write(QStringLiteral("data/uploads/%1.png").arg(f), "png");
  // Another customer's stored message names a.png: that copy stays whatever becomes of the card.
  const qint64 other = add_customer({{"name", "李四"}});
  conn()->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
                  {other, QStringLiteral("[IMAGE]data/uploads/a.png[/IMAGE]")});
  conn()->commit();
  const struct {
    const char* what;
    bool filed;
    QStringList discarded;
  } cases[] = {
      {"dropped", false,
       {QStringLiteral("data/uploads/b.png"), QStringLiteral("data/uploads/c.png"), QStringLiteral("data/uploads/bad.png")}},
      {"filed", true, {QStringLiteral("data/uploads/bad.png")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ops.discarded.clear();
    card._draft_build_data[-5] = run_draft();
    QPointer<QThread> research;
    bool searched = false;
    qint64 follows = 0;  // the message the research's report answers
    const auto started = QObject::connect(&card, &ConfirmCardController::search_started, [&](qint64, QObject* w) {
      searched = true;
      follows = w->property("upload_msg_id").toLongLong();
      research = qobject_cast<QThread*>(w);
      static_cast<ManualSearchWorker*>(w)->stop();
    });
    if (c.filed) {
      ASSERT_TRUE(card._on_confirm_choice(-5, QStringLiteral("青岛某机械有限公司")));
      ASSERT_TRUE(test::wait_until([&] { return searched; }, 10000));
      const qint64 cid = scalar("SELECT id FROM customers WHERE full_name = '青岛某机械有限公司'");
      EXPECT_EQ(text("SELECT content FROM messages WHERE customer_id = ? AND role = 'user'", {cid}).toStdString(),
                "[IMAGE]data/uploads/a.png[/IMAGE][IMAGE]data/uploads/b.png[/IMAGE][IMAGE]data/uploads/c.png[/IMAGE]"
                "\n帮我建档");
      EXPECT_EQ(follows, scalar("SELECT id FROM messages WHERE customer_id = ? AND role = 'user'", {cid}));
    } else {
      ops.answer.reset();
      card._on_confirm_skip(-5);
    }
    EXPECT_TRUE(test::wait_until([&] { return !ops.discarded.isEmpty(); }, 10000));
    EXPECT_EQ(ops.discarded.join(' ').toStdString(), c.discarded.join(' ').toStdString());
    QObject::disconnect(started);
    if (research) research->wait(10000);
    QCoreApplication::processEvents();
  }
}

// A card held for its full name and filed by hand keeps what its screenshot showed, as the
// same card filed by the run without the question: phone, position and the other contact
// fields, and the phone among the customer's facts.
TEST_F(Confirm, AHeldCardFiledByHandKeepsWhatTheCardRead) {
  const ojson rec = {{"name", "王总"},          {"company", "青岛某机械"}, {"phone", "13900007777"},
                     {"duty", "采购经理"},      {"wechat", "wx_wang"},     {"email", "wang@example.com"},
                     {"address", "青岛市城阳区"}};
  // The road without the question, for the same record under another company.
  qint64 by_run = 0;
  {
    PipelineWorker run({}, QString(), std::nullopt, false, {}, {});
    CardArchive::NewCard nc;
    nc.name = QStringLiteral("李总");
    nc.company = QStringLiteral("烟台某机械");
    nc.full_name = QStringLiteral("烟台某机械有限公司");
    nc.img_path = QStringLiteral("data/uploads/r.png");
    nc.recognized = {{nc.img_path, rec}};
    nc.now = QStringLiteral("2026-03-01 10:00");
    const auto stored = CardArchive(run)._insert_to_db(nc);
    ASSERT_TRUE(stored);
    by_run = stored->first;
  }
  ojson d = draft("青岛某机械");
  d["recognized"] = ojson::array({ojson::array({"data/uploads/a.png", rec})});
  card._draft_build_data[-5] = d;
  s._confirm_states[-5] = ConfirmState{};
  ops.answer = QStringLiteral("青岛某机械有限公司");  // 我手输全称
  bool searched = false;
  QPointer<QThread> research;
  QObject::connect(&card, &ConfirmCardController::search_started, [&](qint64, QObject* w) {
    searched = true;
    research = qobject_cast<QThread*>(w);
    static_cast<ManualSearchWorker*>(w)->stop();
  });
  ASSERT_TRUE(card._on_confirm_manual(-5));
  ASSERT_TRUE(test::wait_until([&] { return searched; }, 10000));
  const qint64 by_hand = scalar("SELECT id FROM customers WHERE full_name = '青岛某机械有限公司'");
  ASSERT_GT(by_hand, 0);
  EXPECT_EQ(text("SELECT phone FROM customers WHERE id = ?", {by_hand}), QStringLiteral("13900007777"));
  EXPECT_TRUE(text("SELECT note FROM customers WHERE id = ?", {by_hand}).contains(QStringLiteral("职务：采购经理")));
  for (const char* column : {"phone", "note", "status", "product_line", "chat_digest"}) {
    const QString sql = QStringLiteral("SELECT COALESCE(%1, '') FROM customers WHERE id = ?").arg(QString::fromUtf8(column));
    EXPECT_EQ(text(sql, {by_hand}).toStdString(), text(sql, {by_run}).toStdString()) << column;
  }
  EXPECT_EQ(text("SELECT value FROM customer_facts WHERE customer_id = ? AND key = 'phone'", {by_hand}),
            QStringLiteral("13900007777"));
  if (research) research->wait(10000);
  QCoreApplication::processEvents();
}

TEST_F(Confirm, AFailedWriteLeavesNothing) {
  conn()->execute(QStringLiteral("DROP TABLE messages"));
  conn()->commit();
  EXPECT_THROW(create_customer_from_draft(draft("青岛某机械有限公司"), QStringLiteral("青岛某机械有限公司"),
                                          QStringLiteral("2026-03-01 10:00")),
               std::exception);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM customers"), 0);
}

}  // namespace
}  // namespace vm
