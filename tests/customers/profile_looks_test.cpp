// The panel's skeleton and reset, the material click, the more-information dialog and
// the country picker, offscreen with dialogs driven by a script.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ammo/ammo_snapshot.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "customers/country_pick_dialog.h"
#include "customers/more_info_dialog.h"
#include "customers/profile_skeleton.h"
#include "print_qstring.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/auto_fit_label.h"

namespace vm {
namespace {

// Holds more keys than the skeleton covers, so the tests can also check that the other labels are
// left alone.
const QStringList kKeys = {"name", "full_name", "phone", "grade", "product_line", "status", "time_window", "focus", "registration", "note"};

// The widgets are children of window, which deletes them; the hash and the pointers below merely
// refer to them.
class ProfileLooksTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    for (const QString& k : kKeys) labels.insert(k, new AutoFitLabel(QStringLiteral("—"), k == "note" ? 24 : 0, &window));
    ammo = new QListWidget(&window);
    card = new QLabel(&window);
    country = new QWidget(&window);
    country_layout = new QVBoxLayout(country);
  }
  void TearDown() override {
    // The library is installed globally, so it is taken out again to keep one test's blocks from
    // reaching the next.
    install_ammo_library(nullptr);
    RecordsDbTest::TearDown();
  }
  // The result points into this fixture, including at the labels hash itself, so a label swapped
  // in the hash is seen through it.
  ProfileCardWidgets widgets() { return {&labels, ammo, card, country, country_layout}; }

  QWidget window;
  QHash<QString, AutoFitLabel*> labels;
  QListWidget* ammo = nullptr;
  QLabel* card = nullptr;
  QWidget* country = nullptr;
  QVBoxLayout* country_layout = nullptr;
};

TEST_F(ProfileLooksTest, SkeletonCoversSevenFieldsAndResetEmptiesEverything) {
  for (const QString& k : kKeys) labels[k]->setText(QStringLiteral("旧值 ") + k);
  _show_profile_skeleton(&labels);
  // Built from the current theme's colour, so the check holds whichever theme is active.
  const QString faint = QStringLiteral("color:") + T()["text_light"] + QStringLiteral("; font-size:12px;");
  for (const QString& k : kKeys) {
    const bool covered = profile_skeleton_fields().contains(k);
    // Fields outside the skeleton must keep their old value while recognition is shown.
    EXPECT_EQ(labels[k]->full_text(), covered ? QStringLiteral("识别中…") : QStringLiteral("旧值 ") + k) << k.toStdString();
    if (covered) {
      EXPECT_EQ(labels[k]->styleSheet(), faint);
    }
  }

  ammo->addItem(QStringLiteral("块"));
  card->show();
  country->show();
  // QPointer turns null when its label is destroyed, which lets the end of the test prove that the
  // capsules were deleted and not just taken out of the layout.
  QList<QPointer<QLabel>> capsules;
  for (int i = 0; i < 3; ++i) {
    capsules << new QLabel(QStringLiteral("国家"));
    // The layout belongs to country, so adding a label also makes it a child of that widget.
    country_layout->addWidget(capsules.last());
  }
  // focus lies outside the skeleton fields, so the reset must change its text to the dash but keep
  // this style.
  labels["focus"]->setStyleSheet(QStringLiteral("color: red;"));
  _clear_profile(widgets());
  for (const QString& k : kKeys) {
    EXPECT_EQ(labels[k]->text(), QStringLiteral("—"));
    EXPECT_EQ(labels[k]->full_text(), QStringLiteral("—"));
    if (profile_skeleton_fields().contains(k)) {
      EXPECT_EQ(labels[k]->styleSheet(), profile_value_sheet(k));
    }
  }
  EXPECT_EQ(labels["focus"]->styleSheet(), QStringLiteral("color: red;"));
  EXPECT_EQ(ammo->count(), 0);
  EXPECT_TRUE(card->isHidden());
  EXPECT_TRUE(country->isHidden());
  EXPECT_EQ(country_layout->count(), 0);
  // deleteLater() takes effect only when its event is delivered, and no event loop runs here, so
  // the deferred deletions are delivered by hand before the pointers are checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& c : capsules) EXPECT_TRUE(c.isNull());
}

