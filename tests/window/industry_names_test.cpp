// The industry edition reads an industry alike by either of its two names: the focus name
// the start guide and the tabs store ("工业机械") and the matrix dictionary's key that
// earlier re-filings stored on customers ("工业机械 (IME)"). Each reader below is run once
// with the customer (or the working industry, or the material) stored under each name,
// through its real entry, and gives the same result.
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ammo/ammo_snapshot.h"
#include "ammo/intel_tabs.h"
#include "ammo/manual_distribution.h"
#include "ammo/product_buckets.h"
#include "banner/next_step_choice.h"
#include "cards/prompt_context.h"
#include "cards/radar_claim.h"
#include "chat/ammo_pool.h"
#include "chat/profile_intake.h"
#include "chat/send_controller.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/text.h"
#include "customers/country_capsules.h"
#include "customers/tree_actions.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "intel/intel_link_actions.h"
#include "radar/cluster_payload.h"
#include "radar/dashboard_data.h"
#include "radar/dashboard_fixture.h"
#include "radar/dispatch_prefetch.h"
#include "radar/feedback_mix.h"
#include "radar/intel_cleanup.h"
#include "radar/intel_pool_view.h"
#include "radar/product_rotation.h"
#include "radar/radar_distribution.h"
#include "radar/radar_run_guard.h"
#include "radar/radar_skip_rules.h"
#include "radar/radar_todo.h"
#include "radar/run_days.h"
#include "roleplay/roleplay_review.h"
#include "welcome/intel_chips.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

// Decodes a UTF-8 literal into a QString. The literals hold Chinese text, so an explicit UTF-8
// decode keeps comparisons with stored text exact.
QString U(const char* s) { return QString::fromUtf8(s); }

// The two spellings under test. The loop at the end of the test hands each of them to every
// reader, while the industry a reader passes as an argument is mostly kFocus.
const QString kFocus = U("工业机械");
const QString kKey = U("工业机械 (IME)");
const QString kShow = U("2027越南（胡志明）工业机械展");
// Must match a category key of the dictionary in SetUp exactly, because readers tie the customer's
// line to its words through that key.
const QString kLine = U("A1 机床与金属加工");
// The same name occurs inside kNews and in the radar answer below, which is how an item comes to
// name this customer.
const QString kCompany = U("海防精密激光有限公司");
const QString kNews = U("越南海防精密激光有限公司采购激光切割设备");

// The words of a space-separated draw in a fixed order, whatever order the draw gave.
QString sorted_words(const QString& s) {
  // Applied to both the actual and the expected words, so only the set of words and their repeats
  // matter. Empty parts are dropped, so a doubled or trailing space changes nothing.
  QStringList w = s.split(u' ', Qt::SkipEmptyParts);
  std::sort(w.begin(), w.end());
  return w.join(u' ');
}

