// Deleting a message with what followed it and the files it named (only inside the
// uploads folder), what a deleted or edited line said of the customer, opening a
// thumbnail's picture, and the morning report's to-do click.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "chat/image_view.h"
#include "chat/message_actions_fixture.h"
#include "chat/message_delete.h"
#include "chat/message_edit.h"
#include "chat/quote_capture.h"
#include "chat/send_fakes.h"
#include "chat/todo_click.h"
#include "db/write_lock.h"
#include "records/message_quotes.h"
#include "support/fake_ai_vendors.h"
#include "support/lists.h"
#include "support/log_capture.h"

namespace vm {
namespace {

QString png(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  img.save(path, "PNG");
  return path;
}

QString file_link(const QString& abs_path) {
  return QStringLiteral("<a href=\"file:///") + QString::fromUtf8(QUrl::toPercentEncoding(abs_path.mid(1), "/")) +
         QStringLiteral("\" style=\"color:#2563EB;\">📄 文件</a>");
}

QString marker(const QString& p) { return QStringLiteral("[IMAGE]") + p + QStringLiteral("[/IMAGE]"); }

TEST(AttachmentPaths, MarkersOnOneLineThenFileLinks) {
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"纯文字", {}},
      {"[IMAGE] data/uploads/a.png [/IMAGE]", {" data/uploads/a.png "}},
      {"[IMAGE]data/uploads/a\n.png[/IMAGE]", {}},
      {"[IMAGE][/IMAGE][IMAGE]b.png[/IMAGE]", {"", "b.png"}},
      {"<a href=\"file:///home/u/x%20y.pdf\" style=\"\">x</a>[IMAGE]c.png[/IMAGE]", {"c.png", "/home/u/x y.pdf"}},
      {"<a href=\"file:///home/u/tail.pdf", {"/home/u/tail.pdf"}},
      {"<a href=\"file:///", {}},
      {"file:///home/u/no-link.pdf\"", {}},  // no link in the content
  };
  for (const auto& [content, want] : cases) EXPECT_EQ(attachment_paths(content), want) << content.toStdString();
}

class Delete : public test::MessageActionsTest {
 protected:
  // The files of a deletion go after its rows, off the GUI thread.
  void settle() { ASSERT_TRUE(del.wait_for_files(15000)); }
  MessageDelete del{s, ops, stream};
};

TEST_F(Delete, TheMessageAndWhatFollowedGoWithTheirFilesInsideUploadsOnly) {
  const QString a = png("data/uploads/a.png");
  const QString spaced = png("data/uploads/x y.png");
  const QString kept_by_other = png("data/uploads/b.png");
  const QString secret = png("secret.png");                         // reached by ../
  const QString outside = png(wf.root() + "/elsewhere/outside.png");  // an absolute path elsewhere
  ASSERT_TRUE(QFile::link(outside, "data/uploads/link.png"));       // a link pointing out
  const QString abs_a = QFileInfo(a).absoluteFilePath();

  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 other = add_customer({{"name", "李总"}});
  const qint64 above = add_message(cid, "user", "上面的" + marker(kept_by_other));
  const qint64 chosen = add_message(cid, "user", marker(a) + marker("data/uploads/../secret.png"));
  const qint64 theirs = add_message(other, "user", marker(kept_by_other) + marker(a));
  add_message(cid, "assistant", file_link(QFileInfo(spaced).absoluteFilePath()));
  add_message(cid, "user", marker(abs_a) + marker(outside) + marker("data/uploads/link.png") +
                               file_link(outside) + marker("data/uploads/gone.png") + marker("data/uploads/x y.png"));
  open(cid);
  ops.during_dialog = [&] { open(other); };
  test::LogCapture log;

  del._on_delete_user_message(chosen);
  settle();
  EXPECT_EQ(ops.questions,
            QStringList{QStringLiteral("确认删除|确定删除这条消息及其下方的 2 条消息吗？\n"
                                       "其中 2 条不是 AI 回复（截图、聊天记录、已发送的话术等），也会一起删除。\n"
                                       "（包含相关的图片附件也会被彻底清除）")});
  EXPECT_EQ(ids_of(cid), QStringList{id(above)});
  EXPECT_EQ(ids_of(other), QStringList{id(theirs)});
  EXPECT_TRUE(QFile::exists(a)) << "the other customer's message still shows it";
  EXPECT_FALSE(QFile::exists(spaced)) << "%20 decoded";
  for (const QString& stays : {kept_by_other, secret, outside}) EXPECT_TRUE(QFile::exists(stays)) << stays.toStdString();
  EXPECT_TRUE(QFileInfo("data/uploads/link.png").isSymLink());
  EXPECT_EQ(log.count(QStringLiteral("[物理清理] 随消息删除了 1 张本地截图。")), 1) << "one file named twice counts once";
  EXPECT_EQ(log.count(QStringLiteral("[清理单条消息图片失败] ")), 0);
  EXPECT_EQ(ops.selects, QList<qint64>{cid});
}