TEST_F(ProfileLooksTest, MaterialClickOpensTheCurrentShowsBlockWithTheCustomerDetails) {
  // Two shows with one block each. b1 sits under the show used when the setting is absent, so the
  // same id must open there and be refused once 汉诺威工业展 is current.
  install_ammo_library(std::make_shared<const ojson>(ojson::parse(R"({"exhibitions": {
      "工业/机床展": {"blocks": {"b1": {"id": "b1", "title": "默认展的块"}}},
      "汉诺威工业展": {"blocks": {"b2": {"id": "b2", "title": "汉诺威的块"}}}}})")));
  // The three customers cover the company value passed on: company when present, otherwise
  // full_name, otherwise an empty string.
  const qint64 short_name = add_customer({{"name", "张三"}, {"company", "甲"}, {"full_name", "甲机械有限公司"}, {"product_line", "机床"}});
  const qint64 full_only = add_customer({{"name", "李四"}, {"full_name", "乙机械有限公司"}});
  const qint64 neither = add_customer({{"name", "王五"}});
  // An invalid id leaves the role unset, like a placeholder entry, whereas QString() is a valid
  // QVariant and stores an empty id. The item belongs to no list, so the unique_ptr owns it.
  auto item = [](const QVariant& id) {
    auto* it = new QListWidgetItem(QStringLiteral("块"));
    if (id.isValid()) it->setData(Qt::UserRole, id);
    return std::unique_ptr<QListWidgetItem>(it);
  };
  struct Case {
    const char* what;
    std::optional<std::string> exhibition;  // none: the setting is absent
    QVariant block_id;
    CustomerId cid;
    std::optional<ojson> info;  // none: nothing opens
  };
  // Nobody open and a deleted customer (9999) both still open the block, with an empty object as
  // the details. Only a missing id or a block outside the current show stops it.
  const std::vector<Case> cases = {
      {"placeholder entry", std::nullopt, QVariant(), NO_CUSTOMER, std::nullopt},
      {"empty id", std::nullopt, QString(), NO_CUSTOMER, std::nullopt},
      {"default show, nobody open", std::nullopt, "b1", NO_CUSTOMER, ojson::object()},
      {"block of another show", "汉诺威工业展", "b1", NO_CUSTOMER, std::nullopt},
      {"short name", "汉诺威工业展", "b2", short_name,
       ojson{{"name", "张三"}, {"company", "甲"}, {"product_line", "机床"}, {"cid", short_name}}},
      {"full name only", "汉诺威工业展", "b2", full_only,
       ojson{{"name", "李四"}, {"company", "乙机械有限公司"}, {"product_line", ""}, {"cid", full_only}}},
      {"neither", "汉诺威工业展", "b2", neither, ojson{{"name", "王五"}, {"company", ""}, {"product_line", ""}, {"cid", neither}}},
      {"deleted customer", "汉诺威工业展", "b2", CustomerId(9999), ojson::object()},
  };
  for (const Case& c : cases) {
    if (c.exhibition)
      CONFIG.set("current_exhibition", ojson(*c.exhibition));
    else
      CONFIG.erase("current_exhibition");
    // Stays empty if the callback is not called, which separates "nothing opened" from "opened
    // with empty details".
    std::optional<ojson> got_info;
    ojson got_block;
    const auto it = item(c.block_id);
    _on_ammo_item_clicked(it.get(), c.cid, [&](const ojson& block, const ojson& info) {
      got_block = block;
      got_info = info;
    });
    EXPECT_EQ(got_info.has_value(), c.info.has_value()) << c.what;
    // Both must hold a value before they are read; a mismatch has already been reported by the
    // check above.
    if (got_info && c.info) {
      EXPECT_EQ(*got_info, *c.info) << c.what;
      EXPECT_EQ(got_block["id"], c.block_id.toString().toStdString()) << c.what;
    }
  }
}

TEST_F(ProfileLooksTest, MoreInfoShowsWholeValuesAndRereadsOnlyTheEditedRow) {
  // Sixty characters, long enough to show that the dialog takes the whole text and wraps it,
  // whatever the panel has room for.
  const QString long_note = QString(60, QChar(u'备'));
  labels["note"]->setText(long_note);
  // Looks like markup on purpose. The dialog has to show the tags as typed, hence the check for
  // PlainText.
  labels["focus"]->setText(QStringLiteral("<b>价格</b>"));
  // "registration" keeps its constructor text: never given one, so it shows the dash.
  auto* never = new AutoFitLabel(&window);
  labels["registration"] = never;
  QStringList edited;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* d = qobject_cast<MoreInfoDialog*>(w);
    if (!d) return false;
    EXPECT_EQ(d->windowTitle(), QStringLiteral("更多信息"));
    EXPECT_EQ(d->value_labels["note"]->text(), long_note);
    EXPECT_TRUE(d->value_labels["note"]->wordWrap());
    EXPECT_EQ(d->value_labels["focus"]->text(), QStringLiteral("<b>价格</b>"));
    EXPECT_EQ(d->value_labels["focus"]->textFormat(), Qt::PlainText);
    EXPECT_EQ(d->value_labels["registration"]->text(), QStringLiteral("—"));
    EXPECT_EQ(d->pencils["note"]->toolTip(), QStringLiteral("修改备注"));
    // The click runs the edit callback before it returns, so the row can be checked on the very
    // next line.
    d->pencils["registration"]->click();
    EXPECT_EQ(d->value_labels["registration"]->text(), QStringLiteral("浙江省宁波市"));
    EXPECT_EQ(d->value_labels["note"]->text(), long_note);  // changed in the panel, not read again
    d->btn_done->click();
    return true;
  });
  // The call returns after the script has closed the dialog. The callback changes two panel
  // labels, but only the row whose pencil was clicked may follow.
  _toggle_more_info(&window, &labels, [&](const QString& key) {
    edited << key;
    never->setText(QStringLiteral("浙江省宁波市"));
    labels["note"]->setText(QStringLiteral("别处改的"));
  });
  EXPECT_TRUE(script.done());
  EXPECT_EQ(edited, QStringList{"registration"});
}

