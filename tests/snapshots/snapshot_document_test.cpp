// One customer's snapshot file: the target name and path rule, the section readers, the
// loaded values, the document and its merge into what the file holds, bad names and
// files, and two writers of one file.
#include <QDirIterator>
#include <QSet>
#include <thread>

#include <unistd.h>

#include "snapshots/snapshot_sections.h"
#include "snapshot_fixture.h"

namespace vm::test {
namespace {

using SnapshotDocumentTest = SnapshotTest;

TEST_F(SnapshotDocumentTest, TargetNameAndPathRule) {
  const struct {
    const char *full_name, *company, *target;
  } names[] = {
      {"", "华东", ""},                                  // under 4 characters
      {"", "华东机", ""},
      {"", "华东机械", "华东机械"},
      {"  华东机械制造有限公司　\n", "华东", "华东机械制造有限公司"},  // trimmed, U+3000 too
      {"", "  \t ", ""},
      {"  华东 ", "华东机械制造有限公司", ""},            // the full name wins, even when short
      {"😀😀😀😀", "", "😀😀😀😀"},                      // characters, not UTF-16 units
      {"😀😀😀", "", ""},
      {"....", "", "...."},
      {"..", "", ""},
  };
  for (const auto& n : names)
    EXPECT_EQ(snapshot_target_name(U(n.full_name), U(n.company)), U(n.target)) << n.full_name << "|" << n.company;

  const struct {
    const char *target, *file;
  } paths[] = {
      {"华东机械:配件/贸易有限公司", "华东机械_配件_贸易有限公司.json"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.json"},
      {"普通名字有限公司", "普通名字有限公司.json"},
      {"../../etc", ".._.._etc.json"},
  };
  for (const auto& p : paths) EXPECT_EQ(_sync_snapshot_path(U(p.target)), LEAD_FILES_DIR + U("/") + U(p.file));
  EXPECT_EQ(mode_of(LEAD_FILES_DIR), 0700u);
}

TEST_F(SnapshotDocumentTest, ReportBlockFromOneReport) {
  const QString li = U("2026-03-01 09:30");
  const QString sixty = QString(60, QChar(u'攻'));
  const struct {
    QString content;
    const char* key;
    QString value;
  } cases[] = {
      {U("【主攻点】 ") + sixty + U("\n其他"), "main_attack", QString(40, QChar(u'攻'))},
      {U("【主攻点】\n\n  交期优势\n下一行"), "main_attack", U("交期优势")},
      {U("没有标记"), "main_attack", QString()},
      {U("### 微信推送文案\n") + QString(450, QChar(u'字')) + U("\n📞 电话实战脚本\n您好"), "wechat_copy", QString()},
      {U("### 微信推送文案（可直接复制）\n\n\n") + QString(300, QChar(u'字')), "wechat_copy", QString(300, QChar(u'字'))},
      {U("微信推送文案\n王总您好\n### 下一节"), "wechat_copy", U("王总您好")},
      {U("电话实战脚本\n\n\n") + QString(250, QChar(u'话')) + U("\n后面"), "phone_script", QString(200, QChar(u'话'))},
      {U("电话实战脚本\n好\n"), "phone_script", QString()},
  };
  for (const auto& c : cases) {
    const ojson block = snapshot_report_block(c.content, li);
    EXPECT_EQ(QString::fromStdString(block[c.key].get<std::string>()), c.value) << c.content.left(30).toStdString();
    EXPECT_EQ(keys_of(block), (QStringList{U("main_attack"), U("wechat_copy"), U("phone_script"), U("evidence_count"),
                                           U("generated_at")}));
    EXPECT_EQ(block["generated_at"], "2026-03-01 09:30");
  }
  EXPECT_EQ(snapshot_report_block(U("【有据】a【官网有据】b【有据可查】c【一二三四五六七有据】【有据"), li)["evidence_count"], 3);
}

TEST_F(SnapshotDocumentTest, SectionReadersTakeTheNewestBoundedRows) {
  const qint64 cid = customer(U("华东机械制造有限公司"));
  const qint64 other = customer(U("别家公司有限公司"));
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', ?)"), {cid, U("企业底牌\n【主攻点】旧的")});
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', ?)"), {cid, U("普通回复")});
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"), {cid, U("企业底牌 用户说的")});
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', ?)"), {other, U("企业底牌\n【主攻点】别家")});
  for (int i = 1; i <= 7; ++i)
    exec(U("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?,?,?,?)"),
         {cid, U("类型%1").arg(i), i == 7 ? QString(200, QChar(u'事')) : U("事件%1").arg(i), U("2026-03-0%1 10:00").arg(i)});
  qint64 intel[5];
  for (int i = 0; i < 5; ++i) intel[i] = exec(U("INSERT INTO daily_intel (content) VALUES (?)"), {U("情报%1").arg(i)});
  // Push ids rise while the intel dates fall: the newest pushes count, not the newest dates.
  for (int i = 0; i < 5; ++i)
    exec(U("INSERT INTO customer_intel (customer_id, intel_id, intel_date) VALUES (?,?,?)"),
         {cid, intel[i], U("2026-02-2%1").arg(9 - i)});
  exec(U("DELETE FROM daily_intel WHERE id = ?"), {intel[3]});
  exec(U("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES ('b', ?, '2026-03-01 10:00', '旧话术')"), {cid});
  exec(U("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES ('b', ?, '2026-03-02 10:00', ?)"),
       {cid, QString(250, QChar(u'新'))});
  exec(U("INSERT INTO enrich_queue (customer_id, quality_score, quality_reason) VALUES (?, NULL, '缺电话')"), {cid});

  DbCursor cur = conn()->cursor();
  EXPECT_EQ(_sync_read_report(cur, cid, U(""))["main_attack"], "旧的");
  EXPECT_EQ(_sync_read_report(cur, 9999, U("")), ojson::object());
  EXPECT_EQ(_sync_read_quality(cur, cid), std::make_pair(0, U("缺电话")));
  EXPECT_EQ(_sync_read_quality(cur, other), std::make_pair(0, QString()));
  const ojson events = _sync_read_events(cur, cid);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0]["type"], "类型7");
  EXPECT_EQ(QString::fromStdString(events[0]["text"].get<std::string>()), QString(120, QChar(u'事')));
  EXPECT_EQ(events[4]["at"], "2026-03-03 10:00");
  EXPECT_EQ(_sync_read_radar(cur, cid).dump(),
            R"([{"date":"2026-02-25","text":"情报4"},{"date":"2026-02-27","text":"情报2"},{"date":"2026-02-28","text":"情报1"}])");
  EXPECT_EQ(_sync_read_sent(cur, cid), QString(200, QChar(u'新')));
  EXPECT_EQ(_sync_read_sent(cur, other), QString());
  EXPECT_EQ(_sync_read_events(cur, other), ojson::array());

