// The style sample and rule store: fingerprints, the similarity rule, the gate of a
// learned rule and the batches of the learning run.
#include <gtest/gtest.h>

#include "chat/chat_print.h"
#include "chat/style_store.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// n consecutive code points starting at from. Runs whose ranges don't overlap share no character,
// which lets the similarity cases set the number of matching characters exactly.
QString run(char32_t from, int n) {
  QString s;
  for (int i = 0; i < n; ++i) {
    const char32_t c = from + char32_t(i);
    s += QString::fromUcs4(&c, 1);
  }
  return s;
}

TEST(StyleText, Fingerprints) {
  // What the fingerprint drops and keeps: brackets, quotes, commas, stops, hyphens and blanks go,
  // and letters become lower case, full-width ones staying full-width. Marks such as ； 《》 · / ~
  // remain. Text made of dropped marks alone ends up empty, which the similarity rule treats as
  // matching nothing.
  const std::vector<std::pair<QString, QString>> cases = {
      {"【表达】多用短句，少用“您好”！", "表达多用短句少用您好"},
      {"避坑：不要承诺价格。", "避坑不要承诺价格"},
      {"Use short sentences - no emoji.", "useshortsentencesnoemoji"},
      {"……！！", ""},
      {"ＡＢＣ　（全角）「引号」‘单’", "ａｂｃ全角引号单"},
      {"保留；《书名》·斜杠/波浪~", "保留；《书名》·斜杠/波浪~"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_normalize_style_text(in), out) << in.toStdString();
}

TEST(StyleText, Similarity) {
  // With 39 characters in common and 11 more on each side the ratio is 2*39/(50+50) = 0.78, which
  // still counts. One more character on one side gives 78/101, about 0.772, which doesn't.
  const QString common = run(0x4E00, 39);
  struct Case {
    const char* name;
    QString a, b;
    bool similar;
  };
  // The order of the arguments matters. A first text containing the second is similar at once,
  // while a short first inside a long second has to pass on the ratio: 2*5/(5+11) = 0.625 fails.
  // An empty fingerprint is never similar, not even to itself.
  const std::vector<Case> cases = {
      {"only removed characters differ", "【避坑】不要承诺价格", "避坑：不要承诺价格。", true},
      {"letter case", "Use Short", "use short!", true},
      {"long first contains short second", "开场不要承诺价格和折扣", "不要承诺价", true},
      {"short first inside long second: 0.625", "不要承诺价", "开场不要承诺价格和折扣", false},
      {"ratio exactly 0.78", common + run(0x5000, 11), common + run(0x6000, 11), true},
      {"ratio just under 0.78", common + run(0x5000, 11), common + run(0x6000, 12), false},
      {"punctuation only, even with itself", "……！！", "……！！", false},
      {"one side empty", "", "不要承诺价格", false},
      {"emoji only", "😀😀", "😀😀", true},
  };
  for (const Case& c : cases) EXPECT_EQ(_style_rules_similar(c.a, c.b), c.similar) << c.name;
}

class StyleStore : public test::RecordsDbTest {
 protected:
  // Writes the row past the gate, so a test can set up states the gate doesn't give a new rule,
  // such as active (1), hidden (-1) or a NULL dimension.
  qint64 add_rule(const QString& rule, const QVariant& dim, const QVariant& state, const QString& situation = "all") {
    auto c = conn();
    auto cur = c->execute("INSERT INTO style_preferences (rule, dimension, is_active, situation) VALUES (?, ?, ?, ?)",
                          {rule, dim, state, situation});
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  // _save_style_rule works on the caller's cursor; the commit here makes its changes visible to
  // the queries that check them.
  QString save(const QString& rule, const QString& dim, const QString& situation = "all") {
    auto c = conn();
    auto cur = c->cursor();
    const QString r = _save_style_rule(cur, rule, dim, situation);
    c->commit();
    return r;
  }
  qint64 add_sample(const QVariant& situation, const QVariant& processed) {
    auto c = conn();
    auto cur = c->execute("INSERT INTO style_samples (orig, edit, created_at, situation, processed) VALUES ('a', 'b', '', ?, ?)",
                          {situation, processed});
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
};

TEST_F(StyleStore, TheGateOfALearnedRule) {
  test::LogCapture log;
  EXPECT_EQ(save("   ", "表达"), "error");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM style_preferences"), 0);

  // A new rule is stored trimmed, pending (2), with a source count of 1, and an empty situation
  // becomes all.
  EXPECT_EQ(save("  多用短句，少用客套  ", "表达", ""), "inserted");
  EXPECT_EQ(text("SELECT rule || '|' || is_active || '|' || source_count || '|' || blocked_count || '|' || situation "
                 "FROM style_preferences"),
            "多用短句，少用客套|2|1|0|all");
  // A repeat of a pending rule raises its source count from 1 to 2 but neither activates it nor
  // changes its situation, although this one came from ice.
  EXPECT_EQ(save("多用短句少用客套！", "表达", "ice"), "pending_merged");
  EXPECT_EQ(text("SELECT source_count || '|' || is_active || '|' || situation FROM style_preferences"), "2|2|all");

  const qint64 active = add_rule("不要承诺具体价格", "避坑", 1);
  EXPECT_EQ(save("不要承诺具体价格。", "避坑"), "merged");
  EXPECT_EQ(save("不要承诺具体价格。", "表达"), "inserted") << "similar only to another dimension";
  // A rule with a NULL dimension can match a new rule of any dimension, and a new rule with an
  // empty dimension matches too. The two merges bring its count from 1 to 3.
  const qint64 no_dim = add_rule("开场先问展会预算", QVariant(), 1);
  EXPECT_EQ(save("开场先问展会预算", "意图"), "merged");
  EXPECT_EQ(save("开场先问展会预算", ""), "merged");
  EXPECT_EQ(scalar("SELECT source_count FROM style_preferences WHERE id=?", {no_dim}), 3);
  EXPECT_EQ(scalar("SELECT source_count FROM style_preferences WHERE id=?", {active}), 2);

  // A passed-over row of another dimension, then a blacklisted one further down.
  add_rule("周五前必须确认展位", "表达", 1);
  // The blacklist ignores dimensions: this row is 意图 and the new rule 避坑, yet it blocks. The
  // active 表达 row before it must not end the search early.
  const qint64 hidden = add_rule("周五前必须确认展位！", "意图", -1);
  // 9 + 40 = 49 characters. Against the hidden rule the ratio would be just 18/58, about 0.31, so
  // it is blocked because it contains that rule. The log line shows its first 30 characters.
  const QString long_rule = "周五前必须确认展位" + QString(40, QChar(0x5427));
  EXPECT_EQ(save("周五前必须确认展位", "避坑"), "blocked");
  EXPECT_EQ(scalar("SELECT blocked_count FROM style_preferences WHERE id=?", {hidden}), 1);
  EXPECT_TRUE(log.contains("[驯化拦截] 命中黑名单，已拒绝入库：周五前必须确认展位"));
  EXPECT_EQ(save(long_rule, "避坑"), "blocked");
  EXPECT_TRUE(log.contains("[驯化拦截] 命中黑名单，已拒绝入库：" + long_rule.left(30)));
  EXPECT_FALSE(log.contains(long_rule.left(31)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM style_preferences WHERE rule LIKE '周五%'"), 2) << "nothing inserted";
}

TEST_F(StyleStore, OrganizerNamesAreReplacedAndOddRulesPassTheGate) {
  // The name inside the rule is replaced by 主办方 before the row is written.
  EXPECT_EQ(save("别提LANTOUR的报价", "避坑"), "inserted");
  EXPECT_EQ(text("SELECT rule FROM style_preferences"), "别提主办方的报价");
  // Emoji survive in the fingerprint, so the second save finds the first. The punctuation below
  // leaves an empty fingerprint, so each save adds another row.
  EXPECT_EQ(save("😀😀😀", "表达"), "inserted");
  EXPECT_EQ(save("😀😀😀", "表达"), "pending_merged");
  EXPECT_EQ(save("！！？？", "表达"), "inserted") << "punctuation matches nothing, not even itself";
  EXPECT_EQ(save("！！？？", "表达"), "inserted");
}

TEST_F(StyleStore, BatchesOldestFirst) {
  QList<qint64> ids;
  // Row 0 has a NULL situation and row 1 a NULL processed; both have to count as waiting. With the
  // processed row added next there are eight rows, seven of them waiting.
  for (int i = 0; i < 7; ++i) ids << add_sample(i == 0 ? QVariant() : QVariant("ice"), i == 1 ? QVariant() : QVariant(0));
  add_sample("ice", 1);
  auto c = conn();
  auto cur = c->cursor();
  EXPECT_EQ(_style_pending_count(cur), 7);
  auto batch = _style_take_batch(cur);
  ASSERT_EQ(batch.size(), 5u);
  EXPECT_EQ(batch[0].id, ids[0]);
  EXPECT_EQ(batch[0].situation, "all") << "NULL reads all";
  EXPECT_EQ(batch[1].id, ids[1]) << "NULL processed is waiting";
  // Consuming marks rows and dropping deletes them: of eight rows two go and six stay, three of
  // those newly marked, which leaves two waiting. Dropping an empty list must change nothing.
  _style_consume_batch(cur, {ids[0], ids[1], ids[2]});
  _style_drop_batch(cur, {ids[3], ids[4]});
  _style_drop_batch(cur, {});
  c->commit();
  batch = _style_take_batch(cur);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].id, ids[5]);
  EXPECT_EQ(_style_pending_count(cur), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM style_samples"), 6) << "consumed samples stay";
  EXPECT_EQ(_style_take_batch(cur, 1).size(), 1u);
}

}  // namespace
}  // namespace vm
