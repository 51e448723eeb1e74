// The directory window: its size beside the opener, the list with its marks, the landing
// and empty pages, the change check, the company page, plain text and links, the theme,
// and the list reads that only the newest one draws.
#include <QDateTime>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "core/themes.h"
#include "hub_window_fixture.h"

namespace vm::test {
namespace {

using hub::PublicHubWindow;

// Both names come from the sample directory. The list shows the first bare and the second behind a
// ⛔ mark, so a row's text is not always the plain company name.
const QString OK_NAME = QStringLiteral("浙江海川流体设备股份有限公司");
const QString BAD_NAME = QStringLiteral("广州南越机电代理有限公司");

// Compares the end of each row, so a leading ⛔ mark does not matter. It returns -1 when no row
// matches; passed to setCurrentRow() that leaves no company current, and the page checks after it
// then fail.
int row_of(const QStringList& rows, const QString& name) {
  for (int i = 0; i < rows.size(); ++i)
    if (rows[i].endsWith(name)) return i;
  return -1;
}

// Delivers the key straight to the widget and returns once it is handled, so the window needs
// neither focus nor to be shown.
void press_escape(QWidget* w) {
  QKeyEvent ev(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

TEST_F(HubWindowTest, TheWindowSizesItselfBesideItsOpener) {
  struct Case {
    QSize opener, size;
    QPoint offset;
  };
  // The sizes fit 85% of the opener, at least 900 by 600, centred on it. For 1400 by 900 that is
  // 1190 by 765, offset (1400 - 1190) / 2 = 105 and 67.5 cut to 67. For 801 by 700 both minimums
  // apply, and the offset (801 - 900) / 2 = -49.5 goes down to -50, where C++ integer division
  // would give -49.
  for (const Case& c : {Case{{1000, 800}, {900, 680}, {50, 60}}, Case{{1400, 900}, {1190, 765}, {105, 67}},
                        Case{{801, 700}, {900, 600}, {-50, 50}}}) {
    QWidget opener;
    opener.setGeometry(200, 150, c.opener.width(), c.opener.height());
    PublicHubWindow& w = open(&opener);
    EXPECT_EQ(w.size(), c.size) << c.opener.width();
    EXPECT_EQ(w.pos(), opener.frameGeometry().topLeft() + c.offset) << c.opener.width();
    EXPECT_EQ(w._parent_ref, &opener);
    // The opener is destroyed at the end of this pass while win belongs to the fixture, so the
    // window that refers to it has to go first.
    win.reset();
  }
  PublicHubWindow& w = open();
  EXPECT_EQ(w.size(), QSize(1100, 700));
  EXPECT_EQ(w.parent(), nullptr);
  EXPECT_EQ(w.windowTitle(), "📚 公共资源库");
  // The mask leaves out the other window flags, which may differ by platform; both button hints
  // must be among those set.
  EXPECT_EQ(w.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
            Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  EXPECT_TRUE(w.windowIcon().isNull());
  EXPECT_EQ(w.ed_search->placeholderText(), "搜索已清洗的企业…");
}

TEST_F(HubWindowTest, TheListMarksCompaniesThatFailTheGateAndCountsThem) {
  PublicHubWindow& w = open();
  const QStringList r = rows();
  ASSERT_EQ(r.size(), 5);
  EXPECT_TRUE(r.contains(QStringLiteral("⛔ ") + BAD_NAME));
  EXPECT_TRUE(r.contains(OK_NAME));
  EXPECT_EQ(w.lbl_count->text(), "共 5 家 · 本页 5 家");
  // Width 0 leaves the width to the list; just the row height of 42 is meant.
  EXPECT_EQ(w.lst->item(0)->sizeHint(), QSize(0, 42));
  EXPECT_EQ(w.lst->currentRow(), -1);
  EXPECT_EQ(w.detail_lay->count(), 0);  // the landing page is empty
  EXPECT_FALSE(w.filter_box->isHidden());

  // A search reads the names and core words; blanks alone search nothing.
  w.ed_search->setText(QStringLiteral("泵"));
  // The click starts a list read off the GUI thread, so settle() has to come before the rows are
  // compared.
  w.btn_search->click();
  settle();
  EXPECT_EQ(rows(), QStringList{OK_NAME});
  EXPECT_EQ(w.lbl_count->text(), "共 1 家 · 本页 1 家");
  w.ed_search->setText(QStringLiteral("   "));
  w.btn_search->click();
  settle();
  EXPECT_EQ(rows().size(), 5);
  w.ed_search->setText(QStringLiteral("没有这家"));
  w.btn_search->click();
  settle();
  // With no match the label drops its page part instead of reading 本页 0 家.
  EXPECT_EQ(w.lbl_count->text(), "共 0 家");
}

TEST_F(HubWindowTest, AMissingDirectoryShowsTheEmptyPageAndATablelessOneTheLandingPage) {
  // The file has to be gone before open(), because the window makes its first list read and takes
  // its first stamp while opening.
  QFile::remove(path);
  PublicHubWindow& w = open();
  EXPECT_EQ(w.lst->count(), 0);
  EXPECT_EQ(w.lbl_count->text(), "尚未收录");
  EXPECT_EQ(page_texts(), (QStringList{"📚 公共资源库", "公共企业档案正在积累中，敬请期待。",
                                       "收录后的档案会显示在这里：可按公司名搜索、按行业筛选，",
                                       "并在核验通过后一键注入客户档案。"}));
  EXPECT_FALSE(w.filter_box->isHidden());
  // The panel still offers provinces and the 13 families, and nothing from the data.
  const QList<QStringList> p = panel();
  ASSERT_EQ(p.size(), 2);
  EXPECT_EQ(p[0].first(), "省份地区");
  // The title, 全部 and 13 families. Thirteen values stay below the folding limit of twenty, so no
  // fold button is added to the sum.
  EXPECT_EQ(p[1].size(), 1 + 1 + 13);
  EXPECT_FALSE(w.refresh());  // still missing: both stamps are empty

  // A file now exists, so its stamp differs from the empty one and refresh() reports a change,
  // although the file holds no companies. That state reads as a count of zero with the landing
  // page, not as 尚未收录 with its explanatory page.
  make({QStringLiteral("other")}, {});
  EXPECT_TRUE(w.refresh());
  settle();
  EXPECT_EQ(w.lbl_count->text(), "共 0 家");
  EXPECT_EQ(w.detail_lay->count(), 0);
}

TEST_F(HubWindowTest, AReopenReloadsOnlyWhenTheFileChanged) {
  PublicHubWindow& w = open();
  const int row = row_of(rows(), OK_NAME);
  w.lst->setCurrentRow(row);
  // This text is never submitted. It stands in the box so that an unchanged reopen is tried with a
  // search half typed and a company open.
  w.ed_search->setText(QStringLiteral("未提交的文字"));
  int drawn = 0;
  QObject::connect(&w, &PublicHubWindow::page_drawn, [&drawn] { ++drawn; });
  // An unchanged stamp has to leave the open company alone: its row stays current and the filter
  // panel stays hidden behind its page.
  EXPECT_FALSE(w.refresh());
  EXPECT_EQ(w.lst->currentRow(), row);
  EXPECT_TRUE(w.filter_box->isHidden());

  // The same size, a newer time.
  QFile f(path);
  // ReadWrite keeps the content, whereas WriteOnly alone would truncate the file and change its
  // size as well. The time is set a minute ahead so that it surely differs from the one the window
  // noted.
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
  f.close();
  EXPECT_TRUE(w.refresh());
  settle();
  // The counter was connected after the first list was drawn, so 1 means that the change led to a
  // single reload.
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(w.lst->currentRow(), -1);
  EXPECT_FALSE(w.filter_box->isHidden());
  // The reload took over the new stamp, so the same file no longer counts as changed.
  EXPECT_FALSE(w.refresh());
}

TEST_F(HubWindowTest, OnlyTheNewestListReadIsDrawn) {
  PublicHubWindow& w = open();
  int drawn = 0;
  QObject::connect(&w, &PublicHubWindow::page_drawn, [&drawn] { ++drawn; });
  w.ed_search->setText(QStringLiteral("泵"));
  // The second read starts before settle() waits for results, so the first is already out of date
  // when its result could be drawn. The label turns to 正在读取… within _reload() itself, and one
  // page_drawn signal shows that the older result was dropped.
  w._reload();
  w.ed_search->setText(QStringLiteral("贸易"));
  w._reload();
  EXPECT_EQ(w.lbl_count->text(), "正在读取…");
  settle();
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(rows(), QStringList{QStringLiteral("宁波远航国际贸易有限公司")});
}

TEST_F(HubWindowTest, TheCompanyPageShowsEverySectionAndEscapeLeadsBack) {
  PublicHubWindow& w = open();
  // The company page is complete when setCurrentRow() returns, so unlike a list read it needs no
  // settle().
  w.lst->setCurrentRow(row_of(rows(), OK_NAME));
  EXPECT_TRUE(w.filter_box->isHidden());
  EXPECT_EQ(w.lbl_title->toolTip(), "回到总览");
  EXPECT_EQ(w.lbl_title->cursor().shape(), Qt::PointingHandCursor);
  const QStringList texts = page_texts();
  QStringList sections;
  for (QLabel* l : w.detail->findChildren<QLabel*>())
    if (l->objectName() == QLatin1String("sectionTitle")) sections << l->text();
  EXPECT_EQ(sections, (QStringList{"🏢 公共事实", "🌍 出海", "🧩 产品与客户", "🕵️ 商业情报与推演", "⚔️ 竞争", "📎 出处"}));
  QLabel* badge = page_label(QStringLiteral("✔ 已核验"));
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->styleSheet().contains("background:#D1FAE5;color:#10B981;"));
  EXPECT_NE(page_label(QStringLiteral("✔ 已出海")), nullptr);
  // Past shows by region, home first, tags removed.
  const int home = int(texts.indexOf(QStringLiteral("国内")));
  const int abroad = int(texts.indexOf(QStringLiteral("海外")));
  ASSERT_GE(home, 0);
  ASSERT_GT(abroad, home);
  EXPECT_EQ(texts[home + 1], "1. 上海国际泵管阀展 2025");
  EXPECT_EQ(texts[abroad + 1], "1. 汉诺威工业博览会 2024");
  EXPECT_NE(page_label(QStringLiteral("更新：")), nullptr);
  // Every text from the directory is plain text; only the links are our markup.
  for (QLabel* l : w.detail->findChildren<QLabel*>()) {
    if (l->text().startsWith(QLatin1String("<a href="))) continue;
    // QLabel's default format, AutoText, would render text that looks like markup, so each label
    // with directory text needs PlainText set explicitly.
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
  }

  // A failing company shows its reasons in the danger colours.
  w.lst->setCurrentRow(row_of(rows(), BAD_NAME));
  QLabel* bad = page_label(QStringLiteral("⛔ 未核验："));
  ASSERT_NE(bad, nullptr);
  EXPECT_TRUE(bad->styleSheet().contains("background:#FEE2E2;color:#EF4444;"));
  EXPECT_NE(page_label(QStringLiteral("❓ 待确认")), nullptr);

  // Escape works in two steps: with a company current it goes back to the landing page, and with
  // none current it hides the window.
  press_escape(&w);
  settle();
  EXPECT_EQ(w.lst->currentRow(), -1);
  EXPECT_FALSE(w.filter_box->isHidden());
  EXPECT_EQ(w.lbl_title->toolTip(), "");
  // A window that was never shown already counts as hidden, so without this the check after the
  // second Escape would pass whatever the key did.
  w.show();
  press_escape(&w);  // nothing current: the window hides and lives on
  EXPECT_TRUE(w.isHidden());
  EXPECT_EQ(rows().size(), 5);
}

// Focus coming back to the list (a reopen) opens no company by itself.
TEST_F(HubWindowTest, FocusOnTheListOpensNoCompany) {
  PublicHubWindow& w = open();
  // Qt's item views pick a current item when they gain focus and have none, and here a current row
  // opens its company. Sending the event directly tests this without a visible window.
  QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(w.lst, &in);
  EXPECT_EQ(w.lst->currentRow(), -1);
  EXPECT_EQ(w.detail_lay->count(), 0);
  EXPECT_FALSE(w.filter_box->isHidden());
}

TEST_F(HubWindowTest, ACompanyGoneSinceTheListShowsTheLandingPage) {
  PublicHubWindow& w = open();
  const int row = row_of(rows(), OK_NAME);
  // The list is not refreshed, so its old rows and the row number stay valid while the file behind
  // them no longer has the company. The page is read from the file on selection, finds nothing,
  // and the window falls back to the landing page.
  QFile::remove(path);
  make(hub_full_layout(), {});
  w.lst->setCurrentRow(row);
  EXPECT_EQ(w.detail_lay->count(), 0);
  EXPECT_FALSE(w.filter_box->isHidden());
  EXPECT_EQ(w.lbl_title->toolTip(), "");
}

TEST_F(HubWindowTest, DirectoryTextStaysTextAndLinksOpenOnlyAsWebAddresses) {
  // One company with markup in two fields and three sources separated by bars, of which just the
  // first is a web address.
  make(hub_full_layout(),
       {{{QStringLiteral("company_name"), QStringLiteral("<b>粗体</b>公司")},
         {QStringLiteral("identity_type"), QStringLiteral("<img src=x>厂家")},
         {QStringLiteral("source_urls"),
          QStringLiteral("https://a.example/p?q=\"x\"<y> | javascript:alert(1) | file:///etc/passwd")}}});
  PublicHubWindow& w = open();
  ASSERT_EQ(rows(), QStringList{"⛔ <b>粗体</b>公司"});
  w.lst->setCurrentRow(0);
  QStringList links;
  for (QLabel* l : w.detail->findChildren<QLabel*>()) {
    if (l->textFormat() == Qt::RichText) {
      links << l->text();
      // With this on, Qt would open the link itself and the address would never reach the opener
      // that the fixture records.
      EXPECT_FALSE(l->openExternalLinks());
      // Stands in for a mouse click. The href lies between the first two quotes, and quotes inside
      // the address are written as &quot;, so section() returns it whole.
      Q_EMIT l->linkActivated(QUrl(l->text().section('"', 1, 1)).toString());
    }
  }
  ASSERT_EQ(links.size(), 3);
  EXPECT_EQ(links[0], "<a href=\"https://a.example/p?q=&quot;x&quot;&lt;y&gt;\">https://a.example/p?q=&quot;x&quot;&lt;y&gt;</a>");
  EXPECT_NE(page_label(QStringLiteral("<img src=x>厂家")), nullptr);
  // All three links are drawn and all three are activated, but one address arrives: the javascript
  // and file ones are dropped on the way to the opener.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].startsWith("https://a.example/"));
}

TEST_F(HubWindowTest, ThemeColoursMergeAndAChangeRedrawsTheShownCompany) {
  PublicHubWindow& w = open();
  EXPECT_TRUE(w.styleSheet().startsWith("QDialog{background:#FAFBFF;}\nQLabel#pageTitle{font-size:20px;font-weight:700;"
                                        "color:#4D6BFE;}\n"));
  EXPECT_EQ(w.styleSheet().count('\n'), 18);
  EXPECT_TRUE(w.btn_search->styleSheet().contains("background:#4D6BFE;color:#fff;"));
  w.lst->setCurrentRow(row_of(rows(), OK_NAME));
  // The frame's address serves as the sign of a redraw: a rebuilt page has a new card, an
  // untouched one keeps this one.
  QFrame* card = w.detail->findChild<QFrame*>(QStringLiteral("card"));

  // A value that is not text changes nothing, and nothing is redrawn.
  w.apply_theme({{QStringLiteral("primary"), 5}, {QStringLiteral("bg_main"), QVariantMap{}}});
  EXPECT_EQ(w.t["primary"], "#4D6BFE");
  EXPECT_EQ(w.detail->findChild<QFrame*>(QStringLiteral("card")), card);

  const hub::ThemeMap dark = hub::theme_map(THEMES()[1].entries);
  w.apply_theme(dark);
  EXPECT_TRUE(w.styleSheet().startsWith("QDialog{background:#121316;}"));
  QFrame* redrawn = w.detail->findChild<QFrame*>(QStringLiteral("card"));
  ASSERT_NE(redrawn, nullptr);
  EXPECT_NE(redrawn, card);
  // The badge carries its colours in its own style sheet, so a new sheet on the window would not
  // reach it. That is why a theme change has to rebuild the shown page, while the current row
  // stays.
  EXPECT_TRUE(page_label(QStringLiteral("✔ 已核验"))->styleSheet().contains("background:#064E3B;"));
  EXPECT_EQ(w.lst->currentRow(), row_of(rows(), OK_NAME));
  w.apply_theme(dark);  // the same colours again: no redraw
  EXPECT_EQ(w.detail->findChild<QFrame*>(QStringLiteral("card")), redrawn);
}

TEST_F(HubWindowTest, BlocksShowPlaceholdersAndColoursByKind) {
  PublicHubWindow& w = open();
  struct Badge {
    QString ready, text, colours;
  };
  // The value is compared as it stands: " 是" with its leading blank is not 是 and falls to 待确认, as
  // do an empty and an unknown value.
  for (const Badge& b : {Badge{"是", "✔ 已出海", "background:#D1FAE5;color:#10B981;border:1px solid #10B981;"},
                         Badge{"否", "✖ 未出海", "background:#EEF1F8;color:#6B7280;border:1px solid #6B7280;"},
                         Badge{" 是", "❓ 待确认", "background:#FEF3C7;color:#F59E0B;"},
                         Badge{"", "❓ 待确认", "background:#FEF3C7;"}, Badge{"未知", "❓ 待确认", "#F59E0B"}}) {
    // The builders return widgets that are not placed in a window, so the test has to own and
    // delete them.
    std::unique_ptr<QLabel> l(w._export_badge(b.ready));
    EXPECT_EQ(l->text(), b.text) << b.ready.toStdString();
    EXPECT_TRUE(l->styleSheet().contains(b.colours)) << b.ready.toStdString();
  }
  std::unique_ptr<QWidget> facts(w._export_facts({"美国", "德国"}, {}, {"CE"}));
  auto* grid = qobject_cast<QGridLayout*>(facts->layout());
  // Three lists go in and two rows come out: the empty middle list gets no row, so the
  // certificates move up to row 1.
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(0, 1)->widget())->text(), "美国 · 德国");
  EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(1, 0)->widget())->text(), "已有认证");