// Fixture shared by all readers. It fixes the dictionary, the working show and industry, and the
// clock. Its helpers take the industry name as a parameter, so a reader can store the same rows
// under either spelling and call the code under test with the focus name.
class IndustryNames : public test::DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    // The industries are keyed by the long names only, so a plain lookup of the focus name finds
    // no entry. The second industry and its Thai show are there to be left out: results that
    // mention 泰国 or 电饭煲 would mean that the name matching had become too wide.
    set_MATRIX_DICT(ojson::parse(R"J({
      "industries": {
        "工业机械 (IME)": {"categories": {"A1 机床与金属加工": ["数控机床", "加工中心", "激光切割"],
                                           "A2 智能制造及自动化": ["工业机器人", "机器视觉"],
                                           "五金工具与焊接设备": ["焊机", "电动工具"]}},
        "家电3C (HEA)": {"categories": {"厨房电器": ["电饭煲"]}}},
      "exhibition_batches": [{"batch_name": "2027东南亚波段", "countries": [
        {"country": "越南", "industry": "工业机械 (IME)", "exhibition_name": "2027越南（胡志明）工业机械展"},
        {"country": "泰国", "industry": "家电3C (HEA)", "exhibition_name": "2027泰国（曼谷）家电展"}]}]})J"));
    CONFIG.set("view_mode", "industry");
    // The focus list holds the short names, unlike the dictionary above, so both spellings are in
    // play even before a customer is stored.
    CONFIG.set("focus_industries", ojson::array({"工业机械", "家电3C"}));
    CONFIG.set("current_industry", to_utf8(kFocus));
    CONFIG.set("current_exhibition", to_utf8(kShow));
    // Pins the clock to ten o'clock on kToday. Readers such as _fetch_data() take no date, so rows
    // stored with day(0) count as today's only while the clock agrees.
    _set_beijing_time_for_tests(QDateTime(kToday, QTime(10, 0), Qt::UTC));
  }
  // Undoes what outlives a single test object: the installed material library, the replaced
  // dictionaries and the shifted clock. Without this, later tests in the same process would run
  // with these values.
  void TearDown() override {
    install_ammo_library(nullptr);
    _reset_dictionaries();
    _reset_time_offset();
    DashboardTest::TearDown();
  }
  // A live customer of the show, stored with `industry`.
  qint64 show_customer(const QString& industry, const test::Cols& more = {}) {
    // Entries of `more` are merged over these defaults. The full name and the company are both
    // kCompany, the name that the news text and the radar answer contain.
    const qint64 id = customer(U("客户"), test::merged({{U("full_name"), kCompany},
                                                       {U("company"), kCompany},
                                                       {U("industry"), industry},
                                                       {U("product_line"), kLine},
                                                       {U("target_country"), U("越南")}},
                                                      more));
    // Ties the customer to the show in a table of its own, which the test loop empties by name in
    // addition to calling wipe().
    insert(U("customer_exhibitions"), {{U("customer_id"), id}, {U("exhibition_name"), kShow}});
    return id;
  }
  // The show's material: a fact filed under `material`, a common one and one of another industry.
  static ojson library(const QString& material) {
    // All three blocks belong to the same show, so only the industry field can tell them apart.
    // Readers expect blk-01 and blk-02; blk-03 guards against taking in another industry's
    // material.
    ojson blocks = ojson::object();
    blocks["blk-01"] = {{"dimension", "买家"}, {"content", "越南买家名单"}, {"industry", to_utf8(material)}};
    blocks["blk-02"] = {{"dimension", "政策"}, {"content", "出口退税"}, {"industry", "通用"}};
    blocks["blk-03"] = {{"dimension", "买家"}, {"content", "厨电买家"}, {"industry", "家电3C (HEA)"}};
    ojson lib = ojson::object();
    lib["exhibitions"][to_utf8(kShow)]["blocks"] = blocks;
    return lib;
  }
  // An item the radar stored today for the show, filed under `industry`.
  qint64 show_intel(const QString& industry, const test::Cols& more = {}) {
    // Columns given in `more` take the place of these, as when a reader passes its own content,
    // tags or intel_kind. The cluster id is computed by radar_cluster_id() from the show, the same
    // call with which the stored-answer reader looks the item up.
    return intel(kNews, day(0), test::merged({{U("target_exhibition"), kShow},
                                              {U("industry"), industry},
                                              {U("cluster_id"), radar_cluster_id(kShow)},
                                              {U("tags"), U("A1 机床与金属加工|激光切割|买家")},
                                              {U("signal_type"), U("customer_news")},
                                              {U("intel_kind"), U("customer_news")},
                                              {U("country"), U("越南")},
                                              {U("is_starred"), 0}},
                                             more));
  }
  // Its push to customer `cid`, filed under `industry`.
  qint64 show_push(qint64 cid, qint64 iid, const QString& industry, const test::Cols& more = {}) {
    // Carries the industry separately from the intel row, so a reader can file the item under one
    // name and its push under the other, as the hand push reader does.
    return link(cid, iid, day(0), test::merged({{U("target_exhibition"), kShow},
                                                {U("industry"), industry},
                                                {U("cluster_id"), radar_cluster_id(kShow)}},
                                               more));
  }
  // The status of each push of the customer in insertion order, since the rows are sorted by id. A
  // reader that stores two pushes can therefore expect a fixed text such as "sent、unread".
  QString push_statuses(qint64 cid) {
    QStringList out;
    for (const DbRow& r : conn()->execute(U("SELECT status FROM customer_intel WHERE customer_id = ? ORDER BY id"), {cid})
                              .fetchall())
      out << r[0].toString();
    return out.join(U("、"));
  }
  // A fixed seed makes random draws repeatable. The settings are a snapshot taken at this call, so
  // a CONFIG change has to come before it to be seen by the run.
  RadarRunContext run_context() {
    RadarRunContext ctx;
    ctx.today = kToday;
    ctx.rng.seed(7);
    ctx.settings = CONFIG.snapshot();
    return ctx;
  }
  // Drops the customer's row on the top-level root `root` of an industry tree and waits
  // for the notice: its industry, its line and the notice.
  QString drop_on_root(qint64 id, const QString& root) {
    // Built by hand, with labels made of a marker, the name and a count in brackets. The drop code
    // therefore has to get the industry out of a decorated label.
    QTreeWidget tree;
    tree.resize(400, 600);
    auto* own = new QTreeWidgetItem(QStringList{U("▼  工业机械   (1)")});
    tree.addTopLevelItem(own);
    auto* line = new QTreeWidgetItem(QStringList{U("▼  ") + kLine + U("   (1)")});
    own->addChild(line);
    auto* row = new QTreeWidgetItem(QStringList{U("客户")});
    row->setData(0, Qt::UserRole, id);
    line->addChild(row);
    auto* other = new QTreeWidgetItem(QStringList{U("▶  家电3C   (0)")});
    tree.addTopLevelItem(other);
    // visualItemRect() gives an empty rectangle for an item under a collapsed parent, so the tree
    // is expanded and shown before positions are taken.
    tree.expandAll();
    tree.show();
    CustomerId current = NO_CUSTOMER;
    TreeActions actions(current, TreeActionWidgets{nullptr, &tree});
    QString toast;
    actions.hooks.show_toast = [&](const QString& s) { toast = s; };
    // The mime data of the event below is empty, so the dragged customer can only be found through
    // the tree's own state.
    tree.setCurrentItem(row);
    QMimeData mime;
    // A root name other than kFocus selects the second root. The drop point is the centre of that
    // item's row.
    QDropEvent ev(tree.visualItemRect(root == kFocus ? own : other).center(), Qt::MoveAction, &mime, Qt::LeftButton,
                  Qt::NoModifier);
    // The handler is called directly instead of through a simulated drag, and must report the
    // event as handled.
    EXPECT_TRUE(actions._tree_drop_event(&ev));
    EXPECT_TRUE(test::wait_until([&] { return !toast.isEmpty(); }));
    // Read only after the notice has come, when the move is done. A drop on 家电3C changes the
    // industry but keeps the line text, and the notice says that the line is not in that industry.
    // A drop on the own root leaves "工业机械/A1 机床与金属加工", so a customer stored under the long key
    // ends up with the focus name.
    return text(U("SELECT industry || '/' || product_line FROM customers WHERE id = ?"), {id}) + U("｜") + toast;
  }
};

