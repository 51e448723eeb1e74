// The labels of an open customer. Outside text: a customer whose every text field,
// message, fact, timeline event and radar item holds markup is opened, and every label,
// text view and tooltip of the window shows that markup as text, never as rich text. The
// top bar's line leaves out an empty contact or company with its separator.
#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "core/clock.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "window/main_window.h"

namespace vm {
namespace {

const QString MARK = QStringLiteral("<img src=x onerror=alert(1)>");

QString marked(const QString& what) { return MARK + QStringLiteral("<b>") + what + QStringLiteral("</b>"); }

bool read_as_rich_text(const QString& text, Qt::TextFormat format) {
  return format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
}

std::string where(const QWidget* w) {
  QStringList path;
  for (const QObject* o = w; o; o = o->parent())
    path.prepend(QString::fromLatin1(o->metaObject()->className()) +
                 (o->objectName().isEmpty() ? QString() : QLatin1Char('#') + o->objectName()));
  return path.join(QLatin1Char('/')).toStdString();
}

// Every label, text view and tooltip among `widgets` shows the markup as written: plain, or
// escaped inside rich text of the program's own.
void expect_markup_as_text(const QList<QWidget*>& widgets) {
  for (QWidget* widget : widgets) {
    if (auto* l = qobject_cast<QLabel*>(widget); l && read_as_rich_text(l->text(), l->textFormat())) {
      EXPECT_FALSE(l->text().contains(MARK)) << where(l) << ": " << l->text().toStdString();
    }
    if (auto* view = qobject_cast<QTextEdit*>(widget)) {
      // Markup read as rich text leaves an image object where the tag was.
      EXPECT_FALSE(view->document()->toPlainText().contains(QChar::ObjectReplacementCharacter)) << where(view);
    }
    const QString tip = widget->toolTip();
    if (Qt::mightBeRichText(tip)) {
      EXPECT_FALSE(tip.contains(MARK)) << where(widget) << ": " << tip.toStdString();
    }
  }
}

class CustomerLabelsWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    WindowHooks h;
    h._show_welcome = [] {};
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  // A customer whose every text column holds markup: not the numbers, the times, the
  // stored id lists and the edition's code, which the program writes itself.
  qint64 marked_customer() {
    static const QStringList kept = {
        QStringLiteral("id"),           QStringLiteral("summary_until_id"),    QStringLiteral("is_pinned"),
        QStringLiteral("ignored_count"), QStringLiteral("private_radar_done"), QStringLiteral("is_activated"),
        QStringLiteral("temperature_locked"), QStringLiteral("grade_locked"),  QStringLiteral("organizer_id"),
        QStringLiteral("created_at"),   QStringLiteral("last_interaction"),    QStringLiteral("time_logic_at"),
        QStringLiteral("exhibition_ids"), QStringLiteral("exhibition_profiles"), QStringLiteral("image_path"),
        QStringLiteral("tenant_id")};
    const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const qint64 cid = add_customer({{QStringLiteral("created_at"), now}, {QStringLiteral("last_interaction"), now}});
    auto c = conn();
    DbCursor row = c->execute(QStringLiteral("SELECT * FROM customers WHERE id = ?"), {cid});
    (void)row.fetchone();
    QStringList sets;
    DbParams params;
    for (const QString& name : row.description()) {
      if (kept.contains(name)) continue;
      sets << name + QStringLiteral(" = ?");
      params << marked(name);
    }
    params << cid;
    c->execute(QStringLiteral("UPDATE customers SET ") + sets.join(QLatin1Char(',')) + QStringLiteral(" WHERE id = ?"),
               params);
    c->commit();
    return cid;
  }
  // What a click on the customer in the tree does.
  void open(qint64 cid) {
    w->_refresh_all_ui(cid);
    w->select_customer_by_id(cid);
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(CustomerLabelsWindow, EveryLabelTextViewAndTooltipShowsTheMarkupAsText) {
  const qint64 cid = marked_customer();
  const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  const QString today = now.left(10);
  {
    auto c = conn();
    for (const char* role : {"user", "assistant"})
      c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?,?,?,?)"),
                 {cid, QString::fromLatin1(role), marked(QStringLiteral("消息")), now});
    c->execute(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value, created_at) VALUES (?,?,?,?)"),
               {cid, marked(QStringLiteral("fact_key")), marked(QStringLiteral("fact_value")), now});
    c->execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?,?,?,?)"),
               {cid, QStringLiteral("note"), marked(QStringLiteral("事件")), now});
    const qint64 item =
        c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date) VALUES (?,?,?)"),
                   {marked(QStringLiteral("情报")), QStringLiteral("通用|扩产|同行"), today})
            .lastrowid();
    c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, fit_score, "
                              "fit_reason) VALUES (?,?,?,'unread',80,?)"),
               {cid, item, today, marked(QStringLiteral("理由"))});
    c->commit();
  }
  w->resize(1400, 900);
  w->show();
  open(cid);
  ASSERT_TRUE(test::wait_until([&] { return w->top_row().top_customer_label->text().contains(MARK); }))
      << w->top_row().top_customer_label->text().toStdString();
  EXPECT_EQ(w->top_row().top_customer_label->textFormat(), Qt::PlainText);

  expect_markup_as_text(QApplication::allWidgets());

  // The dialogs of the profile card: the follow-up reasoning and the timeline.
  int walked = 0;
  test::ModalScript script;
  for (int i = 0; i < 2; ++i)
    script.then([&](QWidget* dlg) {
      QList<QWidget*> all = dlg->findChildren<QWidget*>();
      all << dlg;
      expect_markup_as_text(all);
      ++walked;
      qobject_cast<QDialog*>(dlg)->reject();
      return true;
    });
  w->profile_controller()._show_time_logic_popup();
  w->profile_controller()._show_customer_timeline();
  EXPECT_EQ(walked, 2);
}

TEST_F(CustomerLabelsWindow, TheTopBarLineLeavesOutWhatIsEmpty) {
  struct Case {
    const char *name, *company, *full_name, *line;
  };
  const Case cases[] = {
      {"王总", "海天", "东莞市海天机械有限公司", "王总 · 东莞市海天机械有限公司"},
      {"", "海天", "东莞市海天机械有限公司", "东莞市海天机械有限公司"},
      {"王总", "海天", "", "王总 · 海天"},
      {"王总", "", "", "王总"},
  };
  for (const Case& c : cases) {
    const qint64 cid = add_customer({{QStringLiteral("name"), QString::fromUtf8(c.name)},
                                     {QStringLiteral("company"), QString::fromUtf8(c.company)},
                                     {QStringLiteral("full_name"), QString::fromUtf8(c.full_name)}});
    open(cid);
    EXPECT_TRUE(test::wait_until([&] { return w->top_row().top_customer_label->text() == QString::fromUtf8(c.line); }))
        << c.line << " != " << w->top_row().top_customer_label->text().toStdString();
  }
}

}  // namespace
}  // namespace vm