  std::unique_ptr<QWidget> empty(w._chips({}, QStringLiteral("risk")));
  EXPECT_EQ(layout_rows(empty->layout()), (QList<QStringList>{{"未获取"}}));
  // One character over the chip's limit of 18: the text becomes 17 characters and the ellipsis. A
  // risk chip keeps the full text as its tooltip, a word chip has none.
  const QString long_risk = QString(19, QChar(u'险'));
  std::unique_ptr<QWidget> risk(w._chips({long_risk}, QStringLiteral("risk")));
  auto* chip = qobject_cast<QLabel*>(risk->layout()->itemAt(0)->widget());
  EXPECT_EQ(chip->text(), QString(17, QChar(u'险')) + "…");
  EXPECT_EQ(chip->toolTip(), long_risk);
  std::unique_ptr<QWidget> words(w._chips({long_risk}, QStringLiteral("word")));
  EXPECT_EQ(qobject_cast<QLabel*>(words->layout()->itemAt(0)->widget())->toolTip(), "");

  // An empty item still gets its own line with the bullet; the placeholder 未获取 appears when the
  // list itself is empty.
  std::unique_ptr<QFrame> block(w._block(QStringLiteral("warn"), QStringLiteral("标题"), {"甲", ""}));
  EXPECT_EQ(layout_rows(block->layout()), (QList<QStringList>{{"标题"}, {"· 甲"}, {"· "}}));
  std::unique_ptr<QFrame> para(w._block(QStringLiteral("ok"), QStringLiteral("标题"), {}, true));
  EXPECT_EQ(layout_rows(para->layout()).last(), QStringList{"未获取"});
  // Blanks alone count as no value, so the field shows the placeholder in the warning colour and
  // offers no tooltip.
  std::unique_ptr<QWidget> field(w._field(QStringLiteral("城市"), QStringLiteral("   "), true));
  auto* value = qobject_cast<QLabel*>(field->layout()->itemAt(1)->widget());
  EXPECT_EQ(value->text(), "未获取");
  EXPECT_TRUE(value->styleSheet().contains("color:#F59E0B;"));
  EXPECT_EQ(value->toolTip(), "");
}

