// Long outside text never widens a window. A customer whose name and company run to 300
// characters leaves the main window at the minimum width and the width it has with a
// short name, and the top bar's line ends in "…" with the whole line in its tooltip.
// Every other label that shows a customer's or a company's text whole either ends in "…"
// or wraps: the window or card that holds it keeps its width, and one long unbroken word
// never takes it past the screen.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "ammo/ammo_window.h"
#include "cards/prompt_context.h"
#include "core/config_store.h"
#include "exhibitions/dictionaries.h"
#include "customers/more_info_dialog.h"
#include "imports/excel_import_controller.h"
#include "records/records_fixture.h"
#include "roster/roster_browser.h"
#include "settings/settings_dialog.h"
#include "support/modal_helpers.h"
#include "widgets/auto_fit_label.h"
#include "widgets/duplicate_company_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"
#include "widgets/tactical_card_dialog.h"
#include "window/main_window.h"
#include "window/window_style.h"
#include "window/right_column.h"
#include "window/top_bar.h"

namespace vm {
namespace {

const QString SHORT = QStringLiteral("东莞市海天机械有限公司");
// Three kinds of long text: one that breaks anywhere, one long word, and a plausible
// branch name that is already too wide for the top bar.
const QString LONG_CJK = QString(300, QChar(u'长'));
const QString LONG_WORD = QString(300, QChar(u'W'));
const QString BRANCH = QStringLiteral("深圳市") + QString(39, QChar(u'海')) + QStringLiteral("有限公司");

// What a label draws: the elided text of an eliding label, else its text.
QString shown(const QLabel* l) {
  const auto* elided = qobject_cast<const ElidedLabel*>(l);
  return elided ? elided->shown_text() : l->text();
}

// Lays out everything that waits for it.
void settle(QWidget* w) {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    if (w->layout()) w->layout()->activate();
    QApplication::processEvents();
  }
}

class LongNamesWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    w = std::make_unique<MainWindow>(MainWindowServices{}, WindowHooks{});
    w->resize(1360, 900);
    w->show();
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  // What a click on the customer in the tree does; waits for the top bar's line.
  void open(const QString& name, const QString& full_name) {
    const qint64 cid = add_customer({{QStringLiteral("name"), name},
                                     {QStringLiteral("company"), QStringLiteral("海天")},
                                     {QStringLiteral("full_name"), full_name}});
    w->_refresh_all_ui(cid);
    w->select_customer_by_id(cid);
    ASSERT_TRUE(test::wait_until([&] { return header()->text() == name + QStringLiteral(" · ") + full_name; }))
        << header()->text().toStdString();
    settle(w.get());
  }
  QLabel* header() const { return w->top_row().top_customer_label; }
  std::unique_ptr<MainWindow> w;
};

TEST_F(LongNamesWindow, ALongNameOrCompanyLeavesTheWindowAtItsSizeAndTheTopBarEndsInAnEllipsis) {
  if (!w->right_column().isVisible()) w->top_row().btn_toggle_right->click();
  open(QStringLiteral("王总"), SHORT);
  const int min_width = w->minimumSizeHint().width();
  const int width = w->width();
  EXPECT_EQ(shown(header()), header()->text());
  EXPECT_EQ(header()->toolTip(), QString());

  struct Case {
    const char* what;
    QString name, full_name;
  };
  const Case cases[] = {
      {"300-character name and company", LONG_CJK, LONG_CJK},
      {"300-character word", QStringLiteral("Mr"), LONG_WORD},
      {"46-character branch name", QStringLiteral("王总"), BRANCH},
  };
  for (const Case& c : cases) {
    open(c.name, c.full_name);
    const QString line = c.name + QStringLiteral(" · ") + c.full_name;
    EXPECT_EQ(w->minimumSizeHint().width(), min_width) << c.what;
    EXPECT_EQ(w->width(), width) << c.what;
    EXPECT_TRUE(shown(header()).endsWith(QChar(0x2026))) << c.what;
    EXPECT_TRUE(line.startsWith(shown(header()).chopped(1))) << c.what;
    EXPECT_EQ(header()->toolTip(), line) << c.what;
  }
  // A short name afterwards is shown whole again, without a tooltip.
  open(QStringLiteral("李工"), SHORT);
  EXPECT_EQ(shown(header()), header()->text());
  EXPECT_EQ(header()->toolTip(), QString());
  EXPECT_EQ(w->width(), width);
}