TEST(CountryPicker, CardsSelectionAndTheThreeEnds) {
  // The entry without a country gets no card, which leaves four. 美国 is switched off for this
  // quarter, and 日本 has a country but no exhibition name.
  const std::vector<CountryOption> options = {
      {"德国", "汉诺威工业展", "2026-04-20 ~ 04-24", 40, "2026Q2", true, "2026年Q2"},
      {"", "无国家的展", "", 0, "", true, ""},
      {"美国", "芝加哥机床展", "", 200, "2026Q3", false, "2026年Q3"},
      {"日本", "", "", 10, "2026Q2", true, "2026年Q2"},
      {"法国", "巴黎展", "2026-05-01", 50, "2026Q2", true, "2026年Q2"},
  };
  // 美国 is preselected although disabled, so it stays ticked and locked. 意大利 matches no option and
  // gets no card.
  const QSet<QString> pre = {"美国", "意大利"};
  {
    CountryPickDialog d(options, pre);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("挂国家"));
    EXPECT_EQ(d.size(), QSize(520, 560));
    EXPECT_EQ(QSet<QString>(d._boxes.keyBegin(), d._boxes.keyEnd()), (QSet<QString>{"德国", "法国", "日本", "美国"}));
    QCheckBox* us = d._boxes["美国"];
    EXPECT_TRUE(us->isChecked());
    EXPECT_FALSE(us->isEnabled());
    EXPECT_EQ(d.cards["美国"]->toolTip(), QStringLiteral("不在本季度：现在挂上会让雷达提前扫、白烧客户的钱"));
    // Reads the first label found inside the card, which holds the date. With no date, 美国 shows
    // only the quarter notice and 日本 shows nothing.
    const auto date_of = [&](const char* c) { return d.cards[QString::fromUtf8(c)]->findChild<QLabel*>()->text(); };
    EXPECT_EQ(date_of("美国"), QStringLiteral("\u3000·\u3000") + QStringLiteral("2026年Q3 暂不启用"));
    EXPECT_EQ(date_of("日本"), QString());
    EXPECT_EQ(d._boxes["德国"]->text(), QStringLiteral("德国\u3000汉诺威工业展"));

    // Presses on cards: left on a selectable one toggles; other buttons and disabled cards do nothing.
    test::press(d.cards["法国"]);
    test::press(d.cards["日本"]);
    test::press(d.cards["德国"], Qt::RightButton);
    test::press(d.cards["美国"]);
    EXPECT_TRUE(d._boxes["法国"]->isChecked());
    EXPECT_FALSE(d._boxes["德国"]->isChecked());
    EXPECT_TRUE(us->isChecked());
    d._boxes["德国"]->setChecked(true);  // ticked after 法国: the result keeps option order
    d.btn_ok->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.was_cleared());
    // Ticked were 法国, 日本 and 德国, with 美国 from the start. The result follows the order of options,
    // keeps the locked 美国, and drops 日本 because its exhibition name is empty.
    EXPECT_EQ(d.selected_exhibitions(), (QStringList{"汉诺威工业展", "芝加哥机床展", "巴黎展"}));
  }
  {
    CountryPickDialog d(options, pre);
    test::press(d.cards["德国"]);
    // Clearing also accepts the dialog, so was_cleared() is what tells the caller it was not an
    // ordinary OK. The ticks on 德国 and 美国 are ignored.
    d.btn_clear->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.was_cleared());
    EXPECT_TRUE(d.selected_exhibitions().isEmpty());
  }
  {
    CountryPickDialog d(options, pre);
    d.btn_cancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.was_cleared());
  }
  {
    // With no options there are no cards, and OK must still work and return an empty selection.
    CountryPickDialog d({});
    d.btn_ok->click();
    EXPECT_TRUE(d.selected_exhibitions().isEmpty());
  }
}

}  // namespace
}  // namespace vm