// A picture of the deleted messages goes only when nothing that stays names it: a
// message above it of the same customer, a message of another customer (in any spelling
// of its path the program reads), or a customer's card image.
TEST_F(Delete, APictureGoesOnlyWhenNothingThatStaysNamesIt) {
  using Name = std::function<void(qint64 cid, qint64 other, const QString& pic)>;
  const auto message = [this](bool own, std::function<QString(const QString&)> content) -> Name {
    return [this, own, content](qint64 cid, qint64 other, const QString& pic) {
      add_message(own ? cid : other, "user", content(pic));
    };
  };
  const auto card = [this](bool own) -> Name {
    return [this, own](qint64 cid, qint64 other, const QString& pic) {
      conn()->execute(QStringLiteral("UPDATE customers SET image_path = ? WHERE id = ?"), {pic, own ? cid : other});
      conn()->commit();
    };
  };
  const auto abs = [](const QString& p) { return QFileInfo(p).absoluteFilePath(); };
  const struct {
    const char* what;
    Name name_it;  // before the chosen message is written
    bool stays;
  } cases[] = {
      {"named by nothing else", [](qint64, qint64, const QString&) {}, false},
      {"a message above, same customer", message(true, marker), true},
      {"another customer's screenshot", message(false, marker), true},
      {"another customer's, written absolute", message(false, [&](const QString& p) { return marker(abs(p)); }), true},
      {"another customer's, with backslashes",
       message(false, [](const QString& p) { return marker(QString(p).replace('/', '\\')); }), true},
      {"another customer's file link", message(false, [&](const QString& p) { return file_link(abs(p)); }), true},
      {"another customer's card image", card(false), true},
      {"the customer's own card image", card(true), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 cid = add_customer({{"name", "王总"}});
    const qint64 other = add_customer({{"name", "李总"}});
    const QString pic = png(QStringLiteral("data/uploads/pic_%1.png").arg(n++));
    c.name_it(cid, other, pic);
    const qint64 chosen = add_message(cid, "user", marker(pic) + "\n看这张");
    add_message(cid, "assistant", "回复");
    open(cid);
    del._on_delete_user_message(chosen);
    settle();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id = ? AND id >= ?", {cid, chosen}), 0);
    EXPECT_EQ(QFile::exists(pic), c.stays);
  }
}

// The question names what goes: the AI's answers alone as before, anything else with
// how many; and only what it counted goes, not a message that arrived while it was open.
TEST_F(Delete, TheQuestionSaysWhatGoesAndOnlyThatGoes) {
  const QString plain = QStringLiteral("确认删除|确定删除这条消息及其下方的 AI 回复吗？\n（包含相关的图片附件也会被彻底清除）");
  const auto others = [](int below, int not_ai) {
    return QStringLiteral("确认删除|确定删除这条消息及其下方的 %1 条消息吗？\n"
                          "其中 %2 条不是 AI 回复（截图、聊天记录、已发送的话术等），也会一起删除。\n"
                          "（包含相关的图片附件也会被彻底清除）")
        .arg(below)
        .arg(not_ai);
  };
  struct Later {
    const char* role;
    const char* content;
    bool ai;  // stored as the program's answer, with its thinking time
  };
  const struct {
    const char* what;
    std::vector<Later> below;
    QString box;
  } cases[] = {
      {"the last message", {}, plain},
      {"AI answers only", {{"assistant", "报告", true}, {"assistant", "回复", true}}, plain},
      {"a screenshot, its transcript and a sent line",
       {{"assistant", "报告", true}, {"user", "[IMAGE]data/uploads/c.png[/IMAGE]", false},
        {"assistant", "【客户】主通道展位，下周三前报价", false}, {"assistant", "王总，报价单发您了", false}},
       others(4, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 cid = add_customer({{"name", "王总"}});
    const qint64 chosen = add_message(cid, "user", "我的话");
    for (const Later& l : c.below) {
      conn()->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, thinking_time) VALUES (?, ?, ?, ?)"),
                      {cid, QString::fromUtf8(l.role), QString::fromUtf8(l.content), l.ai ? QVariant(2.5) : QVariant()});
      conn()->commit();
    }
    open(cid);
    qint64 late = 0;
    ops.questions.clear();
    ops.during_dialog = [&] { late = add_message(cid, "assistant", "问的时候才到的聊天记录"); };
    del._on_delete_user_message(chosen);
    EXPECT_EQ(ops.questions, QStringList{c.box});
    EXPECT_EQ(ids_of(cid), QStringList{id(late)}) << "what arrived after the question stays";
  }
  ops.during_dialog = nullptr;
}

TEST_F(Delete, NoOrAFailedTransactionRemovesNothing) {
  const QString a = png("data/uploads/a.png");
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 m = add_message(cid, "user", marker(a));
  open(cid);
  ops.answer_yes = false;
  del._on_delete_user_message(m);
  EXPECT_EQ(ids_of(cid), QStringList{id(m)});
  EXPECT_TRUE(ops.selects.isEmpty());

  ops.answer_yes = true;
  conn()->execute(QStringLiteral("CREATE TRIGGER no_delete BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, '磁盘只读'); END"));
  conn()->commit();
  test::LogCapture log;
  del._on_delete_user_message(m);
  EXPECT_EQ(ids_of(cid), QStringList{id(m)});
  EXPECT_TRUE(QFile::exists(a)) << "the row stays, so does its file";
  EXPECT_EQ(log.count(QStringLiteral("[删除消息落库失败] ")), 1);
  EXPECT_EQ(log.count(QStringLiteral("[物理清理]")), 0);
  EXPECT_EQ(ops.selects, QList<qint64>{cid}) << "redrawn all the same";

  // A message of another customer, or none at all: nothing goes.
  const qint64 other = add_customer({{"name", "李总"}});
  const qint64 theirs = add_message(other, "user", "别人的");
  EXPECT_TRUE(_delete_messages_and_collect_files(cid, theirs).isEmpty());
  EXPECT_TRUE(_delete_messages_and_collect_files(cid, 999999).isEmpty());
  EXPECT_EQ(ids_of(other), QStringList{id(theirs)});
}

// ---- a line deleted while its answer is written ----

std::string piece(const char* field, const std::string& text) {
  return ojson{{"choices", ojson::array({{{"delta", {{field, text}}}}})}}.dump();
}

class DeleteDuringAnswer : public Delete {
 protected:
  void SetUp() override {
    Delete::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-delete-key-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    test::ScriptedReply reply =
        test::sse_reply({piece("content", "王总，主通道展位周五前给您报价"), test::sse_finish(), "[DONE]"});
    reply.hang = true;
    ds.set_default("/chat/completions", reply);
    QObject::connect(&stream, &AnswerStream::completion_done, [this](qint64, qint64 m) { ended << m; });
  }
  void TearDown() override {
    ds.release();
    Delete::TearDown();
    ds.stop();
  }
  test::FakeVendor ds;
  QList<qint64> ended;  // each answer's end: the message it stored, 0 for none
};

// The box promises the AI reply below goes with the line: an answer still being written
// for what goes, a regeneration of an answer below it, and an answer that came while
// the box was up all go, and nothing of them is stored or told afterwards, whichever of
// the delete and the answer's end is handled first.
TEST_F(DeleteDuringAnswer, TheAnswerOfADeletedLineLeavesNothing) {
  enum class Ends {
    after_the_delete,
    stored_behind_the_box,
    // handled while the box is up, its store kept waiting (for the write lock) past the delete
    taken_behind_the_box,
    // the vendor failed while the box was up, the failure handled after the delete
    failed_behind_the_box,
  };
  const struct {
    const char* what;
    bool regenerate;  // a 🔄 of the answer below the line, else a new answer
    Ends ends;
  } cases[] = {
      {"its reply being written", false, Ends::after_the_delete},
      {"its reply stored while the box was up", false, Ends::stored_behind_the_box},
      {"its reply taken while the box was up, stored after the delete", false, Ends::taken_behind_the_box},
      {"a regeneration below it", true, Ends::after_the_delete},
      {"a regeneration stored while the box was up", true, Ends::stored_behind_the_box},
      {"a regeneration taken while the box was up, stored after the delete", true, Ends::taken_behind_the_box},
      {"its reply failing while the box was up", false, Ends::failed_behind_the_box},
      {"a regeneration failing while the box was up", true, Ends::failed_behind_the_box},
  };
  test::ScriptedReply failing = test::json_reply(500, R"({"error":"boom"})");
  failing.hang = true;
  int asked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ds.hold();  // this case's answer comes only when the case lets it
    const qint64 cid = add_customer({{"name", "王总"}});
    const qint64 above = add_message(cid, "user", "上一句");
    const qint64 line = add_message(cid, "user", "帮我写报价");
    open(cid);
    if (c.ends == Ends::failed_behind_the_box) ds.push("/chat/completions", failing);
    if (c.regenerate) {
      const qint64 old = add_message(cid, "assistant", "旧回复", {"证据", "来源", QVariant()});
      regen._regenerate_from(old);
    } else {
      regen._start_new_ai_request(cid);
    }
    ++asked;
    ASSERT_TRUE(test::wait_for([&] { return ds.count("/chat/completions") == asked; }));
    // A failure ends no completion.
    const int ends = int(ended.size()) + (c.ends == Ends::failed_behind_the_box ? 0 : 1);
    ops.toasts.clear();
    ops.warnings.clear();
    std::optional<WriteGuard> store_waits;
    ops.during_dialog = [&] {
      switch (c.ends) {
        case Ends::after_the_delete:
          break;
        case Ends::stored_behind_the_box:
          ds.release();
          ASSERT_TRUE(test::wait_for([&] { return int(ended.size()) == ends; }));
          break;
        case Ends::taken_behind_the_box:
          store_waits.emplace();
          ds.release();
          ASSERT_TRUE(test::wait_for([&] { return !s._streaming.count(cid); }));
          break;
        case Ends::failed_behind_the_box: {
          // The writer's failure is sent, and waits for the event loop.
          const QPointer<QThread> writer = qobject_cast<QThread*>(s._streaming[cid].writer.data());
          ASSERT_TRUE(writer);
          ds.release();
          ASSERT_TRUE(writer->wait(QDeadlineTimer(15000)));
          break;
        }
      }
    };
    test::LogCapture log;

    del._on_delete_user_message(line);
    store_waits.reset();
    settle();
    ds.release();
    ASSERT_TRUE(test::wait_for([&] { return int(ended.size()) == ends; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ids_of(cid), QStringList{id(above)}) << "no answer stays under no question";
    EXPECT_FALSE(s._streaming.count(cid));
    EXPECT_FALSE(a._regen_pending);
    EXPECT_TRUE(ops.toasts.isEmpty()) << ops.toasts.join('|').toStdString();
    EXPECT_TRUE(ops.warnings.isEmpty()) << ops.warnings.join('|').toStdString();
  }
  ops.during_dialog = nullptr;
}

// ---- what a deleted line said of the customer ----

const std::string QUOTE_CHECK = "请判断里面有没有【客户本人的表态】";

// The customer's words a line carried went into his record at send (an entry of the chat
// digest, a 「客户表态」 event): deleting the line takes back what came of it alone.
class DeleteQuotes : public Delete {
 protected:
  void SetUp() override {
    Delete::SetUp();
    ds.start();
    for (const char* key : {"deepseek_api_key", "zhipu_api_key"}) CONFIG.set(key, "sk-quote-key-000011112222");
    for (const char* base : {"deepseek_api_base", "zhipu_api_base"}) CONFIG.set(base, ds.base_url().toStdString());
    ds.set_default_for("", QUOTE_CHECK, test::chat_reply("展位太偏了"));
    QObject::connect(&quotes, &QuoteCapture::capture_done, [this](qint64, const QString&) { ++captured; });
    cid = add_customer({{"name", "王建国"}});
    open(cid);
  }
  void TearDown() override {
    ds.release();
    quotes.shut_down(10000);
    Delete::TearDown();
    ds.stop();
  }
  // A line sent on his page, with the capture step the send runs for it; `wait` for the
  // capture to end.
  qint64 send(const QString& line, bool wait = true) {
    const qint64 id = add_message(cid, "user", line);
    const int before = captured;
    quotes.capture(cid, line, id);
    if (wait) {
      EXPECT_TRUE(test::wait_for([&] { return captured == before + 1; }));
    }
    return id;
  }
  QString digest() { return text("SELECT COALESCE(chat_digest, '') FROM customers WHERE id = ?", {cid}); }
  QStringList events() {
    return column("SELECT content FROM customer_events WHERE customer_id = ? AND event_type = '客户表态' ORDER BY id", {cid});
  }

  test::FakeVendor ds;
  test::SendCalls calls;
  QuoteCapture quotes{ops, calls};
  int captured = 0;
  qint64 cid = 0;
};

TEST_F(DeleteQuotes, ADeletedLineTakesBackWhatCameOfItAlone) {
  const QString seen = QStringLiteral("客户原话（截图）：报价单发我");
  const QString wed = QStringLiteral("客户原话（销售转述）：下周三来看展位");
  const QString seen_event = QStringLiteral("截图：报价单发我");
  const QString wed_event = QStringLiteral("销售转述：下周三来看展位");
  const QString box_names = QStringLiteral("\n从中记下的 1 条客户原话（档案摘要和时间线里的「客户表态」）也会一起删除。\n");
  const struct {
    const char* what;
    QStringList above;  // lines sent before it, which stay
    QString deleted;
    const char* ai_answer;
    QString digest_before, digest_after;
    QStringList events_after;
    bool named;  // the box says a statement goes
  } cases[] = {
      {"the rule's quote", {}, "客户说下周三来看展位", "NO", seen + "；" + wed, seen, {seen_event}, true},
      {"the AI check's quote", {}, "王总嫌我们的展位位置不好", "展位太偏了", seen + "；客户原话（销售转述）：展位太偏了", seen,
       {seen_event}, true},
      {"the same words from a line that stays", {"客户说下周三来看展位"}, "客户说下周三来看展位", "NO",
       seen + "；" + wed + "；" + wed, seen + "；" + wed, {seen_event, wed_event}, true},
      {"a line that said nothing of him", {"客户说下周三来看展位"}, "好的我安排一下", "NO", seen + "；" + wed,
       seen + "；" + wed, {seen_event, wed_event}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    conn()->execute("UPDATE customers SET chat_digest = '' WHERE id = ?", {cid});
    conn()->execute("DELETE FROM customer_events");
    conn()->execute("DELETE FROM messages");
    conn()->commit();
    ds.set_default_for("", QUOTE_CHECK, test::chat_reply(k.ai_answer));
    ASSERT_TRUE(store_customer_quote(cid, "报价单发我"));  // a screenshot's, tied to no line
    for (const QString& line : k.above) send(line);
    const qint64 line = send(k.deleted);
    ASSERT_EQ(digest(), k.digest_before);
    ops.questions.clear();
    ops.recalcs.clear();
    ops.synced.clear();

    del._on_delete_user_message(line);
    settle();
    EXPECT_EQ(digest(), k.digest_after);
    EXPECT_EQ(events(), k.events_after);
    ASSERT_EQ(ops.questions.size(), 1);
    EXPECT_EQ(ops.questions[0].contains(box_names), k.named) << ops.questions[0].toStdString();
    // His temperature and snapshot were drawn from what went.
    const std::vector<qint64> drawn = k.named ? std::vector<qint64>{cid} : std::vector<qint64>{};
    EXPECT_EQ(test::as_vector(ops.recalcs), drawn);
    EXPECT_EQ(test::as_vector(ops.synced), drawn);
  }

  // A cut below an earlier line takes back what every line that goes left, and says so.
  conn()->execute("UPDATE customers SET chat_digest = '' WHERE id = ?", {cid});
  conn()->execute("DELETE FROM customer_events");
  conn()->execute("DELETE FROM messages");
  conn()->commit();
  const qint64 first = send("客户说下周三来看展位");
  send("客户说：要先看样品");
  ops.questions.clear();
  del._on_delete_user_message(first);
  settle();
  EXPECT_EQ(digest(), QString());
  EXPECT_TRUE(events().isEmpty());
  ASSERT_EQ(ops.questions.size(), 1);
  EXPECT_TRUE(ops.questions[0].contains("从中记下的 2 条客户原话")) << ops.questions[0].toStdString();
}

// The check that asks the AI takes a while: a line deleted before it answers leaves
// nothing of its answer; one whose answer lands while the box is up takes it along.
TEST_F(DeleteQuotes, AQuoteCheckThatEndsAfterTheLineWasDeletedStoresNothing) {
  test::ScriptedReply slow = test::chat_reply("展位太偏了");
  slow.hang = true;
  ds.set_default_for("", QUOTE_CHECK, slow);
  const struct {
    const char* what;
    bool lands_behind_the_box;
  } cases[] = {{"answered after the deletion", false}, {"answered while the box was up", true}};
  int asked = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const int before = captured;
    const qint64 line = send("王总嫌我们的展位位置不好", false);
    ASSERT_TRUE(test::wait_for([&] { return ds.count_for("", QUOTE_CHECK) == asked + 1; }));
    ++asked;
    ops.questions.clear();
    ops.during_dialog = nullptr;
    if (k.lands_behind_the_box)
      ops.during_dialog = [&] {
        ds.release();
        ASSERT_TRUE(test::wait_for([&] { return captured == before + 1; }));
        EXPECT_EQ(digest(), "客户原话（销售转述）：展位太偏了");
      };
    test::LogCapture log;

    del._on_delete_user_message(line);
    settle();
    ds.release();
    ASSERT_TRUE(test::wait_for([&] { return captured == before + 1; }));
    EXPECT_EQ(digest(), QString());
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(ids_of(cid).isEmpty());
    EXPECT_EQ(log.count("[客户表态] 原消息已删除，不再记录"), k.lands_behind_the_box ? 0 : 1);
  }
  ops.during_dialog = nullptr;
}

TEST(DigestWithoutEntry, TheNewestWholeEntryGoesWithOneSeparator) {
  const std::vector<std::tuple<QString, QString, QString>> rows = {
      {"甲", "甲", ""},
      {"甲；乙", "甲", "乙"},
      {"甲；乙", "乙", "甲"},
      {"甲；乙；甲", "甲", "甲；乙"},
      {"乙甲；丙", "甲", "乙甲；丙"},        // a part of another entry is none of it
      {"甲；乙；丙", "甲；乙", "丙"},        // an entry that holds the separator
      {"尾巴；乙", "只剩尾巴", "尾巴；乙"},  // cut off by the digest's limit
      {"", "甲", ""},
      {"甲", "", "甲"},
  };
  for (const auto& [digest, entry, want] : rows)
    EXPECT_EQ(digest_without_entry(digest, entry), want) << digest.toStdString() << " - " << entry.toStdString();
}

// ---- what an edited line said of the customer ----

// An edit replaces the line's text and removes the lines below it: what the old text and
// those lines left in his record goes as a deletion's does, and the new text is read for
// his words as a sent line is.
class EditQuotes : public DeleteQuotes {
 protected:
  void SetUp() override {
    DeleteQuotes::SetUp();
    ds.set_default_for("", QUOTE_CHECK, test::chat_reply("NO"));
  }
  // Clears his record of what an earlier case left.
  void clear() {
    conn()->execute("UPDATE customers SET chat_digest = '' WHERE id = ?", {cid});
    conn()->execute("DELETE FROM customer_events");
    conn()->execute("DELETE FROM messages");
    conn()->commit();
  }
  // Edits `line` to `to`, then waits for the capture of the new text and the end of the
  // answer the edit asks for.
  void edit_to(qint64 line, const QString& to) {
    const int before = captured;
    acts.edited = to;
    edit._on_edit_user_message(line);
    EXPECT_TRUE(test::wait_for([&] { return captured == before + 1 && s._streaming.empty(); }));
  }
  MessageEdit edit{s, ops, acts, regen, quotes};
};

TEST_F(EditQuotes, AnEditTakesBackWhatTheOldTextAndTheLinesItRemovesLeftAndReadsTheNewText) {
  const QString seen = QStringLiteral("客户原话（截图）：报价单发我");
  const QString wed = QStringLiteral("客户原话（销售转述）：下周三来看展位");
  const QString thu = QStringLiteral("客户原话（销售转述）：下周四来看展位");
  const QString seen_event = QStringLiteral("截图：报价单发我");
  const QString wed_event = QStringLiteral("销售转述：下周三来看展位");
  const QString thu_event = QStringLiteral("销售转述：下周四来看展位");
  const struct {
    const char* what;
    QStringList above;  // lines sent before it, which stay
    QString line;
    const char* ai_answer;  // the check of the line's old text, when the rule finds nothing
    QStringList below;      // lines sent after it, which the edit removes
    QString edited;
    QString digest_after;
    QStringList events_after;
    int named;  // the box's count of statements that go (-1: no box)
  } cases[] = {
      {"the rule's quote, edited to words of nobody", {}, "客户说下周三来看展位", nullptr, {}, "好的我安排一下", seen,
       {seen_event}, -1},
      {"the rule's quote, edited to other words of his", {}, "客户说下周三来看展位", nullptr, {}, "客户说下周四来看展位",
       seen + "；" + thu, {seen_event, thu_event}, -1},
      {"the AI check's quote", {}, "王总嫌我们的展位位置不好", "展位太偏了", {}, "好的我安排一下", seen, {seen_event}, -1},
      {"the same words from a line that stays", {"客户说下周三来看展位"}, "客户说下周三来看展位", nullptr, {}, "好的我安排一下",
       seen + "；" + wed, {seen_event, wed_event}, -1},
      {"lines below that go", {}, "客户说下周三来看展位", nullptr, {"客户说：要先看样品"}, "好的我安排一下", seen,
       {seen_event}, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    clear();
    ASSERT_TRUE(store_customer_quote(cid, "报价单发我"));  // a screenshot's, tied to no line
    for (const QString& line : k.above) send(line);
    if (k.ai_answer) ds.push_for("", QUOTE_CHECK, test::chat_reply(k.ai_answer));
    const qint64 line = send(k.line);
    for (const QString& below : k.below) send(below);
    ops.questions.clear();
    ops.recalcs.clear();
    ops.synced.clear();

    edit_to(line, k.edited);
    EXPECT_EQ(text("SELECT content FROM messages WHERE id = ?", {line}), k.edited);
    EXPECT_EQ(digest(), k.digest_after);
    EXPECT_EQ(events(), k.events_after);
    if (k.named < 0) {
      EXPECT_TRUE(ops.questions.isEmpty()) << ops.questions.join("\n").toStdString();
    } else {
      ASSERT_EQ(ops.questions.size(), 1);
      EXPECT_TRUE(ops.questions[0].contains(QStringLiteral("记下的 %1 条客户原话（档案摘要和时间线里的「客户表态」）也会一起删除")
                                                .arg(k.named)))
          << ops.questions[0].toStdString();
    }
    // His temperature and snapshot were drawn from what went (and the snapshot again for
    // what the new text said).
    EXPECT_EQ(ops.recalcs, QList<qint64>{cid});
    EXPECT_TRUE(ops.synced.contains(cid));
  }

  // What the new text said is the line's own now: deleting the line takes it back.
  clear();
  const qint64 line = send("客户说下周三来看展位");
  edit_to(line, "客户说下周四来看展位");
  ASSERT_EQ(digest(), thu);
  del._on_delete_user_message(line);
  settle();
  EXPECT_EQ(digest(), QString());
  EXPECT_TRUE(events().isEmpty());
}

// The AI check of the old text takes a while: one that ends after the edit finds its line
// changed and stores nothing; the new text's own capture follows it.
TEST_F(EditQuotes, ACheckOfTheOldTextThatEndsAfterTheEditStoresNothing) {
  test::ScriptedReply slow = test::chat_reply("展位太偏了");
  slow.hang = true;
  ds.push_for("", QUOTE_CHECK, slow);
  const int before = captured;
  const qint64 line = send("王总嫌我们的展位位置不好", false);
  ASSERT_TRUE(test::wait_for([&] { return ds.count_for("", QUOTE_CHECK) == 1; }));
  test::LogCapture log;
  acts.edited = QStringLiteral("客户说下周四来看展位");
  edit._on_edit_user_message(line);
  ds.release();
  ASSERT_TRUE(test::wait_for([&] { return captured == before + 2 && s._streaming.empty(); }));
  EXPECT_EQ(digest(), QStringLiteral("客户原话（销售转述）：下周四来看展位"));
  EXPECT_EQ(events(), QStringList{QStringLiteral("销售转述：下周四来看展位")});
  EXPECT_EQ(log.count("[客户表态] 原消息已修改，不再记录"), 1);
}

// One that lands while the edit's box is up is taken back with what the box named.
TEST_F(EditQuotes, ACheckOfTheOldTextThatLandsBehindTheBoxGoesWithTheEdit) {
  test::ScriptedReply slow = test::chat_reply("展位太偏了");
  slow.hang = true;
  ds.push_for("", QUOTE_CHECK, slow);
  const int before = captured;
  const qint64 line = send("王总嫌我们的展位位置不好", false);
  ASSERT_TRUE(test::wait_for([&] { return ds.count_for("", QUOTE_CHECK) == 1; }));
  send("报价单下午发过去了", false);  // a line below: the edit asks first
  ops.during_dialog = [&] {
    ds.release();
    ASSERT_TRUE(test::wait_for([&] { return captured == before + 2; }));
    EXPECT_EQ(digest(), "客户原话（销售转述）：展位太偏了");
  };
  acts.edited = QStringLiteral("好的我安排一下");
  edit._on_edit_user_message(line);
  ops.during_dialog = nullptr;
  ASSERT_TRUE(test::wait_for([&] { return captured == before + 3 && s._streaming.empty(); }));
  EXPECT_EQ(ops.questions.size(), 1);
  EXPECT_EQ(digest(), QString());
  EXPECT_TRUE(events().isEmpty());
  EXPECT_EQ(ids_of(cid), QStringList{id(line)});
}

// ---- image viewing ----

class Images : public test::MessageActionsTest {
 protected:
  ImageView view{ops, acts};
};

TEST_F(Images, AThumbnailOpensItsOwnRegularFileInsideTheWorkingFolder) {
  QStringList five;
  for (int i = 0; i < 5; ++i) five << png(QStringLiteral("data/uploads/p%1.png").arg(i));
  const QString outside = png(wf.root() + "/elsewhere/o.png");
  QDir().mkpath("data/uploads/folder.png");
  const qint64 cid = add_customer({{"name", "王总"}});
  QString many;
  for (const QString& p : five) many += marker(p);
  const qint64 m5 = add_message(cid, "user", "[IMAGE][/IMAGE]" + many);
  const qint64 spaced = add_message(cid, "user", "[IMAGE]\n " + five[0] + " \n[/IMAGE]");
  const qint64 odd = add_message(cid, "user", marker(outside) + marker("data/uploads/folder.png") +
                                                  marker("data/uploads/gone.png"));
  const QString warn = QStringLiteral("提示|图片文件已丢失或格式错误");
  struct Case {
    QString payload;
    QStringList previews;
    int warnings;
  };
  const std::vector<Case> cases = {
      {id(m5) + "|0", {five[0]}, 0},
      {id(m5) + "| 4 ", {five[4]}, 0},  // past the three tiles
      {id(m5) + "|5", {}, 1},
      {id(m5) + "|-1", {}, 1},
      {id(spaced) + "|0", {five[0]}, 0},
      {id(odd) + "|0", {}, 1},
      {id(odd) + "|1", {}, 1},
      {id(odd) + "|2", {}, 1},
      {id(m5), {}, 0},
      {id(m5) + "|0|1", {}, 0},
      {"x|0", {}, 0},
      {"", {}, 0},
      {"999999|0", {}, 0},
  };
  for (const Case& c : cases) {
    acts.previews.clear();
    ops.warnings.clear();
    view._action_view_image_index(c.payload);
    EXPECT_EQ(acts.previews, c.previews) << c.payload.toStdString();
    EXPECT_EQ(ops.warnings.size(), c.warnings) << c.payload.toStdString();
    for (const QString& w : ops.warnings) EXPECT_EQ(w, warn);
  }

  // The action no page sends: the first marker on one line, untrimmed.
  const qint64 first_real = add_message(cid, "user", marker(five[1]) + marker(five[2]));
  const std::vector<std::pair<QString, QStringList>> by_id = {
      {id(first_real), {five[1]}}, {id(m5), {}}, {id(spaced), {}}, {"999999", {}}};
  for (const auto& [payload, previews] : by_id) {
    acts.previews.clear();
    ops.warnings.clear();
    view._action_view_image(payload);
    EXPECT_EQ(acts.previews, previews) << payload.toStdString();
    EXPECT_EQ(ops.warnings.size(), previews.isEmpty() ? 1 : 0) << payload.toStdString();
  }
  ops.warnings.clear();
  view._action_view_image("abc");
  EXPECT_TRUE(ops.warnings.isEmpty());
}

// ---- the to-do click ----

TEST_F(Images, AToDoClickOpensTheCustomerAndSelectsItsRow) {
  QTreeWidget tree;
  auto* group = new QTreeWidgetItem(&tree, QStringList{"机械"});
  auto* deep = new QTreeWidgetItem(group, QStringList{"子组"});
  auto* grandchild = new QTreeWidgetItem(deep, QStringList{"深处"});
  grandchild->setData(0, Qt::UserRole, 77);
  auto* row = new QTreeWidgetItem(group, QStringList{"王总"});
  row->setData(0, Qt::UserRole, 12);
  acts.tree = &tree;
  test::LogCapture log;

  // A placeholder lead card carries 0, which no customer has.
  _handle_todo_click("0", ops, acts);
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("请点击左侧 '+新建客户' 粘贴该线索进行建档")});
  EXPECT_EQ(acts.tab, QStringLiteral("all"));
  EXPECT_TRUE(ops.selects.isEmpty());

  _handle_todo_click("abc", ops, acts);
  EXPECT_EQ(log.count(QStringLiteral("[晨报点击异常] ")), 1);
  EXPECT_TRUE(ops.selects.isEmpty());

  _handle_todo_click(" 12 ", ops, acts);
  EXPECT_EQ(acts.tab, QStringLiteral("todo"));
  EXPECT_EQ(ops.selects, QList<qint64>{12});
  EXPECT_EQ(tree.currentItem(), row);
  EXPECT_TRUE(group->isExpanded());

  _handle_todo_click("77", ops, acts);  // deeper than the walk goes
  EXPECT_EQ(ops.selects, QList<qint64>({12, 77}));
  EXPECT_EQ(tree.currentItem(), row);

  _handle_todo_click("999", ops, acts);  // a real customer 999 opens like any other
  EXPECT_EQ(ops.selects, QList<qint64>({12, 77, 999}));
  EXPECT_EQ(ops.toasts.size(), 1);
}

}  // namespace
}  // namespace vm
