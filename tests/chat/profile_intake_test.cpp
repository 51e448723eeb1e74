// The profile intake on a database from the real schema run, with a tiny category
// dictionary.
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <vector>

#include "chat/answer_store.h"
#include "chat/profile_intake.h"
#include "chat_print.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "db/write_lock.h"
#include "exhibitions/dictionaries.h"
#include "records/customer_events.h"
#include "records/profile_infer.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;
using test::u;

// A full report as the model writes it, its JSON tail last.
QString report(const char* main_product = "数控车床", const char* extra = "") {
  // The label line lists two dictionary products, so the body alone can still settle the category
  // when main_product is a word the dictionary does not know. extra goes in before the WeChat
  // text, which puts a failure marker in the middle of an otherwise good report.
  return u("### 📌 企业底牌\n青岛某机械公司做数控车床和加工中心，出口德国、越南，缺海外仓，是制造商【有据】官网\n"
           "产品线：数控车床、加工中心\n### 🎯 探迹战术切入\n【主攻点】欧洲采购商【推演】\n") +
         u(extra) +
         u("### 📱 微信推送文案\n**王总**您好，资料我先发您。\n（老舵手提醒：先别报价）\n"
           "{\n  \"main_product\": \"") +
         u(main_product) +
         u("\",\n  \"focus\": \"出海意愿强\",\n  \"note\": \"去年参展\",\n  \"time_window\": \"未来3个月\",\n"
           "  \"time_logic\": \"展前备货\",\n  \"grade\": \"A\"\n}\n");
}

// Dictionaries, config and clock are shared by the whole process, so each test starts from a reset
// and a fixed time.
class Intake : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_dictionaries();
    CONFIG.set("view_mode", "project");
    // 数控车床 and 加工中心 lead to 金属切削机床 and 灌装机 to 食品机械; a word such as 纸箱 leads nowhere. The expected
    // lines below rest on this mapping.
    set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {
        "金属切削机床": ["数控车床", "加工中心"],
        "食品机械": ["灌装机"]}})J"));
    // The same minute as the stamp that intake() passes on.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC));
  }
  void TearDown() override {
    // The dictionary and the fixed clock are dropped again so that neither reaches a later test in
    // the same process.
    _reset_dictionaries();
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  // COALESCE makes NULL and an empty text read alike, so a comparison with QString() covers both.
  // The column name is pasted into the SQL because a name cannot be bound; pass literals here.
  QString col(qint64 id, const char* column) {
    return text(QStringLiteral("SELECT COALESCE(%1,'') FROM customers WHERE id = ?").arg(QLatin1String(column)), {id});
  }
  ProfileIntakeResult intake(const QString& answer, qint64 id, const QString& evidence = {}) {
    return run_profile_intake(answer, id, u("2026-03-02 09:30"), evidence);
  }
};