TEST(HubWindowTextTest, ShortTextsDatesAndCityNames) {
  using W = PublicHubWindow;
  EXPECT_EQ(W::_short_pl(QStringLiteral("不锈钢法兰（DN50-DN300）")), "不锈钢法兰");
  EXPECT_EQ(W::_short_pl(QStringLiteral("阀门：球阀,蝶阀")), "阀门");
  // Cutting at the opening bracket would leave nothing here, so the whole text is kept.
  EXPECT_EQ(W::_short_pl(QStringLiteral("（定制件）")), "（定制件）");
  EXPECT_EQ(W::_short_pl(QString(16, QChar(u'泵'))), QString(16, QChar(u'泵')));
  // The limit of 16 includes the ellipsis: 16 characters pass unchanged, 17 become 15 and the
  // ellipsis. The next two lines show the same with a limit of 18.
  EXPECT_EQ(W::_short_pl(QString(17, QChar(u'泵'))), QString(15, QChar(u'泵')) + "…");
  EXPECT_EQ(W::_short_pl(QString(18, QChar(u'泵')), 18), QString(18, QChar(u'泵')));
  EXPECT_EQ(W::_short_pl(QString(19, QChar(u'泵')), 18), QString(17, QChar(u'泵')) + "…");
  EXPECT_EQ(W::_short_pl(QString()), "");
  // 8 characters of scheme and 56 letters make exactly 64, the longest address shown whole. Outer
  // blanks are removed before counting; the address of 100 is cut to 63 and the ellipsis.
  const QString u64 = "https://" + QString(56, 'a');
  const QString u100 = "https://" + QString(92, 'b');
  EXPECT_EQ(W::_short_url(" " + u64 + " "), u64);
  EXPECT_EQ(W::_short_url(u100), u100.left(63) + "…");
  QString faces;
  // Each face takes two UTF-16 units in a QString, so 70 of them have size 140. The cut after 63
  // characters therefore falls at unit 126 and splits no pair.
  for (int i = 0; i < 70; ++i) faces += QString::fromUcs4(U"\U0001F600");
  EXPECT_EQ(W::_short_url(faces), faces.left(63 * 2) + "…");  // counted in characters
  EXPECT_EQ(W::_fmt_date(QStringLiteral("2024-03-05 10:20:30")), "2024-03-05");
  EXPECT_EQ(W::_fmt_date(QStringLiteral("2024")), "2024");
  EXPECT_EQ(W::_fmt_date(QString()), "");
  // The ending 州 does not decide the suffix: 杭州, 温州 and 儋州 are cities and take 市, 延边 takes 州, and
  // 海南州 already has its suffix and gets no second one.
  for (const auto& [s, d] : {std::pair{"杭州", "杭州市"}, {"温州", "温州市"}, {"儋州", "儋州市"}, {"延边", "延边州"},
                             {"大兴安岭", "大兴安岭地区"}, {"海南州", "海南州"}, {"西双版纳", "西双版纳州"},
                             {"大理", "大理市"}})
    EXPECT_EQ(W::_disp_city(QString::fromUtf8(s)), QString::fromUtf8(d)) << s;
}

}  // namespace
}  // namespace vm::test
