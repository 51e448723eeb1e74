// The schedule card: its looks by state, the toggle, the edit in place and its signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "core/themes.h"
#include "widgets/schedule_card_widget.h"

// Sends made-up mouse, key and hover events straight to a schedule card and compares its labels,
// fields and signals with what is expected. Events are delivered by sendEvent(), so the card has
// reacted by the time a helper returns. `Recorded` writes all the card's signals into one list of
// strings, which checks their arguments, number and order together. The first press of a double
// click already toggles the card, so tests of an edit connect late or clear the list to leave that
// signal out.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Both overloads stand outside the namespace because gtest finds them by the argument's type, and
// QString lives in the global namespace.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }

namespace vm {
namespace {

// Turns signals into text, such as "status:A展:1" for a card switched on. The connections keep
// `this`, so the object must stay in place while the card can still signal.
struct Recorded {
  explicit Recorded(ScheduleCardWidget& card) {
    QObject::connect(&card, &ScheduleCardWidget::status_changed,
                     [this](const QString& n, bool on) { log << "status:" + n + (on ? ":1" : ":0"); });
    QObject::connect(&card, &ScheduleCardWidget::data_edited, [this](const QString& n, const QString& d, const QString& v) {
      log << "edited:" + n + "|" + d + "|" + v;
    });
    QObject::connect(&card, &ScheduleCardWidget::deleted, [this](const QString& n) { log << "deleted:" + n; });
  }
  QStringList log;
};

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF at(3, 3);
  // The last button argument is the set still held down, which is empty once the button is
  // released.
  QMouseEvent ev(type, at, w->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                 Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

// A double click as the platform delivers it: press, release, double click, release.
void double_click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonPress, button);
  mouse(w, QEvent::MouseButtonRelease, button);
  // Qt sends the second press as a double click event and not as another press, so a card that
  // toggles on presses does so once.
  mouse(w, QEvent::MouseButtonDblClick, button);
  mouse(w, QEvent::MouseButtonRelease, button);
}

void key(QWidget* w, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

TEST(ScheduleCard, LooksFollowTheActiveFlag) {
  const Theme& t = T();
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active);
    ScheduleCardWidget card(QStringLiteral("上海机床展"), QStringLiteral("2026.11.18-11.20"), QStringLiteral("国家会展中心"), active);
    const QString bg = active ? t["primary_light"] : t["bg_main"];
    const QString border = active ? t["primary"] : t["border"];
    const QString title = active ? t["primary_dark"] : t["text_main"];
    // A style sheet selector writes the `::` of a namespaced class as `--`.
    EXPECT_TRUE(card.styleSheet().startsWith(QStringLiteral("vm--ScheduleCardWidget { background-color: ") + bg +
                                             QStringLiteral("; border: 1px solid ") + border));
    EXPECT_EQ(card.lbl_title->styleSheet(), QStringLiteral("font-size: 14px; font-weight: bold; color: ") + title + ";");
    EXPECT_EQ(card.lbl_details->styleSheet(), QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + ";");
    EXPECT_EQ(card.lbl_details->text(), QStringLiteral("2026.11.18-11.20 | 国家会展中心"));
    EXPECT_EQ(card.edit_details->text(), card.lbl_details->text());
    // The card's own rule reaches its background.
    card.resize(card.sizeHint());
    const QImage img = card.grab().toImage();
    // Five pixels in is past the 1-pixel border, so the pixel shows the background.
    EXPECT_EQ(img.pixelColor(5, img.height() / 2).name(), QColor(bg).name());
  }
}

TEST(ScheduleCard, PressesToggleAndADoubleClickEditsOnce) {
  ScheduleCardWidget card(QStringLiteral("A展"), QStringLiteral("2026.1.1"), QStringLiteral("馆"), false);
  Recorded r(card);
  mouse(&card, QEvent::MouseButtonPress);
  EXPECT_TRUE(card.is_active);
  // Neither a press nor a double click of the right button adds to the log, which still holds the
  // one signal from the left press.
  mouse(&card, QEvent::MouseButtonPress, Qt::RightButton);
  double_click(&card, Qt::RightButton);
  EXPECT_FALSE(card._is_editing);
  EXPECT_EQ(r.log, QStringList{"status:A展:1"});

  r.log.clear();
  double_click(&card);
  // The card was on, so the first press switches it off; the double click that follows opens the
  // edit and signals nothing.
  EXPECT_EQ(r.log, QStringList{"status:A展:0"});
  EXPECT_TRUE(card._is_editing);
  // The card is never shown here, so isVisible() would be false for both parts; isHidden() tells
  // which of them was hidden on purpose.
  EXPECT_TRUE(card.display_widget->isHidden());
  EXPECT_FALSE(card.edit_widget->isHidden());
  EXPECT_EQ(card.edit_title->selectedText(), QStringLiteral("A展"));
  mouse(&card, QEvent::MouseButtonPress);  // no toggle while editing
  EXPECT_EQ(r.log.size(), 1);
}