  exec(U("UPDATE enrich_queue SET quality_score = '7' WHERE customer_id = ?"), {cid});
  EXPECT_EQ(_sync_read_quality(cur, cid).first, 7);
  exec(U("UPDATE enrich_queue SET quality_score = 'abc' WHERE customer_id = ?"), {cid});
  EXPECT_EQ(_sync_read_quality(cur, cid), std::make_pair(0, QString()));
  // A database without the tables gives the empty values instead of a failed snapshot.
  exec(U("DROP TABLE enrich_queue"));
  exec(U("DROP TABLE customer_events"));
  EXPECT_EQ(_sync_read_quality(cur, cid), std::make_pair(0, QString()));
  EXPECT_EQ(_sync_read_events(cur, cid), ojson::array());
}

TEST_F(SnapshotDocumentTest, LoadedValues) {
  const struct {
    const char* bytes;  // nullptr: no file
    const char* loaded;
  } cases[] = {
      {nullptr, "{}"}, {"{oops", "{}"}, {"", "{}"},        {"null", "{}"},   {"false", "{}"},
      {"0", "{}"},     {"\"\"", "{}"},  {"[]", "{}"},      {"{}", "{}"},     {"[1,2]", "[1,2]"},
      {"\"x\"", "\"x\""}, {"3", "3"},  {"true", "true"}, {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
  };
  for (const auto& c : cases) {
    const QString path = path_of(U("载入测试有限公司"));
    QFile::remove(path);
    if (c.bytes) wf.write(path, c.bytes);
    EXPECT_EQ(_sync_load_snapshot(path).dump(), c.loaded) << (c.bytes ? c.bytes : "(none)");
  }
}

// The seeded customer of the golden file: every column, a report, quality, events, pushes,
// a sent script, and a lead file the card run wrote before, with keys of its own.
TEST_F(SnapshotDocumentTest, GoldenDocumentKeepsForeignKeys) {
  CONFIG.set("view_mode", "project");
  const qint64 cid = add_customer({{U("name"), U("王经理")},
                                   {U("company"), U("华东机械")},
                                   {U("full_name"), U(" 华东机械:配件/贸易有限公司 ")},
                                   {U("product_line"), U("机床")},
                                   {U("product_subline"), U("数控车床")},
                                   {U("role"), U("采购经理")},
                                   {U("registration"), U("江苏省苏州市")},
                                   {U("focus"), U("交期")},
                                   {U("note"), U("偏好微信")},
                                   {U("status"), U("跟进中")},
                                   {U("temperature"), U("🔥 热")},
                                   {U("customer_grade"), U("A")},
                                   {U("industry"), U("工业/机床展")},
                                   {U("exhibition_ids"), U("苏州机床展")},
                                   {U("phone"), U("13912345678")},
                                   {U("time_window"), U("3月中旬")},
                                   {U("time_logic"), U("三月底前定供应商，展前两周是跟进窗口。")},
                                   {U("last_interaction"), U("2026-03-04 16:20")},
                                   {U("chat_digest"), U("【客户原话】交期能不能再快一点？")},
                                   {U("import_batch_id"), U("IMP20260301_101500")}});
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', ?)"),
       {cid, U("## 企业底牌\n【主攻点】交期比同行快两周\n### 微信推送文案\n王总您好，苏州展见。\n📞 电话实战脚本\n王总，我是展会的小李。\n"
               "【官网有据】【有据】")});
  exec(U("INSERT INTO enrich_queue (customer_id, quality_score, quality_reason) VALUES (?, 82, '信息完整')"), {cid});
  exec(U("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, '状态变更', '待破冰→跟进中', "
         "'2026-03-03 11:00')"),
       {cid});
  const qint64 intel = exec(U("INSERT INTO daily_intel (content) VALUES ('苏州机床展扩馆 20%')"));
  exec(U("INSERT INTO customer_intel (customer_id, intel_id, intel_date) VALUES (?, ?, '2026-03-02')"), {cid, intel});
  exec(U("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES ('b1', ?, '2026-03-04 16:00', "
         "'王总，扩馆后展位紧张')"),
       {cid});
  const QString target = U("华东机械:配件/贸易有限公司");
  put(target, R"({"company":"华东机械配件贸易有限公司","alias":["华东机械"],"industries":{"机床":1},"legal_person":"张三","extra":[1,{"x":null}]})");

  ASSERT_TRUE(_sync_local_json(cid));
  ojson doc = json(target);
  EXPECT_EQ(doc["updated_at"].get<std::string>().substr(0, 14), "2026-03-05 10:");
  doc["updated_at"] = "<updated_at>";
  doc["organizer"]["id"] = "<id>";
  EXPECT_GT(scalar(U("SELECT id FROM organizers WHERE code = 'qingke'")), 0);

  QString root = qEnvironmentVariable("VM_SOURCE_DIR");
  if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..");
  QFile golden(root + U("/tests/snapshots/data/snapshot_golden.json"));
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
  const QByteArray expected = golden.readAll();
  EXPECT_EQ(QString::fromStdString(doc.dump(2, ' ', false)) + U("\n"), QString::fromUtf8(expected));
  // The stored text is the same form: 2-space indent, non-ASCII as itself.
  EXPECT_TRUE(raw(target).contains("\n  \"company\": \"华东机械:配件/贸易有限公司\",\n"));
  EXPECT_EQ(mode_of(path_of(target)), 0600u);
  EXPECT_TRUE(log.contains(U("[本地快照] 已更新 华东机械:配件/贸易有限公司")));
}

TEST_F(SnapshotDocumentTest, NewDocumentAndItsMerge) {
  const qint64 cid = add_customer({{U("full_name"), U("")},
                                   {U("company"), U("华南电子")},
                                   {U("phone"), U("020-1234567")},
                                   {U("chat_digest"), QString(1000, QChar(u'聊'))},
                                   {U("time_logic"), QString(500, QChar(u'理'))}});
  ASSERT_TRUE(_sync_local_json(cid));
  ojson doc = json(U("华南电子"));
  EXPECT_EQ(QString::fromStdString(doc["chat"]["digest"].get<std::string>()), QString(800, QChar(u'聊')));
  EXPECT_EQ(QString::fromStdString(doc["followup"]["time_logic"].get<std::string>()), QString(400, QChar(u'理')));
  exec(U("UPDATE customers SET chat_digest = '', time_logic = '' WHERE id = ?"), {cid});
  ASSERT_TRUE(_sync_local_json(cid));
  doc = json(U("华南电子"));
  EXPECT_EQ(keys_of(doc), (QStringList{U("schema"), U("cid"), U("updated_at"), U("company"), U("alias"), U("industries"),
                                       U("identity"), U("profile"), U("chat"), U("report"), U("quality"), U("followup"),
                                       U("radar"), U("organizer"), U("keys")}));
  EXPECT_EQ(doc["schema"], 2);
  EXPECT_EQ(doc["cid"], cid);
  EXPECT_EQ(doc["alias"], ojson::array());
  EXPECT_EQ(doc["industries"], ojson::object());
  EXPECT_EQ(doc["report"], ojson::object());
  EXPECT_EQ(doc["quality"].dump(), R"({"score":0,"reason":""})");
  EXPECT_EQ(doc["followup"].dump(), R"({"time_window":"","time_logic":"","last_sent":"","events":[]})");
  EXPECT_EQ(doc["radar"], ojson::array());
  EXPECT_EQ(doc["organizer"]["code"], "custom");
  EXPECT_EQ(doc["organizer"]["name"], "");
  EXPECT_EQ(doc["keys"]["dedupe_key"].get<std::string>().substr(0, 3), "co:");

  // A full name and no company: the full name stands in identity's company.
  const qint64 full_only = customer(U("只有全称有限公司"));
  ASSERT_TRUE(_sync_local_json(full_only));
  EXPECT_EQ(json(U("只有全称有限公司"))["identity"]["company"], "只有全称有限公司");

  // A report that went away leaves an empty report; the carried keys stay in place.
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', '企业底牌 【主攻点】价格')"), {cid});
  ASSERT_TRUE(_sync_local_json(cid));
  EXPECT_EQ(json(U("华南电子"))["report"]["main_attack"], "价格");
  doc = json(U("华南电子"));
  ojson with_key = ojson::object();
  with_key["legal_person"] = "李四";
  for (auto it = doc.begin(); it != doc.end(); ++it) with_key[it.key()] = it.value();
  put(U("华南电子"), QByteArray::fromStdString(with_key.dump()));
  exec(U("DELETE FROM messages WHERE customer_id = ?"), {cid});
  ASSERT_TRUE(_sync_local_json(cid));
  doc = json(U("华南电子"));
  EXPECT_EQ(doc["report"], ojson::object());
  EXPECT_EQ(keys_of(doc).first(), U("legal_person"));

  // No target name, no customer, a previous file that is no object: nothing written.
  log.clear();
  const qint64 phone_only = add_customer({{U("phone"), U("13800000000")}});
  EXPECT_FALSE(_sync_local_json(phone_only));
  EXPECT_FALSE(_sync_local_json(987654));
  EXPECT_TRUE(log.lines().isEmpty());
  put(U("华南电子"), "[1, 2]");
  EXPECT_FALSE(_sync_local_json(cid));
  EXPECT_EQ(raw(U("华南电子")), "[1, 2]");
  EXPECT_EQ(log.count(U("[本地快照失败] ")), 1);
  EXPECT_EQ(lead_files(), (QStringList{U("华南电子.json"), U("只有全称有限公司.json")}));
}

TEST_F(SnapshotDocumentTest, BadNamesAndFilesStayInTheFolder) {
  // Names that map to one file share it; the file carries the customer built last.
  const qint64 a = customer(U("甲乙:丙丁有限公司"));
  const qint64 b = customer(U("甲乙/丙丁有限公司"));
  ASSERT_TRUE(_sync_local_json(a));
  ASSERT_TRUE(_sync_local_json(b));
  EXPECT_EQ(json(U("甲乙_丙丁有限公司"))["cid"], b);

  const QString emoji = U("😀控\x01\n制符");
  const QString long_name = QString(1000, QChar(u'长'));
  const qint64 c_emoji = customer(emoji);
  const qint64 c_long = customer(long_name);
  const qint64 c_dots = customer(U("...."));
  const qint64 c_blank = customer(U("    "));
  EXPECT_TRUE(_sync_local_json(c_emoji));
  EXPECT_TRUE(has_file(emoji));
  EXPECT_TRUE(_sync_local_json(c_dots));
  EXPECT_TRUE(has_file(U("....")));
  EXPECT_FALSE(_sync_local_json(c_blank));
  log.clear();
  EXPECT_FALSE(_sync_local_json(c_long));  // past the file system's name length
  EXPECT_EQ(log.count(U("[本地快照失败] ")), 1);

  // A 10 MB file goes through whole; a folder named like a file and a read-only folder fail.
  const qint64 big = customer(U("大文件贸易有限公司"));
  ojson content = ojson::object();
  content["history"] = std::string(10 * 1024 * 1024, 'h');
  put(U("大文件贸易有限公司"), QByteArray::fromStdString(content.dump()));
  ASSERT_TRUE(_sync_local_json(big));
  EXPECT_EQ(json(U("大文件贸易有限公司"))["history"].get_ref<const std::string&>().size(), 10u * 1024 * 1024);
  const qint64 dir = customer(U("x文件夹有限公司"));
  QDir().mkpath(path_of(U("x文件夹有限公司")));
  log.clear();
  EXPECT_FALSE(_sync_local_json(dir));
  EXPECT_TRUE(QFileInfo(path_of(U("x文件夹有限公司"))).isDir());
  EXPECT_EQ(log.count(U("[本地快照失败] ")), 1);
  if (::geteuid() != 0) {  // root writes anywhere
    QFile::setPermissions(LEAD_FILES_DIR, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    log.clear();
    EXPECT_FALSE(_sync_local_json(a));
    EXPECT_EQ(log.count(U("[本地快照失败] ")), 1);
    QFile::setPermissions(LEAD_FILES_DIR, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // Nothing lies outside the folder but the database's own files, and no temporary file stays.
  QStringList outside;
  for (QDirIterator it(QStringLiteral("."), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    const QString f = it.next();
    if (!f.startsWith(U("./") + LEAD_FILES_DIR + U("/")) && !f.startsWith(U("./data/"))) outside << f;
  }
  EXPECT_TRUE(outside.isEmpty()) << outside.join(U(", ")).toStdString();
  for (const QString& f : QDir(LEAD_FILES_DIR).entryList(QDir::Files | QDir::Hidden))
    EXPECT_TRUE(f.endsWith(U(".json"))) << f.toStdString();
}

// A snapshot build and the card run's dictionary write of one file, at once, many times:
// both sets of keys survive every round.
TEST_F(SnapshotDocumentTest, SnapshotAndLeadWritersOfOneFileKeepBothKeys) {
  const QString name = U("并发快照有限公司");
  const qint64 cid = customer(name);
  const ojson organizer = _sync_read_organizer();
  for (int round = 0; round < 100; ++round) {
    const QString hint = U("简称%1").arg(round);
    std::thread card([&] {
      _save_company_dict(name, hint);
      _db_pool_close_thread();
    });
    _sync_local_json(cid, &organizer);
    card.join();
    const ojson doc = json(name);
    ASSERT_EQ(doc["cid"], cid) << round;
    ASSERT_TRUE(doc.contains("identity")) << round;
    ASSERT_NE(std::find(doc["alias"].begin(), doc["alias"].end(), ojson(hint.toStdString())), doc["alias"].end()) << round;
  }
  EXPECT_EQ(json(name)["alias"].size(), 100u);
}

}  // namespace
}  // namespace vm::test