// The window at its first size on a 1366×768 screen, in the industry edition with three
// show batches (named with their dates, as shipped) of capsules under the profile:
// whatever 公司全称 the customer has, nothing is squeezed or cut, no two
// things the profile card draws lie on top of each other, and each is inside the column
// or reached by scrolling it.
TEST_F(LongNamesWindow, TheProfileCardOnASmallScreenDrawsNothingOverAnotherWhateverTheFullName) {
  w.reset();
  struct Reset {
    ~Reset() { _reset_dictionaries(); }
  } reset;
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_industry", "家居");
  CONFIG.set("current_exhibition", "2026越南家居展");
  const auto e = [](const char* c, const char* ex) { return ojson{{"country", c}, {"exhibition_name", ex}}; };
  set_MATRIX_DICT(
      {{"industries", {{"家居", ojson::object()}}},
       {"exhibition_batches",
        {{{"batch_name", "2026东南亚波段（2026.3.10-4.16）"},
          {"countries", {e("越南", "2026越南家居展"), e("泰国", "2026泰国家居展"), e("印尼", "2026印尼家居展")}}},
         {{"batch_name", "2026拉美波段（2026.8.17-9.23）"}, {"countries", {e("巴西", "2026巴西家居展"), e("墨西哥", "2026墨西哥家居展")}}},
         {{"batch_name", "2027中东与非洲波段（2027.5.11-6.10）"},
          {"countries", {e("马来西亚", "2027马来西亚家居展"), e("尼日利亚", "2027尼日利亚家居展"), e("沙特", "2027沙特家居展")}}}}}});
  w = std::make_unique<MainWindow>(MainWindowServices{}, WindowHooks{});
  w->resize(window_size_for(QSize(1366, 728)));
  w->show();
  if (!w->right_column().isVisible()) w->top_row().btn_toggle_right->click();
  for (const QString& full : {QStringLiteral("宁波海天家居有限公司"), BRANCH, LONG_CJK}) {
    SCOPED_TRACE(full.size());
    const qint64 cid = add_customer({{QStringLiteral("name"), QStringLiteral("王总")},
                                     {QStringLiteral("company"), QStringLiteral("海天")},
                                     {QStringLiteral("full_name"), full},
                                     {QStringLiteral("industry"), QStringLiteral("家居")},
                                     {QStringLiteral("exhibition_ids"), QStringLiteral("2026越南家居展")}});
    w->_refresh_all_ui(cid);
    w->select_customer_by_id(cid);
    settle(w.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the previous customer's capsules
    RightColumn& column = w->right_column();
    ASSERT_FALSE(column.matrix_country_widget->findChildren<QPushButton*>().isEmpty());
    // What the card draws: its labels and buttons, where the column shows them.
    QList<QWidget*> drawn;
    for (QWidget* c : column.findChildren<QWidget*>())
      if ((qobject_cast<QLabel*>(c) || qobject_cast<QPushButton*>(c)) && c->isVisibleTo(&column) && !c->size().isEmpty())
        drawn << c;
    const auto rect_of = [&column](QWidget* c) { return QRect(c->mapTo(&column, QPoint(0, 0)), c->size()); };
    // The width the column shows its cards in (without its scroll bar).
    const QWidget* shown_in = column.matrix_country_widget;
    while (shown_in->parentWidget() && !qobject_cast<QAbstractScrollArea*>(shown_in->parentWidget()->parentWidget()))
      shown_in = shown_in->parentWidget();
    const int visible_width = shown_in->parentWidget() ? shown_in->parentWidget()->width() : column.width();
    for (QWidget* c : drawn) {
      const std::string what = (c->objectName() + QLatin1Char(' ') + c->property("text").toString().left(8)).toStdString();
      // Never squeezed below the height it needs, and never cut by what holds it (a
      // scrolled view's content aside).
      if (qobject_cast<QPushButton*>(c)) {
        EXPECT_GE(c->height(), c->minimumHeight() > 0 ? c->minimumHeight() : c->sizeHint().height()) << what;
      }
      EXPECT_LE(c->mapTo(&column, QPoint(c->width(), 0)).x(), visible_width) << what << ": cut at the right";
      QWidget* parent = c->parentWidget();
      if (parent && !qobject_cast<QAbstractScrollArea*>(parent->parentWidget())) {
        EXPECT_TRUE(parent->rect().contains(c->geometry())) << what;
      }
      for (QWidget* other : drawn) {
        if (other == c || other->isAncestorOf(c) || c->isAncestorOf(other)) continue;
        EXPECT_FALSE(rect_of(c).intersects(rect_of(other)))
            << what << " on " << other->property("text").toString().left(8).toStdString();
      }
    }
  }
}

// Each door gets a text and hands the frame whose layout holds the label (the window,
// dialog or card) and the label to `check`.
using Check = std::function<void(QWidget* frame, QLabel* label)>;
using Door = std::function<void(const QString& text, const Check& check)>;

TEST_F(LongNamesWindow, EveryLabelOfACustomersOrACompanysTextElidesOrWrapsWithinItsFrame) {
  SettingsDialog settings;
  struct Row {
    const char* what;
    bool elides;  // else it wraps
    Door door;
  };
  const Row rows[] = {
      {"tactical card title", true,
       [](const QString& text, const Check& check) {
         TacticalCardDialog d(nullptr, text, QStringLiteral("理由"), QStringLiteral("战术"), QStringLiteral("话术"));
         d.show();
         check(d.card, d.title);
       }},
      {"material window status line", true,
       [](const QString& text, const Check& check) {
         AmmoWindow a;
         a.show();
         a.lbl_status->setText(QStringLiteral("拆解失败：") + text + QStringLiteral(" — 超时"));
         check(&a, a.lbl_status);
       }},
      {"roster head line", true,
       [&settings](const QString& text, const Check& check) {
         CONFIG.set("current_exhibition", text.toStdString());
         RosterBrowser b(settings);
         b.show();
         check(&b, b.head);
       }},
      {"roster detail title", false,
       [&settings](const QString& text, const Check& check) {
         RosterBrowser b(settings);
         test::ModalScript script;
         script.then([&](QWidget* dlg) {
           QLabel* title = nullptr;
           for (QLabel* l : dlg->findChildren<QLabel*>())
             if (l->text() == text) title = l;
           check(dlg, title);
           qobject_cast<QDialog*>(dlg)->reject();
           return true;
         });
         b._show_detail(text);
         EXPECT_TRUE(script.done());
       }},
      {"more-info value", false,
       [this](const QString& text, const Check& check) {
         if (AutoFitLabel* l = w->right_column().profile_labels.value(QStringLiteral("note"))) l->setText(text);
         MoreInfoDialog d(w.get(), &w->right_column().profile_labels, {});
         d.show();
         check(&d, d.value_labels.value(QStringLiteral("note")));
       }},
      {"import record detail", false,
       [this](const QString& text, const Check& check) {
         auto c = conn();
         c->execute(QStringLiteral("DELETE FROM import_batches"));
         c->execute(QStringLiteral("INSERT INTO import_batches (batch_no, file_name, created_at, detail) "
                                   "VALUES ('IMP20260305_100000', 'a.xlsx', '2026-03-05 10:00', ?)"),
                    {QString::fromStdString(nlohmann::json{{"skipped", {text.toStdString()}}}.dump())});
         c->commit();
         ExcelImportController& importer = w->excel_importer();
         const QMetaObject::Connection opened =
             QObject::connect(&importer, &ExcelImportController::records_dialog_opened, [&](QDialog* d) {
               d->findChild<QListWidget*>(QStringLiteral("import_records"))->setCurrentRow(0);
               check(d, d->findChild<QLabel*>(QStringLiteral("import_detail")));
               QTimer::singleShot(0, d, &QDialog::reject);
             });
         importer._open_import_batches();
         QObject::disconnect(opened);
       }},
      {"message box text", false,
       [](const QString& text, const Check& check) {
         MsgBox d(nullptr, QStringLiteral("删除客户"), text, true);
         d.show();
         check(&d, d.text_lbl);
       }},
      {"duplicate company names", false,
       [](const QString& text, const Check& check) {
         DuplicateCompanyDialog d(text, QStringLiteral("海天"), QVariant(), {});
         d.show();
         QLabel* named = nullptr;
         for (QLabel* l : d.findChildren<QLabel*>())
           if (l->text().contains(text)) named = l;
         check(&d, named);
       }},
      {"input dialog prompt", false,
       [](const QString& text, const Check& check) {
         SimpleInputDialog d(QStringLiteral("修改展会"), text, QString());
         d.show();
         check(&d, d.findChild<QLabel*>());
       }},
  };
  for (const Row& row : rows) {
    int width = -1;
    row.door(SHORT, [&](QWidget* frame, QLabel* label) {
      ASSERT_NE(label, nullptr) << row.what;
      settle(frame->window());
      width = frame->width();
    });
    for (const QString& text : {LONG_CJK, LONG_WORD}) {
      row.door(text, [&](QWidget* frame, QLabel* label) {
        ASSERT_NE(label, nullptr) << row.what;
        settle(frame->window());
        const std::string what = std::string(row.what) + (text == LONG_CJK ? ", ideographs" : ", one word");
        if (row.elides || text == LONG_CJK) {
          EXPECT_EQ(frame->width(), width) << what;
          EXPECT_LE(frame->minimumSizeHint().width(), width) << what;
        } else {
          // A wrapped word is kept whole as far as it reasonably can be: it may widen its
          // frame, never past the screen.
          EXPECT_LE(frame->width(), std::max(width, frame->screen()->availableGeometry().width())) << what;
        }
        EXPECT_TRUE(label->text().contains(text)) << what << ": the label keeps the whole text";
        if (row.elides) {
          auto* elided = qobject_cast<ElidedLabel*>(label);
          ASSERT_NE(elided, nullptr) << what;
          EXPECT_TRUE(elided->shown_text().endsWith(QChar(0x2026))) << what;
          EXPECT_EQ(elided->toolTip(), label->text()) << what;
        } else {
          EXPECT_TRUE(label->wordWrap()) << what;
        }
      });
    }
  }
}

}  // namespace
}  // namespace vm
