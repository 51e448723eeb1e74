// The profile card: its rows and styles, the exhibitor mark, the reasoning popup and the
// 360° dialog, offscreen with the clock injected.
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "customers/profile_panel.h"
#include "customers/time_logic_dialog.h"
#include "customers/timeline_dialog.h"
#include "print_qstring.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/auto_fit_label.h"

namespace vm {
namespace {

// Calls the card's rule functions directly, with no panel, window or customer row, so a wrong rule
// fails here before the card tests further down that rely on it.
TEST(ProfileRules, RegistrationGradeAndSilenceAnchor) {
  struct Reg {
    QVariant in;
    QString out;
  };
  // Whitespace goes even from the middle of the address, and the bracketed source note goes
  // whether its brackets are full-width or ASCII. A value that holds only the note, only blanks or
  // nothing becomes the dash. Length is capped at 40 characters with no ellipsis: 50 go in, 40
  // come out.
  for (const Reg& r : std::vector<Reg>{{QStringLiteral("浙江省 宁波市（来源：公开资料）"), QStringLiteral("浙江省宁波市")},
                                       {QStringLiteral("浙江省\n宁波市(来源:官网)"), QStringLiteral("浙江省宁波市")},
                                       {QStringLiteral("（来源：公开资料）"), QStringLiteral("—")},
                                       {QString(50, QChar(u'地')), QString(40, QChar(u'地'))},
                                       {QStringLiteral("\u3000 \n"), QStringLiteral("—")},
                                       {QVariant(), QStringLiteral("—")}})
    EXPECT_EQ(_clean_registration_address(r.in), r.out) << r.in.toString().toStdString();

  struct Grade {
    QVariant in;
    QString value;
  };
  // The value is trimmed and its case ignored, but then it has to be the bare letter: "A类" is not
  // read as A. It falls back to B, as "D", an empty string and a null do.
  for (const Grade& g : std::vector<Grade>{{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral(" c "), QStringLiteral("C")},
                                           {QStringLiteral("A类"), QStringLiteral("B")}, {QStringLiteral("D"), QStringLiteral("B")},
                                           {QString(), QStringLiteral("B")}, {QVariant(), QStringLiteral("B")}})
    EXPECT_EQ(grade_value(g.in), g.value) << g.in.toString().toStdString();
  const Theme& t = T();
  // The raw " c " goes in, so the look has to normalise the grade as grade_value does. The
  // expected colour is read from the current theme, not written out, so a palette change does not
  // break the check.
  EXPECT_EQ(grade_look(QStringLiteral(" c ")), (RowLook{QStringLiteral("C类（死单暂缓）"), QStringLiteral("color:") + t["text_light"] + QStringLiteral("; font-size:13px;")}));

  // The later of the two times wins whichever argument it is: first the second one (5 March over 1
  // March), then the first one (9 March over 5 March). An empty first argument leaves the second.
  EXPECT_EQ(silence_anchor(QStringLiteral("2026-03-01 10:00"), QStringLiteral("2026-03-05 09:00")), QStringLiteral("2026-03-05 09:00"));
  EXPECT_EQ(silence_anchor(QStringLiteral("2026-03-09 18:30"), QStringLiteral("2026-03-05 09:00")), QStringLiteral("2026-03-09 18:30"));
  EXPECT_EQ(silence_anchor(QString(), QStringLiteral("2026-03-05 09:00")), QStringLiteral("2026-03-05 09:00"));

  // ASCII and full-width semicolons and line breaks all separate items. Empty pieces are dropped,
  // so "c\n\nd" gives two items, not three; the next check shows that pieces made only of spaces
  // go too.
  EXPECT_EQ(time_basis_items(QStringLiteral("a;b；c\n\nd")), (QStringList{"a", "b", "c", "d"}));
  EXPECT_TRUE(time_basis_items(QStringLiteral(" ;；\n ; ")).isEmpty());
}

// Puts a real ProfilePanel on bare labels over the records database. The tests share `current` and
// the labels with the panel: they act through the panel, then read the result back from these
// members.
class ProfilePanelTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // Day counts are measured from this fixed 10 March 2026, so the dates in the tests only make
    // sense against it. TearDown resets the clock, or later tests in the same process would run on
    // it.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    // The labels are children of `window`, which deletes them. Each starts on the dash, so a test
    // that must prove the panel wrote a dash has to put another text there first.
    for (const char* key : {"name", "full_name", "phone", "grade", "product_line", "status", "time_window", "focus", "registration", "note"})
      labels.insert(QString::fromLatin1(key), new AutoFitLabel(QStringLiteral("—"), &window));
    for (AutoFitLabel* l : std::as_const(labels)) l->setTextFormat(Qt::PlainText);
    top = new QLabel(&window);
    top->setTextFormat(Qt::PlainText);
    card = new QLabel(&window);
    // A new child widget counts as hidden until it is shown. Without this call, the later check
    // that the card is hidden would pass even if the panel never touched it.
    card->show();
    panel = std::make_unique<ProfilePanel>(&window, current, labels, top, card);
  }
  // The panel goes first, while the database behind it still exists, and the base fixture's
  // teardown comes last.
  void TearDown() override {
    panel.reset();
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  // An unknown key yields a null label, which is then dereferenced, so this must not be asked for
  // a row that a test has removed.
  QString text(const char* key) const { return labels.value(QString::fromLatin1(key))->text(); }
  QString style(const char* key) const { return labels.value(QString::fromLatin1(key))->styleSheet(); }
  // Loads a customer as the panel does, fetch then draw. The ASSERT leaves only this helper: after
  // a missing row the calling test carries on and checks the labels as they were.
  void show(qint64 cid) {
    const std::optional<QVariantList> row = panel->_fetch_customer(cid);
    ASSERT_TRUE(row.has_value());
    panel->_update_profile_panel_ui(*row);
  }

  // Members are destroyed in reverse order, so `window`, which owns the labels, has to stay
  // declared before the things that point at them.
  QWidget window;
  QHash<QString, AutoFitLabel*> labels;
  QLabel* top = nullptr;
  QLabel* card = nullptr;
  CustomerId current;
  std::unique_ptr<ProfilePanel> panel;
};

TEST_F(ProfilePanelTest, FullCardShowsPlainTextRedPhoneGradeMarkAndUrgentTiming) {
  const Theme& t = T();
  // The values are untidy on purpose: markup in the name, spaces around the grade, and a list of
  // shows with a spaced comma and a trailing one.
  const qint64 cid = add_customer({{QStringLiteral("name"), QStringLiteral("<b>x</b><img src=x>")},
                                   {QStringLiteral("company"), QStringLiteral("甲")},
                                   {QStringLiteral("full_name"), QStringLiteral("宁波甲机械有限公司")},
                                   {QStringLiteral("phone"), QStringLiteral("13800000000")},
                                   {QStringLiteral("status"), QStringLiteral("跟进中")},
                                   {QStringLiteral("last_interaction"), QStringLiteral("2026-03-07 11:00")},
                                   {QStringLiteral("created_at"), QStringLiteral("2026-03-01 10:00")},
                                   {QStringLiteral("customer_grade"), QStringLiteral(" a ")},
                                   {QStringLiteral("product_subline"), QStringLiteral("数控机床")},
                                   {QStringLiteral("exhibition_ids"), QStringLiteral("甲展 , 乙展,")},
                                   {QStringLiteral("registration"), QStringLiteral("浙江省 宁波市（来源：公开资料）")},
                                   {QStringLiteral("time_window"), QStringLiteral("本周内紧急跟进")},
                                   {QStringLiteral("time_logic"), QStringLiteral("理由")}});
  // The roster names the company by its full name, not by the short "甲", and the show is the
  // second entry of "甲展 , 乙展,". The mark therefore depends on the list being split and trimmed.
  conn()->execute(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('宁波甲机械有限公司', '乙展')"));
  conn()->commit();
  QVariant rendered;
  panel->hooks._render_profile_exhibition = [&](const QVariant& id) { rendered = id; };
  show(cid);

  EXPECT_EQ(current, CustomerId(cid));
  EXPECT_EQ(rendered.toLongLong(), cid);
  EXPECT_EQ(labels.value("name")->full_text(), QStringLiteral("<b>x</b><img src=x>"));
  EXPECT_EQ(labels.value("name")->textFormat(), Qt::PlainText);
  EXPECT_EQ(top->text(), QStringLiteral("<b>x</b><img src=x> · 宁波甲机械有限公司"));
  EXPECT_EQ(style("phone"), QStringLiteral("color:") + t["danger_border"] + QStringLiteral("; font-size:13px; font-weight:bold;"));
  // From 7 March 11:00 to the fixed 10 March is 3 whole days. Counting from the creation date, 1
  // March, would give 9.
  EXPECT_EQ(text("status"), QStringLiteral("跟进中 · 静默 3 天"));
  EXPECT_EQ(text("grade"), QStringLiteral("A类（高潜必拿）"));
  EXPECT_TRUE(labels.value("product_line")->full_text().endsWith(QStringLiteral("   🏷️已参展")));
  EXPECT_EQ(style("product_line"), QStringLiteral("color:") + t["warn_border"] + QStringLiteral("; font-size:12px; font-weight:bold;"));
  EXPECT_EQ(text("registration"), QStringLiteral("浙江省宁波市"));
  EXPECT_EQ(text("focus"), QStringLiteral("—"));
  EXPECT_EQ(text("time_window"), QStringLiteral("本周内紧急跟进"));
  EXPECT_EQ(style("time_window"), QStringLiteral("color:") + t["danger_border"] + QStringLiteral("; font-size:12px; font-weight:bold;"));
  EXPECT_EQ(panel->_cache_time_logic, QStringLiteral("理由"));
  EXPECT_TRUE(card->isHidden());

  // The roster row of a show the customer is not bound to, or spelled otherwise, gives no mark.
  conn()->execute(QStringLiteral("UPDATE customers SET exhibition_ids = '甲展，乙展' WHERE id = ?"), {cid});
  conn()->commit();
  show(cid);
  // The full-width comma does not separate shows here, so "甲展，乙展" matches no roster row and the
  // product line comes back without its mark.
  EXPECT_EQ(labels.value("product_line")->full_text(), QStringLiteral("数控机床"));
}

TEST_F(ProfilePanelTest, EmptyCardKeepsShownNamesAndMissingRowsAreSkipped) {
  const Theme& t = T();
  const qint64 cid = add_customer({});
  // The NULLs are written by SQL after the insert. The row also keeps an old reasoning without a
  // timing, and a last contact ten days ahead of the fixed clock.
  conn()->execute(QStringLiteral("UPDATE customers SET status = NULL, customer_grade = NULL, created_at = NULL, last_interaction = '2026-03-20 10:00', "
                                 "time_logic = '旧理由' WHERE id = ?"),
                  {cid});
  conn()->commit();
  // An empty name leaves the text already on the label, while an empty full name is replaced by
  // the dash.
  labels.value("name")->setText(QStringLiteral("上一位"));
  // Deleting a label also takes it off its parent, so `window` does not delete it twice. The
  // update has to pass over rows that are not there.
  delete labels.take(QStringLiteral("grade"));
  delete labels.take(QStringLiteral("note"));
  panel->_cache_time_logic = QStringLiteral("上一位的理由");
  show(cid);
  EXPECT_EQ(text("name"), QStringLiteral("上一位"));
  EXPECT_EQ(text("full_name"), QStringLiteral("—"));
  EXPECT_EQ(top->text(), QString());  // no separator between two empty values
  EXPECT_EQ(text("phone"), QStringLiteral("—"));
  EXPECT_EQ(style("phone"), QStringLiteral("color:") + t["text_main"] + QStringLiteral("; font-size:12px;"));
  EXPECT_EQ(text("status"), QStringLiteral("待破冰 · 静默 0 天"));  // an anchor in the future
  EXPECT_EQ(text("product_line"), QStringLiteral("—"));
  EXPECT_EQ(text("time_window"), QStringLiteral("待推演"));
  EXPECT_EQ(style("time_window"), QStringLiteral("color:") + t["text_gray"] + QStringLiteral("; font-size:12px;"));
  // Neither the previous customer's reasoning nor this row's own '旧理由' may stay in the cache,
  // because a reasoning counts only together with a timing.
  EXPECT_TRUE(panel->_cache_time_logic.isEmpty());

  EXPECT_FALSE(panel->_fetch_customer(cid + 100).has_value());
  // Twenty columns are too few for the card. The throw has to come before the first label is
  // written, or the card would mix two customers; the unchanged status text shows that it does.
  QVariantList short_row(20);
  labels.value("status")->setText(QStringLiteral("不变"));
  EXPECT_THROW(panel->_update_profile_panel_ui(short_row), std::invalid_argument);
  EXPECT_EQ(text("status"), QStringLiteral("不变"));
}

TEST_F(ProfilePanelTest, ExhibitorCheckWithoutRosterTableIsLoggedAndUnmarked) {
  const qint64 cid = add_customer({{QStringLiteral("company"), QStringLiteral("甲")}, {QStringLiteral("exhibition_ids"), QStringLiteral("乙展")}});
  conn()->execute(QStringLiteral("DROP TABLE exhibitor_roster"));
  conn()->commit();
  test::LogCapture log;
  show(cid);
  EXPECT_TRUE(log.contains(QStringLiteral("[展商匹配异常] ")));
  EXPECT_EQ(text("product_line"), QStringLiteral("—"));
  EXPECT_FALSE(conn()->in_transaction());
  // The connection is passed as a function so that it is taken only when needed. With no customer
  // the answer is false before that function is called.
  EXPECT_FALSE(_check_exhibitor_status(NO_CUSTOMER, [&]() -> PooledConnectionPtr {
    ADD_FAILURE() << "no read without a customer";
    return get_connection();
  }));
}

TEST_F(ProfilePanelTest, PopupShowsEscapedReasoningSixBasisLinesAndWritesAfterClosing) {
  const qint64 cid = add_customer({{QStringLiteral("time_window"), QStringLiteral("立即")},
                                   {QStringLiteral("time_logic"), QStringLiteral("<img src=x> 先报价")},
                                   {QStringLiteral("time_basis"), QStringLiteral("一;二；三\n四;五;六;七;八")},
                                   {QStringLiteral("time_logic_at"), QStringLiteral("2026-01-05 10:00")}});
  show(cid);
  QString plain;
  // Starts as true so that the later check also fails when the hook never runs.
  bool dialog_open_at_go = true;
  panel->hooks._on_next_go = [&] { dialog_open_at_go = QApplication::activeModalWidget() != nullptr; };
  // The popup call blocks until its dialog closes, so the steps that read and click have to be set
  // up before it.
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* dlg = qobject_cast<TimeLogicDialog*>(w);
    if (!dlg) return false;
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("战术推演分析"));
    EXPECT_EQ(dlg->size(), QSize(480, 360));
    // Read before the click, while the dialog is still open. Had the reasoning been taken as HTML,
    // the img tag would be missing from this plain text.
    plain = dlg->browser->toPlainText();
    dlg->btn_write->click();
    return true;
  });
  panel->_show_time_logic_popup();
  EXPECT_TRUE(script.done());
  EXPECT_FALSE(dialog_open_at_go);
  EXPECT_TRUE(plain.contains(QStringLiteral("<img src=x> 先报价"))) << plain.toStdString();
  EXPECT_TRUE(plain.contains(QStringLiteral("6. 六")));
  // Eight items are stored, and the list stops after the sixth.
  EXPECT_FALSE(plain.contains(QStringLiteral("7. ")));
  // The rich-text view collapses the ideographic spaces; the page holds them.
  EXPECT_TRUE(plain.contains(QStringLiteral("推演生成：2026-01-05 10:00")));
  EXPECT_TRUE(time_logic_page_html(QStringLiteral("x"), read_time_logic_extras(current))
                  .contains(QStringLiteral("推演生成：2026-01-05 10:00\u3000｜\u3000有效期 30 天，到期建议重新推演")));
  EXPECT_TRUE(time_logic_page_html(QStringLiteral("x"), {QString(), QStringLiteral("a")})
                  .contains(QStringLiteral(">未记录推演时间（建议重新推演一次）</div>")));

  // Without a timing there is no reasoning: only the notice.
  conn()->execute(QStringLiteral("UPDATE customers SET time_window = '' WHERE id = ?"), {cid});
  conn()->commit();
  // The card has to be drawn again after the update, because the popup works from what the panel
  // cached at the last draw.
  show(cid);
  QString notice;
  test::ModalScript info;
  info.then([&](QWidget* w) {
    for (QLabel* l : w->findChildren<QLabel*>())
      if (!l->text().isEmpty()) notice += l->text();
    auto buttons = w->findChildren<QPushButton*>();
    if (buttons.isEmpty()) return false;
    buttons.first()->click();
    return true;
  });
  panel->_show_time_logic_popup();
  EXPECT_TRUE(notice.contains(QStringLiteral("该客户暂无详细的推演逻辑。")));
}