TEST_F(Intake, WritesTheCardFromAFullReport) {
  // The stored type differs from the 制造商 in the report and is replaced. The report gives no
  // budget, so that value has to survive.
  const qint64 id = add_customer({{u("name"), u("王总")}, {u("customer_type"), u("代理商")}, {u("budget"), u("10万")}});
  LogCapture log;
  const ProfileIntakeResult r = intake(report(), id);
  EXPECT_TRUE(r.radar_marked);
  // The category comes from looking up main_product, while the sub-line keeps the product word
  // itself: 数控车床 gives 金属切削机床 and 数控车床.
  EXPECT_EQ(r.product_line, u("金属切削机床"));
  EXPECT_EQ(col(id, "product_line"), u("金属切削机床"));
  EXPECT_EQ(col(id, "product_subline"), u("数控车床"));
  EXPECT_EQ(col(id, "focus"), u("出海意愿强"));
  EXPECT_EQ(col(id, "note"), u("去年参展"));
  EXPECT_EQ(col(id, "time_window"), u("未来3个月"));
  EXPECT_EQ(col(id, "time_logic"), u("展前备货"));
  EXPECT_EQ(col(id, "time_logic_at"), u("2026-03-02 09:30"));
  EXPECT_EQ(col(id, "private_radar_done"), u("1"));
  EXPECT_EQ(col(id, "customer_type"), u("制造商"));
  EXPECT_FALSE(col(id, "target_country").isEmpty());
  EXPECT_EQ(col(id, "budget"), u("10万")) << "an empty inference keeps the stored value";
  // The cache row is keyed by the customer id behind a cid_ prefix, not by a company name.
  EXPECT_EQ(text(u("SELECT source FROM search_cache WHERE company = ?"), {u("cid_") + QString::number(id)}), u("AI建档"));
  // Stored text: no JSON, persona remark unwrapped, Markdown as the few kept tags.
  EXPECT_FALSE(r.text.contains(u("main_product")));
  EXPECT_TRUE(r.text.contains(u("<b>王总</b>您好")));
  EXPECT_TRUE(r.text.contains(u("先别报价")) && !r.text.contains(u("老舵手提醒")));
  EXPECT_TRUE(r.text.startsWith(u("<br><b>📌 企业底牌</b><br>")));
  EXPECT_TRUE(log.contains(u("[体验优化] 检测到六大模块建档报告，执行数据剥离与入库...")));
  EXPECT_TRUE(log.contains(u("[建档字段] 类型=制造商 目标国=")));
  EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());
  // The connection that wrote the row also reads it, so the values above would show even when
  // uncommitted. Their presence together with no open transaction proves the commit.
  EXPECT_FALSE(conn()->in_transaction());

  // A second report: blanks only are filled, a locked grade stays, the cache row is replaced.
  conn()->execute(u("UPDATE customers SET grade_locked = 1, customer_grade = 'C', note = '' WHERE id = ?"), {id});
  // Ends the transaction of the manual UPDATE, so the second intake starts without one.
  conn()->commit();
  QString second = report();
  second.replace(u("出海意愿强"), u("新的关注点")).replace(u("去年参展"), u("新备注"));
  // The focus still holds text and keeps it, the emptied note takes the new value, and the
  // report's grade A must not replace the locked C.
  intake(second, id);
  EXPECT_EQ(col(id, "focus"), u("出海意愿强"));
  EXPECT_EQ(col(id, "note"), u("新备注"));
  EXPECT_EQ(col(id, "customer_grade"), u("C"));
  EXPECT_EQ(scalar(u("SELECT COUNT(*) FROM search_cache WHERE company LIKE 'cid_%'")), 1);
}

// A false from the model is no text: the card keeps its fields empty.
TEST_F(Intake, FalseFromTheModelIsNoText) {
  const qint64 id = add_customer({{u("name"), u("王总")}});
  QString answer = report();
  // The quotes are replaced too, which leaves a bare JSON false and not the string "false".
  answer.replace(u("\"出海意愿强\""), u("false")).replace(u("\"去年参展\""), u("false"));
  answer.replace(u("\"未来3个月\""), u("false")).replace(u("\"展前备货\""), u("false"));
  // Guards the test itself: if the wording of report() changed, the replacements would miss and no
  // false would be tested.
  ASSERT_TRUE(answer.contains(u("\"note\": false")));
  intake(answer, id);
  for (const char* column : {"focus", "note", "time_window", "time_logic"}) EXPECT_EQ(col(id, column), QString()) << column;
}