TEST(ScheduleCard, ConfirmingAnEdit) {
  struct Case {
    const char* name;
    const char* title;
    const char* details;
    const char* want_title;
    const char* want_details;
    const char* want_signal;
  };
  // The details are split at the bars and the pieces trimmed. "2027.3.1 | 新馆 | 多余" gives date and
  // place and drops the third piece; without a bar the place is empty. The signal carries the name
  // from before the edit, also when the title was changed or emptied, so a receiver can find the
  // entry by it.
  const std::vector<Case> cases = {
      {"no_bar", "A展", " 2027.3.1 ", "A展", "2027.3.1 | ", "edited:A展|2027.3.1|"},
      {"three_pieces", "A展", "2027.3.1 | 新馆 | 多余", "A展", "2027.3.1 | 新馆", "edited:A展|2027.3.1|新馆"},
      {"empty_details", "A展", "", "A展", " | ", "edited:A展||"},
      {"empty_title", "", "d|v", "", "d | v", "edited:A展|d|v"},
      {"blanks_round_title", "  B展  ", "d|v", "B展", "d | v", "edited:A展|d|v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts switched on; the double click's first press switches it off before the edit opens.
    ScheduleCardWidget card(QStringLiteral("A展"), QStringLiteral("2026.1.1"), QStringLiteral("馆"), true);
    double_click(&card);
    // Connected after the double click, so the list holds only what the confirmation sends.
    Recorded r(card);
    card.edit_title->setText(QString::fromUtf8(c.title));
    card.edit_details->setText(QString::fromUtf8(c.details));
    key(card.edit_details, Qt::Key_Return);
    EXPECT_EQ(r.log, QStringList{QString::fromUtf8(c.want_signal)});
    EXPECT_EQ(card.lbl_title->text(), QString::fromUtf8(c.want_title));
    EXPECT_EQ(card.lbl_details->text(), QString::fromUtf8(c.want_details));
    EXPECT_EQ(card.name, QString::fromUtf8(c.want_title));
    EXPECT_EQ(card.edit_title->text(), QString::fromUtf8(c.title));  // the fields keep what was typed
    EXPECT_FALSE(card._is_editing);
    EXPECT_TRUE(card.edit_widget->isHidden());
    EXPECT_FALSE(card.is_active);  // the double click's first press; the edit keeps it
    // Later signals carry the new name.
    r.log.clear();
    card.btn_del->click();
    // The card is off at this point, so the press switches it on and the signal ends in ":1".
    mouse(&card, QEvent::MouseButtonPress);
    EXPECT_EQ(r.log, (QStringList{"deleted:" + card.name, "status:" + card.name + ":1"}));
  }
}

TEST(ScheduleCard, EscapeAbandonsAndKeysOutsideAnEditDoNothing) {
  ScheduleCardWidget card(QStringLiteral("A展"), QStringLiteral("2026.1.1"), QStringLiteral("馆"), false);
  Recorded r(card);
  // Return confirms only while an edit is open; otherwise no signal may go out.
  key(&card, Qt::Key_Return);
  EXPECT_TRUE(r.log.isEmpty());
  double_click(&card);
  // Drops the toggle of the double click, so that the empty list further down speaks for Escape
  // alone.
  r.log.clear();
  card.edit_title->setText(QStringLiteral("B展"));
  card.edit_details->setText(QStringLiteral("x | y"));
  // A key other than the confirming and cancelling ones leaves the edit open.
  key(card.edit_title, Qt::Key_A);
  EXPECT_TRUE(card._is_editing);
  key(card.edit_title, Qt::Key_Escape);
  EXPECT_TRUE(r.log.isEmpty());
  EXPECT_FALSE(card._is_editing);
  EXPECT_EQ(card.lbl_title->text(), QStringLiteral("A展"));
  EXPECT_EQ(card.lbl_details->text(), QStringLiteral("2026.1.1 | 馆"));
  // Escape puts the title field back, while the details field keeps what was typed; the labels
  // never changed.
  EXPECT_EQ(card.edit_title->text(), QStringLiteral("A展"));
  EXPECT_EQ(card.edit_details->text(), QStringLiteral("x | y"));
}

TEST(ScheduleCard, TheRemoveButtonShowsOnHover) {
  ScheduleCardWidget card(QStringLiteral("A展"), QString(), QString(), false);
  // The card has to be on screen here, since isVisible() is false for a child of a window that is
  // not shown.
  card.show();
  EXPECT_FALSE(card.btn_del->isVisible());
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), card.mapToGlobal(QPointF(3, 3)));
  QApplication::sendEvent(&card, &enter);
  EXPECT_TRUE(card.btn_del->isVisible());
  EXPECT_EQ(card.btn_del->text(), QStringLiteral("✕"));
  EXPECT_EQ(card.btn_del->size(), QSize(24, 24));
  EXPECT_EQ(card.btn_del->cursor().shape(), Qt::PointingHandCursor);
  Recorded r(card);
  card.btn_del->click();
  EXPECT_EQ(r.log, QStringList{"deleted:A展"});
  // The remove button only reports; it does not toggle the card as a press on the card would.
  EXPECT_FALSE(card.is_active);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&card, &leave);
  EXPECT_FALSE(card.btn_del->isVisible());
  EXPECT_TRUE(card.styleSheet().contains(QStringLiteral("QPushButton:hover { color: #EF4444; background: #FEE2E2;")));
}

}  // namespace
}  // namespace vm