// The radar answer that names the customer: one item of the show's country, of `date`.
QString answer_naming_the_customer(const QString& date) {
  // Written in the labelled line format that _parse_and_distribute_intel() reads. The company
  // stands in both the summary and the core facts, and the country equals the customer's target
  // country. Callers pass day(-1), an item published the day before the run.
  return U("[摘要] 越南海防精密激光有限公司扩产新工厂，采购激光切割设备\n[发布] %1\n[国家] 越南\n[类别] customer_news\n"
           "[标签] 激光|买家\n[分数] 90\n[来源] https://vnexpress.net/a\n📰【原文核心事实】\n"
           "越南海防精密激光有限公司扩产新工厂，采购激光切割设备")
      .arg(date);
}

// A table of readers, each run twice by the loop at the end. A reader stores its rows under the
// given name, calls the code under test and folds what it sees into one string: "｜" separates
// different results and "、" the items of a list. One comparison thus covers counts, contents and
// log lines together.
TEST_F(IndustryNames, EveryReaderGivesTheSameResultForBothNames) {
  struct Reader {
    const char* what;
    std::function<QString(const QString& stored)> read;  // stored: the name under test
    // A fixed text instead of a comparison between the two runs, so a reader that fails in the
    // same way for both names, for example by finding nothing, is noticed too.
    QString expected;
  };
  const std::vector<Reader> readers = {
      {"the day's push to a customer of the show",
       [&](const QString& stored) {
         // The run itself is given kFocus. With the long key stored, the push arrives only if the
         // customer's industry is matched across the two names.
         const qint64 id = show_customer(stored);
         RadarDistSetup s;
         s.today = day(0);
         s.now = QDateTime(kToday, QTime(10, 0), Qt::UTC);
         s.mode_snap = QStringLiteral("industry");
         RadarDistribution dist(s);
         EXPECT_TRUE(dist._parse_and_distribute_intel(conn()->raw(), answer_naming_the_customer(day(-1)), kShow, kFocus));
         return QString::number(scalar(U("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ?"), {id}));
       },
       U("1")},
      {"the day's search direction from the customers' lines",
       [&](const QString& stored) {
         show_customer(stored);
         RadarRunContext ctx = run_context();
         const RotatedProductData rot = _get_rotated_product_data(ctx, kFocus, &conn()->raw());
         QStringList quota;
         // The single customer line takes the whole quota, which gives "A1 机床与金属加工 10". The search
         // words are the three that the dictionary lists for that line.
         for (const auto& [line, n] : rot.product_quota) quota << line + U(" ") + QString::number(n);
         return quota.join(U("、")) + U("｜") + sorted_words(rot.sub_query_str);
       },
       kLine + U(" 10｜") + sorted_words(U("数控机床 加工中心 激光切割"))},
      {"the welcome page's pool opportunity",
       [&](const QString& stored) {
         // This customer is not linked to the show. The item's text shares 钣金 and 切割机 with the
         // customer's downstream and subline, and its country is the customer's, so the two fit on
         // content once the industry names are matched.
         customer(U("池客"), {{U("industry"), stored},
                             {U("product_subline"), U("激光切割机")},
                             {U("downstream"), U("钣金")},
                             {U("target_country"), U("越南")}});
         // An item of the pool filed under the same name.
         pool(intel(U("越南钣金厂新上切割机产线"), day(-30),
                    {{U("signal_type"), U("competitor")},
                     {U("country"), U("越南")},
                     {U("intel_kind"), U("market")},
                     {U("industry"), stored}}),
              day(-1));
         QStringList offered;
         // Only the part of the reason before the first "｜" is compared, because the rest is
         // detail that this test does not fix.
         for (const RadarTodo& t : build_radar_todo_top50(conn()->raw(), QString(), kFocus))
           offered << t.name + U("｜") + t.reason.section(u'｜', 0, 0);
         return offered.join(U("、"));
       },
       U("池客｜池机会")},
      {"the welcome page's to-do of a push filed under the name",
       [&](const QString& stored) {
         const qint64 id = customer(U("待办客"), {{U("industry"), stored}});
         // The customer, the item and the push all carry the name under test, while the to-do list
         // is asked for the focus name.
         link(id, intel(U("越南钣金厂采购切割机"), day(-1), {{U("industry"), stored}}), day(-1),
              {{U("industry"), stored}, {U("target_exhibition"), kShow}});
         QStringList listed;
         for (const RadarTodo& t : build_radar_todo_top50(conn()->raw(), QString(), kFocus)) listed << t.name;
         return listed.join(U("、"));
       },
       U("待办客")},
      {"the profile's show capsules",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         // The parent widget lives on the stack and owns the layout and the buttons, so they go
         // away with it. The capsules are read back as button texts: only 越南 is expected, because
         // the Thai show belongs to 家电3C.
         QWidget w;
         auto* layout = new QVBoxLayout(&w);
         CountryCapsules capsules(&w, layout);
         capsules._render_matrix_countries(id);
         QStringList shown;
         for (const QPushButton* b : w.findChildren<QPushButton*>()) shown << b->text();
         return shown.join(U("、"));
       },
       U("越南")},
      {"a drop on the root of another industry",
       [&](const QString& stored) { return drop_on_root(show_customer(stored), U("家电3C")); },
       U("家电3C/") + kLine + U("｜✅ 已将客户归入【家电3C】，其产品线不在该行业下，暂列【未分类】，可右键「移动到分组」选择产品线")},
      {"a drop on the customer's own root",
       [&](const QString& stored) { return drop_on_root(show_customer(stored), kFocus); },
       kFocus + U("/") + kLine + U("｜✅ 已成功移动客户至【工业机械 · ") + kLine + U("】")},
      // The working industry by either name.
      {"the day's rotation without customers",
       [&](const QString& working) {
         // The capture has to exist before the call so that the rotation's log line is counted.
         // With a null database there are no customer lines to follow, and the draw comes from the
         // dictionary: three categories, and for this day and seed the words of 五金工具与焊接设备.
         test::LogCapture log;
         RadarRunContext ctx = run_context();
         const RotatedProductData rot = _get_rotated_product_data(ctx, working, nullptr);
         return QString::number(rot.cats.size()) + U("｜") + sorted_words(rot.sub_query_str) + U("｜") +
                QString::number(log.count(U("[雷达轮播] 今日主攻产品线: ")));
       },
       U("3｜") + sorted_words(U("焊机 电动工具")) + U("｜1")},
      {"the exhibitor workbook's buckets",
       [&](const QString& working) {
         // Here the working industry itself takes the name under test. The three companies fall
         // one each into the A1 line by 数控机床, the welding line by 焊机, and 其他 for 茶叶, which no
         // category lists.
         CONFIG.set("current_industry", to_utf8(working));
         QStringList lines;
         for (const PeerBlock& b : build_bucket_blocks({{U("青岛精密数控有限公司"), U("数控机床"), {}},
                                                        {U("宁波焊接设备厂"), U("焊机"), {}},
                                                        {U("杭州茶叶公司"), U("茶叶"), {}}})
                                       .blocks)
           lines << b.bucket_name;
         // Puts the focus name back, since CONFIG is shared and the readers that follow depend on
         // the value from SetUp.
         CONFIG.set("current_industry", to_utf8(kFocus));
         return lines.join(U("、"));
       },
       kLine + U("、五金工具与焊接设备、其他")},
      // The material's industry by either name.
      {"the report prompt's material block",
       [&](const QString& material) {
         // The customer keeps the focus name, so the material's spelling is the only thing that
         // changes between the two runs.
         const qint64 id = show_customer(kFocus);
         // The library is installed for the whole process and stays in place for the readers that
         // follow, until TearDown removes it.
         install_ammo_library(std::make_shared<const ojson>(library(material)));
         PromptContext ctx;
         const QString block = ctx._build_ammo_context(id, kLine);
         QStringList ids;
         // The prompt is one text, so a block counts as used when its id appears in square
         // brackets.
         for (const char* b : {"blk-01", "blk-02", "blk-03"})
           if (block.contains(U("[") + U(b) + U("]"))) ids << U(b);
         return ids.join(U("、"));
       },
       U("blk-01、blk-02")},
      {"the customer page's material list",
       [&](const QString& material) {
         // The library is passed in directly, so this reader does not depend on the installed one.
         // The four groups are joined and the ids sorted, which makes the result independent of
         // the group a block lands in.
         const AmmoPool pool = _get_classified_ammo_pool(library(material), QString(), std::nullopt, current_ammo_context());
         QStringList ids;
         for (const AmmoItem& i : pool.buyers + pool.policies + pool.competitors + pool.others) ids << i.id;
         ids.sort();
         return ids.join(U("、"));
       },
       U("blk-01、blk-02")},
      // Intel rows and pushes filed under either name (an earlier build filed the radar's
      // rows under the key), read for the working industry's focus name.
      {"the welcome page's intel chips",
       [&](const QString& stored) {
         show_intel(stored);
         // Counts chips by the prefix of their intel link in each of the two rows. One in each row
         // means that the item is offered in both places and not twice in either.
         return QString::number(build_welcome_chip_row().count(U("__VM__chip_search__intel_"))) + U("｜") +
                QString::number(build_hint_chip_row().count(U("__VM__chip_search__intel_")));
       },
       U("1｜1")},
      {"the morning dashboard's intel",
       [&](const QString& stored) {
         show_intel(stored);
         QStringList shown;
         for (const DashboardIntel& i : _fetch_data().all_intels) shown << i.content;
         return shown.join(U("、"));
       },
       kNews},
      {"the report prompt's radar context",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         show_push(id, show_intel(stored), stored);
         PromptContext ctx;
         DbCursor c = conn()->cursor();
         // Both parts of the prompt are checked by counting the news text, so an item that is
         // missing and one that is repeated both fail.
         return QString::number(ctx._get_radar_context(c, id).count(kNews)) + U("｜") +
                QString::number(ctx._fetch_unread_radar(c, id, kShow).count(kNews));
       },
       U("1｜1")},
      {"a new card's claim of the radar's items",
       [&](const QString& stored) {
         show_intel(stored);
         DbCursor c = conn()->cursor();
         return QString::number(_fetch_candidate_radars(c, kShow, kFocus).size());
       },
       U("1")},
      {"a sent reply marks the day's pushes and brings the next one up",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         show_push(id, show_intel(stored), stored);
         // A second item with its own text, held back as pending and dated a day earlier, stands
         // ready to be brought up when the first push is answered.
         show_push(id, show_intel(stored, {{U("content"), U("越南海防扩建第二工厂")}}), stored,
                   {{U("status"), U("pending")}, {U("intel_date"), day(-1)}});
         DbCursor c = conn()->cursor();
         // Today's push turns to sent and the pending one to unread, which in id order reads
         // "sent、unread".
         mark_intel_links_sent(c, id, 0, day(0), kShow, kFocus, nullptr);
         conn()->commit();
         return push_statuses(id);
       },
       U("sent、unread")},
      {"the banner's ignore of the newest push",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         show_push(id, show_intel(stored), stored);
         ignore_or_pend_intel(id, true, std::nullopt, 0, 1, intel_working_context());
         return push_statuses(id);
       },
       U("ignored")},
      {"the report check's corpus of the show's items",
       [&](const QString& stored) {
         show_intel(stored);
         // Aimed at the same show but filed under the other industry. It must stay out of the
         // corpus, which shows that matching the show alone is not enough.
         intel(U("泰国厨电展会预告"), day(0), {{U("target_exhibition"), kShow}, {U("industry"), U("家电3C (HEA)")}});
         QStringList corpus = _claim_extra_corpus(0);
         // Empty entries may be part of the corpus and are dropped, so only real texts are
         // compared.
         corpus.removeAll(QString());
         return corpus.join(U("、"));
       },
       kNews},
      {"the practice review's radar card",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         show_push(id, show_intel(stored), stored);
         return rp_radar_tactic_content(id, kShow, kFocus);
       },
       kNews},
      {"the radar's guards of the day's run",
       [&](const QString& stored) {
         show_intel(stored);
         // Marks the show as already run today. The guards look at two sources, the stored items
         // and this table, and both are filed under the name under test.
         insert(U("radar_run_days"), {{U("run_date"), day(0)},
                                      {U("exhibition"), kShow},
                                      {U("industry"), stored},
                                      {U("claimed_by"), QString()}});
         test::LogCapture log;
         RadarRunContext ctx = run_context();
         const bool skipped = _check_radar_skip_rules(ctx, conn()->raw(), kShow, kFocus).skip;
         // Four results in one: one item counted today, the day marked as run, the run skipped,
         // and the skip logged once. QString::number() turns a bool into 1 or 0.
         return QString::number(_count_radar_intel_today(conn()->raw(), day(0), {{kShow, kFocus}})) + U("｜") +
                QString::number(_radar_ran_today(conn()->raw(), day(0), kShow, kFocus)) + U("｜") +
                QString::number(skipped) + U("｜") + QString::number(log.count(U("今天已经搜过了")));
       },
       U("1｜1｜1｜1")},
      {"a forced refresh replaces the day's items of its context",
       [&](const QString& stored) {
         show_push(show_customer(stored), show_intel(stored), stored);
         _clear_forced_context(conn()->raw(), day(0), kShow, kFocus);
         // Both tables are counted, so a push left behind after its item was deleted would show as
         // "0｜1".
         return QString::number(scalar(U("SELECT COUNT(*) FROM daily_intel"))) + U("｜") +
                QString::number(scalar(U("SELECT COUNT(*) FROM customer_intel")));
       },
       U("0｜0")},
      {"the day's stored answer reused for the cluster",
       [&](const QString& stored) {
         show_intel(stored);
         return QString::number(
             cluster_payload_from_db(conn()->raw(), radar_cluster_id(kShow), day(0), kFocus).count(kNews));
       },
       U("1")},
      {"the radar's item of the day stored once",
       [&](const QString& stored) {
         show_customer(stored);
         RadarDistSetup s;
         s.today = day(0);
         s.now = QDateTime(kToday, QTime(10, 0), Qt::UTC);
         s.mode_snap = QStringLiteral("industry");
         // The first run stores the item and its push. The updates below then refile both under
         // the tested name, and the same answer is processed again. Each run uses a new object, so
         // a duplicate can be recognised only from the database.
         RadarDistribution(s)._parse_and_distribute_intel(conn()->raw(), answer_naming_the_customer(day(-1)), kShow,
                                                           kFocus);
         // As an earlier build filed it.
         conn()->execute(U("UPDATE daily_intel SET industry = ?"), {stored});
         conn()->execute(U("UPDATE customer_intel SET industry = ?"), {stored});
         conn()->commit();
         RadarDistribution(s)._parse_and_distribute_intel(conn()->raw(), answer_naming_the_customer(day(-1)), kShow,
                                                           kFocus);
         // "1｜1" means that the second run added neither an item nor a push. If the refiled rows
         // were not recognised, the counts would go up.
         return QString::number(scalar(U("SELECT COUNT(*) FROM daily_intel"))) + U("｜") +
                QString::number(scalar(U("SELECT COUNT(*) FROM customer_intel")));
       },
       U("1｜1")},
      {"the radar's feedback mix and stats line",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         // The push is stored as sent, so the feedback query has a handled item to count, and the
         // stats line reports its signal type as customer_news=1.
         show_push(id, show_intel(stored), stored, {{U("status"), U("sent")}});
         test::LogCapture log;
         _print_radar_stats(conn()->raw(), kShow, kFocus, day(0), RadarStats{}, 0);
         return QString::number(_fetch_sales_data(conn()->raw(), kFocus, kToday).size()) + U("｜") +
                QString::number(log.count(U("类别分布 customer_news=1")));
       },
       U("1｜1")},
      {"the material window's intel tab",
       [&](const QString& stored) {
         show_intel(stored);
         QStringList shown;
         for (const IntelTabRow& r : daily_intel_rows()) shown << r.content;
         return shown.join(U("、"));
       },
       kNews},
      {"a hand push of an item pushed before under either name",
       [&](const QString& stored) {
         // The item pasted today under the focus name, pushed by an earlier build under
         // `stored`; and an item that build filed under `stored` itself.
         const qint64 pushed = show_customer(stored);
         const qint64 iid = show_intel(kFocus, {{U("tags"), U("通用|买家")}});
         // Already read, and filed under the tested name while the item has the focus name. The
         // hand push below must recognise it and leave the table at one row.
         show_push(pushed, iid, stored, {{U("status"), U("read")}});
         _do_manual_distribute(iid);
         const QString again = QString::number(scalar(U("SELECT COUNT(*) FROM customer_intel")));
         // Starts the second half with no customer or push from the first, so the final query sees
         // only what the second hand push writes.
         wipe();
         show_customer(stored);
         _do_manual_distribute(show_intel(stored, {{U("tags"), U("通用|买家")}}));
         // group_concat joins the industries of all pushes with commas. A lone 工业机械 therefore
         // proves two things at once: exactly one push was written, and it carries the focus name
         // even when the item has the long key.
         return again + U("｜") + text(U("SELECT group_concat(industry) FROM customer_intel"));
       },
       U("1｜工业机械")},
      {"the radar's prefetch of the day's pushes",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         show_push(id, show_intel(stored), stored);
         const DispatchData d = DispatchPrefetch(QDateTime(kToday, QTime(10, 0), Qt::UTC))
                                    ._prefetch_radar_dispatch_data(conn()->raw(), kShow, kFocus);
         // value() gives 0 or an empty map for an unknown customer, so a missed push reads as
         // "0｜0｜". The expected 买家 is one of the tags set by show_intel().
         return QString::number(d.dict_today_counts.value(id)) + U("｜") + QString::number(d.dict_unread.value(id)) +
                U("｜") + QStringList(d.dict_cool.value(id).keys()).join(U(","));
       },
       U("1｜1｜买家")},
      {"the pool's items of the industry from other shows",
       [&](const QString& stored) {
         // The show's own market item is on the dashboard already; another show's is the pool's.
         show_intel(stored, {{U("content"), U("本展行业动态")}, {U("intel_kind"), U("market")}});
         // Differs from the item above only in its text and target show, so the show decides which
         // of the two the pool lists.
         show_intel(stored, {{U("content"), U("邻展行业动态")},
                             {U("intel_kind"), U("market")},
                             {U("target_exhibition"), U("2027印尼（雅加达）工业机械展")}});
         QStringList shown;
         for (const PoolRow& p : build_intel_pool(conn()->raw(), kShow, kFocus, 5, kToday)) shown << p.content;
         return shown.join(U("、"));
       },
       U("邻展行业动态")},
      {"the banner's pool proposal",
       [&](const QString& stored) {
         const qint64 id = show_customer(stored);
         pool(show_intel(stored, {{U("intel_kind"), U("market")}, {U("target_exhibition"), U("2027印尼（雅加达）工业机械展")}}),
              day(0));
         // The scoring function is replaced by one that gives each pair 90. The choice then rests
         // on how items are looked up for the customer, not on how well their texts fit.
         PoolContext ctx{kShow, kFocus, QString(),
                         [](const FitCustomerView&, const FitIntelView&, const QDate&, const QString&) {
                           IntelFit fit;
                           fit.score = 90;
                           return fit;
                         }};
         DbCursor c = conn()->cursor();
         const auto proposal = _best_pool_intel_for_customer(c, id, {}, ctx, QDateTime(kToday, QTime(10, 0), Qt::UTC));
         // No proposal becomes an empty string, so a miss appears as an ordinary mismatch with
         // kNews.
         return proposal ? proposal->content.toString() : QString();
       },
       kNews},
  };
  for (const Reader& r : readers) {
    for (const QString& name : {kFocus, kKey}) {
      // Each run starts from empty tables. The two tables below are cleared by name as well: a
      // leftover radar_run_days row, for instance, would mark the show as already run for the next
      // reader.
      wipe();
      for (const char* t : {"customer_exhibitions", "radar_run_days"})
        conn()->execute(U("DELETE FROM ") + U(t));
      conn()->commit();
      // The message names the reader and the stored spelling. EXPECT_EQ does not stop the test, so
      // one failing reader does not hide the others.
      EXPECT_EQ(r.read(name), r.expected) << r.what << " / " << name.toStdString();
    }
  }
}

}  // namespace
}  // namespace vm