// Two ways to be turned away: an empty or failed answer is refused with a log line, even when the
// failure marker sits inside a full report, while an answer that is no profile report passes
// silently. Neither touches the card.
TEST_F(Intake, RefusesFailureTextsAndOtherAnswers) {
  const qint64 id = add_customer({{u("product_line"), u("待判断")}});
  struct Case {
    QString answer;
    bool refused;
  };
  const Case cases[] = {
      {QString(), true},
      {report("数控车床", "【AI服务繁忙】请稍后\n"), true},
      {u("【网络连接异常】"), true},
      {u("### 📱 微信推送文案\n王总好\n"), false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const ProfileIntakeResult r = intake(c.answer, id);
    EXPECT_EQ(r.text, c.answer);
    EXPECT_FALSE(r.radar_marked);
    // Comparing the whole list also shows that nothing else was logged, such as the line
    // announcing a profile report.
    EXPECT_EQ(log.lines(), c.refused ? QStringList{u("[档案防覆盖] 检测到 AI 返回异常信息，已拦截本次档案更新！")} : QStringList{});
    EXPECT_EQ(col(id, "product_line"), u("待判断"));
    EXPECT_EQ(col(id, "private_radar_done"), u("0"));
  }
}

TEST_F(Intake, ProductLineProtections) {
  struct Case {
    const char* stored;
    const char* main_product;
    const char* extra;  // report text beyond the default
    const char* line;
    const char* subline;
    bool kept_log;
    // An empty hand means that no edit is logged, so the stored line counts as one the user did
    // not set.
    const char* hand = "";  // the hand edit that filed the customer: a move, the profile's edit
  };
  const Case cases[] = {
      // The model's own text decides: replaces a decided line.
      {"食品机械", "加工中心", "", "金属切削机床", "加工中心", false},
      // Only the whole text decides: a decided line stays, its sub-line is replaced.
      {"食品机械", "五轴设备", "", "食品机械", "数控车床，加工中心", true},
      {"待判断", "五轴设备", "", "金属切削机床", "数控车床，加工中心", false},
      // Nothing decides: 未分类 over an undecided line only.
      {"食品机械", "纸箱", "", "食品机械", "", false},
      {"其他", "纸箱", "", "未分类", "纸箱", false},
      // A line the user set by hand stays whatever the report picks; an undecided one does not.
      {"食品机械", "加工中心", "", "食品机械", "加工中心", true, "分组"},
      {"食品机械", "加工中心", "", "食品机械", "加工中心", true, "产品线"},
      {"未分类", "加工中心", "", "金属切削机床", "加工中心", false, "分组"},
  };
  for (const Case& c : cases) {
    // The old sub-line is in no expected value, so a sub-line that was not replaced shows up at
    // once.
    const qint64 id = add_customer({{u("product_line"), u(c.stored)}, {u("product_subline"), u("旧子线")}});
    if (*c.hand) {
      DbCursor cur = conn()->cursor();
      // The protection is read from the logged edit, not from the customer row: the first case and
      // the 分组 case store the same line and get the same report, yet only the latter keeps 食品机械.
      log_hand_edit(cur, id, hand_edit_text(u(c.hand), u(c.stored)));
      conn()->commit();
    }
    QString answer = report(c.main_product, c.extra);
    // The default body names two dictionary products and would decide the line by itself. Both are
    // swapped for unknown words so that neither main_product nor the whole text can decide.
    if (QString(u(c.main_product)) == u("纸箱")) answer.replace(u("数控车床"), u("纸箱")).replace(u("加工中心"), u("纸盒"));
    LogCapture log;
    const ProfileIntakeResult r = intake(answer, id);
    EXPECT_EQ(col(id, "product_line"), u(c.line)) << c.stored << " " << c.main_product;
    // An empty subline in the table means the value is not checked.
    if (*c.subline) {
      EXPECT_EQ(col(id, "product_subline"), u(c.subline)) << c.main_product;
    }
    EXPECT_EQ(log.contains(u("[分类中枢] 保留原分类「")), c.kept_log) << c.main_product;
    EXPECT_TRUE(r.radar_marked) << "the radar mark runs with 未分类 too";
  }
  // A sub-line is stored cut to 60 characters; an empty main product writes nothing.
  const qint64 id = add_customer({});
  DbCursor c = conn()->cursor();
  // Called directly, the helper leaves its write in the open transaction; the same connection can
  // read it, and the rollback below removes it.
  _profile_write_pl(c, id, u("金属切削机床"), QString(70, QChar(u'甲')), false);
  EXPECT_EQ(col(id, "product_subline"), QString(60, QChar(u'甲')));
  conn()->rollback();
  // The report names known products, but without a main product the body is not consulted.
  const ProductLineChoice none = _profile_classify_pl(QString(), report());
  EXPECT_TRUE(none.product_line.isEmpty());
  // The raw value has 65 characters with the product at the very end. The sub-line is the product
  // that was found, not the first 60 characters, which would be nothing but 乙.
  const ProductLineChoice long_raw = _profile_classify_pl(QString(61, QChar(u'乙')) + u("数控车床"), QString());
  EXPECT_EQ(long_raw.subline, u("数控车床"));
}

TEST_F(Intake, AnErrorDiscardsEveryWriteOfTheCall) {
  const qint64 id = add_customer({{u("product_line"), u("待判断")}});
  // ABORT undoes just the failing statement and keeps the transaction open. The extra fields
  // written before it therefore stay pending until the intake rolls back, which is what this test
  // checks.
  conn()->execute(u("CREATE TRIGGER no_pl BEFORE UPDATE OF product_line ON customers "
                    "BEGIN SELECT RAISE(ABORT, 'product line refused'); END"));
  conn()->commit();
  LogCapture log;
  const QString answer = report();
  const ProfileIntakeResult r = intake(answer, id);
  // After an error the caller gets the raw answer back, JSON tail included, not the cleaned text.
  EXPECT_EQ(r.text, answer);
  EXPECT_FALSE(r.radar_marked);
  EXPECT_TRUE(log.contains(u("[报告数据处理失败] ")));
  // This line shows that the extra fields had been reached before the failure, so the empty
  // customer_type below means undone, not never tried.
  EXPECT_TRUE(log.contains(u("[建档字段] ")));
  EXPECT_EQ(col(id, "customer_type"), QString()) << "the extra fields go with the rest";
  EXPECT_EQ(col(id, "private_radar_done"), u("0"));
  EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());

  // The intake itself commits nothing: its writes wait for the caller.
  conn()->execute(u("DROP TRIGGER no_pl"));
  conn()->commit();
  {
    // Here the test plays the caller: it holds the lock and owns the transaction around the inner
    // step.
    WriteGuard guard;
    DbCursor c = conn()->cursor();
    _process_profile_report_data(answer, id, c, u("2026-03-02 09:30"));
    EXPECT_TRUE(conn()->in_transaction());
    // If the inner step had committed, this rollback would come too late and the two checks below
    // would fail.
    conn()->rollback();
  }
  EXPECT_EQ(col(id, "product_line"), u("待判断"));
  EXPECT_EQ(col(id, "customer_type"), QString());
}