TEST_F(ProfilePanelTest, TimelineDialogShowsTheCardTodayAFoldedRowAndEarlier) {
  CONFIG.set("current_exhibition", "丙展");
  const qint64 cid = add_customer({{QStringLiteral("created_at"), QStringLiteral("2026-03-10 09:00")},
                                   {QStringLiteral("temperature"), QStringLiteral("<i>热</i>")},
                                   {QStringLiteral("history_summary"), QStringLiteral("总结")}});
  auto c = conn();
  c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'user', '<b>报价</b>', '2026-03-10 10:00')"), {cid});
  c->execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, '截图导入', 'x', '2026-03-10 09:30')"), {cid});
  // Nine days before the fixed date, so this event belongs under the "更早" heading, while the
  // message and the import fall on today.
  c->execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, '合作达成', '丁展', '2026-03-01 09:30')"), {cid});
  c->commit();
  // Sets the customer without drawing the card: the timeline needs only the current id.
  set_customer(current, QVariant(cid));

  QStringList texts;
  QString card_text;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* dlg = qobject_cast<TimelineDialog*>(w);
    if (!dlg) return false;
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("客户全景 360°"));
    card_text = dlg->card->text();
    // These are the labels' source texts, not what is painted, so the checks below look for
    // escaped entities such as &lt;b&gt;.
    for (QLabel* l : dlg->content_lay->parentWidget()->findChildren<QLabel*>()) texts << l->text();
    dlg->btn_close->click();
    return true;
  });
  panel->_show_customer_timeline();
  ASSERT_TRUE(script.done());
  EXPECT_TRUE(card_text.contains(QStringLiteral("温度 &lt;i&gt;热&lt;/i&gt;")));
  const QString all = texts.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains(QStringLiteral("03-10\u3000今天")));
  EXPECT_TRUE(all.contains(QStringLiteral("销售｜&lt;b&gt;报价&lt;/b&gt;")));
  // The import is not listed on its own: it is folded into the creation entry of the same day,
  // with its count.
  EXPECT_TRUE(all.contains(QStringLiteral("建档｜截图导入 1 次")));
  EXPECT_TRUE(all.contains(QStringLiteral("合作达成｜丁展")));
  EXPECT_TRUE(all.contains(QStringLiteral("更早")));

  // No customer: nothing opens.
  set_customer(current, QVariant());
  // The script has already run its one step, so a dialog opened here would have nothing to close
  // it.
  panel->_show_customer_timeline();
}

}  // namespace
}  // namespace vm