// Every write of the intake happens while this thread holds DB_WRITE_LOCK.
std::vector<bool>* g_lock_seen = nullptr;
// SQLite calls this on the thread that runs the statement, so the answer is about the writing
// thread. A plain C callback cannot capture the test's vector and reaches it through the global
// pointer.
void lock_probe(sqlite3_context* ctx, int, sqlite3_value**) {
  if (g_lock_seen) g_lock_seen->push_back(DB_WRITE_LOCK.held_by_current_thread());
  sqlite3_result_null(ctx);
}

TEST_F(Intake, HoldsTheWriteLockFromTheFirstWriteToTheCommit) {
  const qint64 id = add_customer({});
  std::vector<bool> seen;
  g_lock_seen = &seen;
  sqlite3_create_function(conn()->raw().handle(), "vm_lock_probe", 0, SQLITE_UTF8, nullptr, lock_probe, nullptr, nullptr);
  // TEMP triggers belong to this connection, as does the function they call, so the schema of the
  // database file stays as it is.
  conn()->execute(u("CREATE TEMP TRIGGER probe_update AFTER UPDATE ON customers BEGIN SELECT vm_lock_probe(); END"));
  conn()->execute(u("CREATE TEMP TRIGGER probe_commit AFTER INSERT ON search_cache BEGIN SELECT vm_lock_probe(); END"));
  conn()->commit();
  intake(report(), id);
  // The vector is a local of this test and the triggers outlive the call, so the pointer is
  // cleared before a later update could write through it.
  g_lock_seen = nullptr;
  // A lower bound, because the number of UPDATE statements may change. Without it the loop below
  // would pass on an empty list.
  ASSERT_GE(seen.size(), 5u) << "extra fields, product line, focus, note, timing, grade, mark";
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_TRUE(seen[k]) << "write " << k;
  EXPECT_EQ(col(id, "customer_type"), u("制造商"));
}

TEST_F(Intake, GateCorpusHoldsDigestFactsAndRadarIntel) {
  const qint64 id = add_customer({{u("chat_digest"), u("客户说去年销售额8000万元左右，今年想拓展欧洲市场，希望参加青岛机床展。")}});
  // Rows 0 to 4 belong to the current exhibition. Row 44, the newest, belongs to another one and
  // alone carries the figure 3万人次.
  for (int k = 0; k < 45; ++k) {
    conn()->execute(u("INSERT INTO daily_intel (content, detail_content, target_exhibition, industry) VALUES (?, ?, ?, ?)"),
                    {u("第%1条").arg(k), k == 44 ? u("本届展会预计吸引采购商3万人次，展商超过一千家，规模创新高。") : QString(),
                     k < 5 ? u("青岛机床展") : u("其他展"), u("机床")});
  }
  conn()->commit();
  CONFIG.set("current_exhibition", "青岛机床展");
  CONFIG.set("current_industry", "机床");
  QStringList extra = _claim_extra_corpus(id);
  // Five rows match the exhibition and each gives two entries, content and detail, with the newest
  // row first.
  ASSERT_EQ(extra.size(), 10);
  EXPECT_EQ(extra[0], u("第4条"));
  // With no industry set the exhibition no longer narrows the choice. The newest 40 of the 45 rows
  // are taken, which makes 80 entries and brings in row 44, needed for the guard checks below.
  CONFIG.set("current_industry", "");
  extra = _claim_extra_corpus(id);
  ASSERT_EQ(extra.size(), 80);
  EXPECT_EQ(extra[0], u("第44条"));
  // The corpus therefore holds no customer digest; the guard has to add that itself.
  EXPECT_EQ(_claim_extra_corpus(id + 1000), extra) << "the same for every customer";

  const QString claim = u("### 📌 企业底牌\n年销售额8000万元，本届采购商3万人次，注册资本5000万元【有据】\n");
  // The web excerpt names no figure. 8000万元 is backed by the digest and 3万人次 by row 44, while
  // 5000万元 has no source and is marked despite its 【有据】.
  const QString guarded = _profile_guard_answer(claim, id, u("这是一段关于该公司的公开网页摘录，内容足够长，可以用来核对报告里的数字。"));
  EXPECT_TRUE(guarded.contains(u("5000万元【待核实】"))) << guarded.toStdString();
  EXPECT_FALSE(guarded.contains(u("8000万元【待核实】")));
  EXPECT_FALSE(guarded.contains(u("3万人次【待核实】")));
  // A customer without a row: no digest, but the intel still counts.
  const QString stranger = _profile_guard_answer(claim, id + 1000, u("这是一段关于该公司的公开网页摘录，内容足够长，可以用来核对报告里的数字。"));
  EXPECT_TRUE(stranger.contains(u("8000万元【待核实】")));
  EXPECT_FALSE(stranger.contains(u("3万人次【待核实】")));
}

TEST_F(Intake, NoProductLineWritesNothingButTheExtraFields) {
  const qint64 id = add_customer({{u("focus"), u("")}});
  QString answer = report("");
  // The labelled line is the fallback for an empty main_product, so it has to go too. The sentence
  // above it still names 数控车床, which shows that running text is no such source.
  answer.replace(u("产品线：数控车床、加工中心\n"), QString());
  const ProfileIntakeResult r = intake(answer, id);
  EXPECT_FALSE(r.radar_marked);
  EXPECT_EQ(col(id, "focus"), QString());
  EXPECT_EQ(col(id, "private_radar_done"), u("0"));
  EXPECT_EQ(col(id, "customer_type"), u("制造商"));
  EXPECT_FALSE(r.text.contains(u("main_product")));
}

TEST_F(Intake, BadInputEndsWithoutACrash) {
  const qint64 id = add_customer({});
  QString huge = report();
  // Each round adds a lone carriage return, an open brace and an open code fence, all after the
  // JSON tail, so the object is no longer at the end.
  const QString filler = u("### 📌 企业底牌 🤝\r正文{未闭合 ```\n");
  while (huge.size() < 1'000'000) huge += filler;
  // Besides the huge text: a real NUL character at the end, an array instead of an object, an
  // escaped NUL inside a JSON value, and a list as main_product.
  const QString inputs[] = {huge, report() + QString(QChar(0)), u("企业底牌\n[1, 2, 3]"), report("数控车床\\u0000"),
                            u("企业底牌 {\"main_product\": [\"数控车床\", \"灌装机\"]}")};
  for (const QString& in : inputs) {
    const ProfileIntakeResult r = intake(in, id);
    EXPECT_FALSE(r.text.isEmpty());
  }
  EXPECT_FALSE(intake(report(), 999999).text.isEmpty()) << "a customer id without a row";
}

TEST_F(Intake, AutoCorrectionAndNameFallback) {
  struct Pl {
    const char* stored;  // nullptr: NULL
    const char* answer;
    const char* after;
  };
  // 机床 stands before 数控机床 and is part of it. An answer about 数控机床 contains both names, and the
  // earlier one is expected to win.
  set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {"机床": ["车床"], "数控机床": ["加工中心"], "食品机械": ["灌装机"]}})J"));
  // The correction applies to the exact text 待判断. 未分类, an empty line and even 待判断 with a leading
  // blank stay as they are.
  const Pl pls[] = {
      {"待判断", "客户做食品机械", "食品机械"},
      {"待判断", "客户做数控机床", "机床"},
      {"待判断", "什么都没说", "待判断"},
      {"未分类", "客户做食品机械", "未分类"},
      {"", "客户做食品机械", ""},
      {" 待判断", "客户做食品机械", " 待判断"},
  };
  for (const Pl& p : pls) {
    const qint64 id = add_customer({{u("product_line"), u(p.stored)}});
    DbCursor c = conn()->cursor();
    _auto_correct_product_line(c, id, u(p.answer));
    conn()->commit();
    EXPECT_EQ(col(id, "product_line"), u(p.after)) << p.stored << " " << p.answer;
  }
  struct Name {
    QVariant name, company;
    QString after;
  };
  // A blank name falls back to the company, cut to ten characters plus dots: the twelve-character
  // company loses 公司, the ten-character one stays whole. With neither, a fixed placeholder is
  // stored.
  const Name names[] = {
      {u("王总"), u("某公司"), u("王总")},
      {u("  "), u("某某精密机械制造有限公司"), u("某某精密机械制造有限...")},
      {QVariant(), QVariant(), u("待确认客户")},
      {u(""), u("一二三四五六七八九十"), u("一二三四五六七八九十")},
  };
  for (const Name& n : names) {
    const qint64 id = add_customer({{u("name"), n.name}, {u("company"), n.company}});
    DbCursor c = conn()->cursor();
    _ensure_name_fallback(c, id);
    conn()->commit();
    EXPECT_EQ(text(u("SELECT name FROM customers WHERE id = ?"), {id}), n.after);
  }
  DbCursor c = conn()->cursor();
  _ensure_name_fallback(c, 999999);
  _auto_correct_product_line(c, 999999, u("食品机械"));
  // A customer without a row must not leave a transaction open behind either helper.
  EXPECT_FALSE(conn()->in_transaction());
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

// The profile rules read the profile modules: the scripts talk of other people and deals.
TEST_F(Intake, ProfileRulesSkipTheScriptModules) {
  // The same trigger words, 代理商 and 老板, stand under differently written headings: with a colon,
  // with an emoji inside the title, and plain.
  const QString scripts = u(
      "### 📞 电话实战脚本\n王总，同行接到一个代理商就回本了，预算要老板批也没关系。\n"
      "### ⚓ 老舵手密令：\n问清预算要老板批的流程，别碰代理商话题。\n"
      "### 澜帆⛵预判剧本\n[找代理商]：我们只对接老板本人。\n"
      "### 📸 视觉战术指令\n发一张代理商签约现场照片。\n");
  // The profile modules name a role but no customer type. The WeChat text holds both trigger words
  // as well and has to be skipped like the scripts.
  QString answer = u("### 📌 企业底牌\n青岛某机械公司做数控车床【有据】官网\n产品线：数控车床\n"
                     "### 👤 决策人画像\n- 决策人：王总（总经理）\n### 🎯 探迹战术切入\n【主攻点】欧洲采购商【推演】\n"
                     "### 📱 微信推送文案\n王总您好，代理商的事我们不碰，老板拍板就行。\n") +
                   scripts + u("{\n  \"main_product\": \"数控车床\",\n  \"grade\": \"B\"\n}\n");
  EXPECT_FALSE(report_without_scripts(answer).contains(u("代理商")));
  EXPECT_FALSE(report_without_scripts(answer).contains(u("老板")));
  // The JSON tail follows the last script module directly and must not be cut away with it.
  EXPECT_TRUE(report_without_scripts(answer).contains(u("\"main_product\"")));
  // Stored form: the "###" marks are gone and the module lines begin with a blank.
  EXPECT_FALSE(report_without_scripts(QString(answer).remove(u("###"))).contains(u("代理商")));

  const qint64 id = add_customer({{u("name"), u("王总")}});
  AnswerStoreInput in;
  in.customer_id = id;
  in.answer = answer;
  in.now = u("2026-03-02 09:30");
  // Fatal on purpose: if nothing were stored, the empty customer_type below would pass without
  // proving anything.
  ASSERT_TRUE(store_answer(in).new_msg_id);
  EXPECT_EQ(col(id, "customer_type"), QString()) << "no type in the profile modules";
  // 总经理 contains 经理, so both words are found. The 老板 of the scripts is not among them.
  EXPECT_EQ(col(id, "role"), u("总经理、经理"));
}

}  // namespace
}  // namespace vm
