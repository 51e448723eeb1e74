// The follow-up banner's looks and its buttons: the title cut and badge, the dimension
// colours, the reason line; every link transition of read, ignore, complete and the page
// actions, the ignore streak toast, pool items without a link, and the fallback target.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <vector>

#include "core/html_escape.h"
#include "core/text.h"
#include "core/themes.h"
#include "banner/banner_fixture.h"
#include "widgets/plain_tooltip.h"

namespace vm {
namespace {

class BannerLooks : public test::BannerTest {
 protected:
  // Draws an item directly, with no row behind it: id 7 and customer 1 are made up, which is
  // enough for tests of looks.
  void draw(const QVariant& content, const QVariant& tags = QStringLiteral("通用|扩产|同行"), const QString& reason = {},
            int score = 0) {
    bar._render_intel_banner(BannerIntel{7, content, tags, reason, score}, 1);
  }
  // Cuts out the text between the end of the span's style and its closing tag; 5 is the length of
  // the searched mark. If the markup changes, the slice is wrong and the comparison fails.
  static QString badge_word(const QString& title) {
    const qsizetype a = title.indexOf(QStringLiteral("px;'>")) + 5;
    return title.mid(a, title.indexOf(QStringLiteral("</span>")) - a);
  }
  static QString after_badge(const QString& title) {
    return title.mid(title.indexOf(QStringLiteral("</span>")) + 7);
  }
};

// The limit is 26 code points of plain text. Escaping before the cut would count the letters of
// &amp; and could split one in the middle.
TEST_F(BannerLooks, TheTitleIsCutOnThePlainTextThenEscaped) {
  const QString a26 = QString(26, QLatin1Char('a'));
  struct Case {
    QString content, shown;
  };
  // 24 x and three ampersands make 27, so two ampersands survive the cut and are then escaped. The
  // long headline has 28 and loses its last two characters. 25 letters and an emoji are 26 code
  // points but 27 UTF-16 units, and must stay whole. A line break turns into a space.
  const std::vector<Case> cases = {
      {a26, a26},
      {a26 + QStringLiteral("b"), a26 + QStringLiteral("...")},
      {QStringLiteral("同行A&B扩产<新线>投产，计划明年在越南建厂并扩大出口"),
       escape_plain(cp_left(QStringLiteral("同行A&B扩产<新线>投产，计划明年在越南建厂并扩大出口"), 26)) + QStringLiteral("...")},
      {QString(24, QLatin1Char('x')) + QStringLiteral("&&&"), QString(24, QLatin1Char('x')) + QStringLiteral("&amp;&amp;...")},
      {QStringLiteral("第一行\n第二行"), QStringLiteral("第一行 第二行")},
      {QString(25, QLatin1Char('e')) + QStringLiteral("😀"), QString(25, QLatin1Char('e')) + QStringLiteral("😀")},
  };
  for (const Case& c : cases) {
    draw(c.content);
    const QString title = bar.next_title->text();
    EXPECT_TRUE(title.startsWith(QStringLiteral("雷达捕获：<span"))) << c.content.toStdString();
    EXPECT_EQ(after_badge(title), c.shown) << c.content.toStdString();
  }
  // The title is rich text because of its badge, which is why its content has to be escaped.
  EXPECT_EQ(bar.next_title->textFormat(), Qt::RichText);
  EXPECT_EQ(bar.next_reason->textFormat(), Qt::PlainText) << "the reason is outside text";
}

TEST_F(BannerLooks, EachDimensionHasItsColoursAndItsWord) {
  struct Case {
    QVariant tags;
    QString word, bg, border;
  };
  // Colours are looked up in the current theme, so the test does not depend on fixed values.
  const auto t = [](const char* k) { return T()[QString::fromLatin1(k)]; };
  // The third part of the tags is the badge word. Buyers, competitors and policy have colours of
  // their own; the other words share the primary pair, and missing or empty tags read as 市场.
  const std::vector<Case> cases = {
      {QStringLiteral("通用|需求|买家"), "买家", t("success_bg"), t("success_border")},
      {QStringLiteral("通用|扩产|同行"), "同行", t("danger_bg"), t("danger_border")},
      {QStringLiteral("通用|关税|政策"), "政策", t("warn_bg"), t("warn_border")},
      {QStringLiteral("通用|行情|市场"), "市场", t("primary_light"), t("primary")},
      {QStringLiteral("通用|观众|现场"), "现场", t("primary_light"), t("primary")},
      {QStringLiteral("通用|特装|展位"), "展位", t("primary_light"), t("primary")},
      {QVariant(), "市场", t("primary_light"), t("primary")},
      {QStringLiteral(""), "市场", t("primary_light"), t("primary")},
  };
  for (const Case& c : cases) {
    draw(QStringLiteral("一条情报"), c.tags);
    EXPECT_EQ(badge_word(bar.next_title->text()), c.word) << c.word.toStdString();
    EXPECT_TRUE(bar.styleSheet().startsWith(QStringLiteral("QFrame#next_bar { background-color:") + c.bg +
                                            QStringLiteral("; border-bottom:2px solid ") + c.border +
                                            QStringLiteral("; }")));
    EXPECT_EQ(bar.next_dot->text(), QStringLiteral("📡"));
    // The dot keeps the same colour whatever the dimension.
    EXPECT_TRUE(bar.next_dot->styleSheet().contains(t("warn_border")));
  }
}

TEST_F(BannerLooks, TheLineRunsUnderTheBarAloneNotUnderItsLabels) {
  // Created on the pinned day and without messages, this customer gets the silence banner in the
  // second pass.
  const qint64 cid = add_customer({{"name", "王总"}, {"created_at", "2026-05-20 09:00"}});
  const auto t = [](const char* k) { return QColor(T()[QString::fromLatin1(k)]); };
  // The chat column around the bar paints every widget in it, labels too.
  QWidget column;
  column.setStyleSheet(QStringLiteral("background-color: #123456;"));
  bar.setParent(&column);
  // The column is a local and a Qt parent deletes its children, while the bar belongs to the
  // fixture. Declared after the column, this guard runs first and detaches the bar, even when the
  // test is left early.
  struct Unparent {
    NextBar& bar;
    ~Unparent() { bar.setParent(nullptr); }
  } unparent{bar};
  column.resize(900, 64);
  bar.resize(900, 64);
  // Both looks are drawn on the same bar, so the second pass also shows that nothing of the first
  // one's style stays behind.
  for (const bool intel : {true, false}) {
    if (intel) {
      draw(QStringLiteral("一条情报"), QStringLiteral("通用|扩产|同行"), QStringLiteral("同产品线"), 80);
    } else {
      bar._refresh_next_bar(cid);
    }
    const QColor line = intel ? t("danger_border") : t("border");
    column.show();
    const QImage img = bar.grab().toImage();
    // The middle of the lowest row, x 450 and y 63 at this size, has to show the border colour.
    EXPECT_EQ(img.pixelColor(bar.width() / 2, bar.height() - 1), line) << intel;
    const QColor bar_bg = img.pixelColor(bar.width() / 2, 2);
    for (QLabel* l : {bar.next_dot, bar.next_title, bar.next_reason}) {
      const QRect g = l->geometry();
      // The label's lowest row must not repeat the line, which it would if the bar's border rule
      // also reached its children.
      EXPECT_NE(img.pixelColor(g.left() + 1, g.bottom()), line) << intel << " " << l->text().toStdString();
      // The upper right corner of a label is clear of text, so it must show the bar's own
      // background and not the column's.
      EXPECT_EQ(img.pixelColor(g.right() - 1, g.top() + 1), bar_bg) << intel << " " << l->text().toStdString();
    }
  }
}

TEST_F(BannerLooks, TheReasonLineAndItsTooltip) {
  // 41 characters and the five of <b>ok make 46, the longest reason shown whole. The tag also
  // shows that the text appears as written.
  const QString r46 = QString(41, QChar(0x597D)) + QStringLiteral("<b>ok");  // 46 code points
  const QString r47 = r46 + QStringLiteral("!");
  const QString pool = POOL_REASON_PREFIX + QString(44, QLatin1Char('p'));  // 48 with the prefix
  struct Case {
    QString reason;
    int score;
    QString text, tip;
  };
  // A reason of 47 is cut to 45 and an ellipsis, while the tooltip keeps it in full. A score of 0
  // drops the bracket. An empty reason gives a fixed sentence without score or tooltip, even at
  // 90.
  const std::vector<Case> cases = {
      {r46, 88, QStringLiteral("为什么给他：") + r46 + QStringLiteral("（88分）"), r46},
      {r47, 88, QStringLiteral("为什么给他：") + cp_left(r47, 45) + QStringLiteral("…（88分）"), r47},
      {r46, 0, QStringLiteral("为什么给他：") + r46, r46},
      {pool, 75, QStringLiteral("为什么给他：") + cp_left(pool, 45) + QStringLiteral("…（75分）"), pool},
      {QString(), 90, QStringLiteral("为什么给他：情报类型与客户所在行业馆匹配，建议今日跟进。"), QString()},
  };
  for (const Case& c : cases) {
    draw(QStringLiteral("一条情报"), QStringLiteral("通用|扩产|同行"), c.reason, c.score);
    EXPECT_EQ(bar.next_reason->text(), c.text);
    EXPECT_EQ(bar.next_reason->toolTip(), plain_tooltip(c.tip));
  }
}

TEST_F(BannerLooks, TheSilenceLookKeepsOnlyTheWriteButtonAndNoTooltip) {
  const qint64 cid = add_customer({{"name", "王总"}, {"created_at", "2026-05-20 09:00"}});
  // An item is drawn first, so the silence look has buttons to hide and a tooltip to clear.
  draw(QStringLiteral("一条情报"), QStringLiteral("通用|扩产|同行"), QStringLiteral("理由"), 80);
  current_intel_id = 7;
  bar._refresh_next_bar(cid);
  // isHidden tells whether a widget was hidden itself; isVisible would be false for the buttons
  // anyway as long as the bar is not shown.
  EXPECT_FALSE(bar.isHidden());
  // This flag, not the id, tells whether the banner holds an item, because the id outlives the
  // change to silence.
  EXPECT_FALSE(bar._current_next_has_intel);
  EXPECT_EQ(bar._current_next_intel_id, 7) << "kept after a silence banner";
  EXPECT_EQ(current_intel_id, 7);
  EXPECT_TRUE(bar.btn_ignore_intel->isHidden());
  EXPECT_TRUE(bar.btn_intel_read->isHidden());
  EXPECT_TRUE(bar.btn_intel_done->isHidden());
  EXPECT_EQ(bar.btn_next_go->text(), QStringLiteral("写一句"));
  EXPECT_EQ(bar.next_dot->text(), QStringLiteral("●"));
  EXPECT_EQ(bar.next_title->text(), QStringLiteral("刚建档，还没发过消息"));
  EXPECT_EQ(bar.next_reason->toolTip(), QString());
  EXPECT_TRUE(bar.styleSheet().contains(T()[QStringLiteral("primary_light")]));
}

// ---------------------------------------------------------------- actions

class BannerActions : public test::BannerTest {
 protected:
  // An open customer with one link in `status` drawn on the banner, and a queued link.
  struct Setup {
    qint64 cid, item, link, queued;
  };
  // Makes a new customer at each call, so counts and feedback start from nothing. The queued link
  // is pending and dated yesterday; it turns unread when an action makes room.
  Setup with_link(const QString& status) {
    const qint64 cid = add_customer({{"name", "王总"}});
    const qint64 item = add_intel(QStringLiteral("同行扩产"));
    const qint64 l = link(cid, item, status);
    const qint64 queued = link(cid, add_intel(QStringLiteral("排队的情报")), QStringLiteral("pending"), -1);
    open(cid);
    // Drawn directly and not picked by a refresh, so the item is on screen whatever status its
    // link has, ignored or sent included.
    bar._render_intel_banner(BannerIntel{item, QStringLiteral("同行扩产"), {}, {}, 0}, cid);
    return {cid, item, l, queued};
  }
  // The customer's running count of passed-over items, which decides when the warning toast comes.
  qint64 ignored(qint64 cid) { return scalar(QStringLiteral("SELECT ignored_count FROM customers WHERE id=?"), {cid}); }
};

TEST_F(BannerActions, EveryActionMovesTheLinkAsTheTableSays) {
  // The first three are the banner's buttons; the last two are page actions, which carry the
  // item's id as text.
  enum Act { Read, Ignore, Complete, PageIgnore, Pending };
  struct Case {
    Act act;
    QString from, to;
    QString feedback;  // "" none
    // Counted means the customer's ignored_count goes up by one; promoted means the queued link
    // changes from pending to unread.
    bool counted;
    bool promoted;
  };
  // The button's ignore moves only unread and read links, yet records feedback and counts for sent
  // and pending ones too. The page's ignore moves those as well. Read promotes only when it really
  // turned unread into read. Pending counts but leaves neither feedback nor a promotion.
  const std::vector<Case> cases = {
      {Read, "unread", "read", "", false, true},
      {Read, "read", "read", "", false, false},
      {Read, "ignored", "ignored", "", false, false},
      {Read, "sent", "sent", "", false, false},
      {Ignore, "unread", "ignored", "ignored", true, true},
      {Ignore, "read", "ignored", "ignored", true, true},
      {Ignore, "sent", "sent", "ignored", true, true},
      {Ignore, "pending", "pending", "ignored", true, true},
      {Complete, "unread", "sent", "done", false, true},
      {Complete, "read", "sent", "done", false, true},
      {Complete, "ignored", "ignored", "done", false, true},
      {Complete, "pending", "pending", "done", false, true},
      {PageIgnore, "sent", "ignored", "ignored", true, true},
      {PageIgnore, "pending", "ignored", "ignored", true, true},
      {Pending, "unread", "pending", "", true, false},
      {Pending, "sent", "pending", "", true, false},
  };
  for (const Case& c : cases) {
    const Setup k = with_link(c.from);
    // Emptied after the setup, so the lists hold only what the action under test called.
    refreshes.clear();
    reopened.clear();
    // The action appears as its number in the enum: "1 from sent" is Ignore on a sent link.
    const std::string what = std::to_string(c.act) + " from " + c.from.toStdString();
    switch (c.act) {
      case Read:
        bar._on_intel_read_click();
        break;
      case Ignore:
        bar._on_ignore_intel_click();
        break;
      case Complete:
        bar._on_complete_intel_click();
        break;
      case PageIgnore:
        bar._handle_ignore_or_pending(QStringLiteral("ignore_intel"), QString::number(k.item));
        break;
      case Pending:
        bar._handle_ignore_or_pending(QStringLiteral("pending"), QString::number(k.item));
        break;
    }
    EXPECT_EQ(status_of(k.link), c.to) << what;
    EXPECT_EQ(feedback(k.cid), c.feedback.isEmpty() ? QStringList() : QStringList{c.feedback + ":" + QString::number(k.item)})
        << what;
    EXPECT_EQ(ignored(k.cid), c.counted ? 1 : 0) << what;
    EXPECT_EQ(status_of(k.queued), c.promoted ? "unread" : "pending") << what;
    // Exactly one refresh for each action, also when the link's status did not move.
    EXPECT_EQ(refreshes, QList<qint64>{k.cid}) << what;
    // Only the buttons open the customer again; the page actions stop at the refresh.
    const bool reopens = c.act == Read || c.act == Ignore || c.act == Complete;
    // As vectors: Qt compares a cleared list with an empty one through memcmp of a null pointer.
    EXPECT_EQ(std::vector<qint64>(reopened.begin(), reopened.end()), reopens ? std::vector<qint64>{k.cid} : std::vector<qint64>())
        << what;
  }
}

TEST_F(BannerActions, CompleteHidesTheBannerAndForgetsTheItem) {
  const Setup k = with_link(QStringLiteral("unread"));
  bar._on_complete_intel_click();
  EXPECT_TRUE(bar.isHidden());
  // 0 means no item; the second click below relies on it to write nothing.
  EXPECT_EQ(current_intel_id, 0);
  // Nothing on screen: nothing is written, the banner is hidden all the same.
  bar.show();
  bar._on_complete_intel_click();
  EXPECT_TRUE(bar.isHidden());
  // Still one entry after two clicks.
  EXPECT_EQ(feedback(k.cid), QStringList{"done:" + QString::number(k.item)});
}

TEST_F(BannerActions, TheThirdConsecutiveIgnoreWarnsOnce) {
  const QString warning = QStringLiteral("⚠️ 该客户情报已被连续略过 3 次，同行早就拿着这套话术去签单了，建议立刻跟进！");
  const Setup k = with_link(QStringLiteral("unread"));
  for (int i = 0; i < 4; ++i) {
    // Drawn again in each round because the button acts on what is on screen. The link is already
    // ignored after the first round, but the count goes on.
    bar._render_intel_banner(BannerIntel{k.item, QStringLiteral("同行扩产"), {}, {}, 0}, k.cid);
    bar._on_ignore_intel_click();
    // Rounds 0 and 1 stay silent, round 2 is the third ignore and warns, and round 3 adds no
    // second toast.
    EXPECT_EQ(toasts, i >= 2 ? QStringList{warning} : QStringList()) << i;
  }
  EXPECT_EQ(ignored(k.cid), 4);

  // The page action warns too; its pending variant counts but never warns.
  const Setup p = with_link(QStringLiteral("unread"));
  toasts.clear();
  // Three times, the number that would set off the warning if this action shared that path.
  bar._handle_ignore_or_pending(QStringLiteral("pending"), QString::number(p.item));
  bar._handle_ignore_or_pending(QStringLiteral("pending"), QString::number(p.item));
  bar._handle_ignore_or_pending(QStringLiteral("pending"), QString::number(p.item));
  EXPECT_EQ(toasts, QStringList());
  const Setup q = with_link(QStringLiteral("unread"));
  // The same item three times over: the streak counts ignores, not different items.
  for (int i = 0; i < 3; ++i) bar._handle_ignore_or_pending(QStringLiteral("ignore_intel"), QString::number(q.item));
  EXPECT_EQ(toasts, QStringList{warning});
}

TEST_F(BannerActions, APoolItemHasNoLinkButItsIgnoreIsRecordedAndMuted) {
  const qint64 item = add_intel(QStringLiteral("池子里的 分85"), QStringLiteral("通用|扩产|市场"), {}, day(0), "market");
  // Seen today and in the pool, but tied to no customer, so the banner can only take it from
  // there.
  pool(item, day(0));
  const qint64 cid = add_customer({{"name", "王总"}});
  // A pending link is not offered itself, so the pool item wins; it also shows which action frees
  // the queue.
  const qint64 queued = link(cid, add_intel(QStringLiteral("排队的情报")), QStringLiteral("pending"), -1);
  open(cid);
  bar._refresh_next_bar(cid);
  ASSERT_TRUE(bar._current_next_from_pool);

  bar._on_intel_read_click();
  // With no link to mark, reading changes nothing in the database, so the same pool item comes up
  // again.
  EXPECT_EQ(feedback(cid), QStringList()) << "read neither records nor mutes";
  EXPECT_EQ(status_of(queued), "pending");
  EXPECT_TRUE(bar._current_next_from_pool) << "the same item is offered again";
  EXPECT_EQ(bar._current_next_intel_id, item);

  bar._on_ignore_intel_click();
  EXPECT_EQ(feedback(cid), QStringList{"ignored:" + QString::number(item)});
  EXPECT_EQ(ignored(cid), 1);
  EXPECT_EQ(status_of(queued), "unread");
  // No link can hold the ignored status, so the banner itself remembers not to offer this item;
  // the last check shows that no link was created for it.
  EXPECT_TRUE(bar._pool_muted.contains(item));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE intel_id=?"), {item}), 0);
}

TEST_F(BannerActions, ThePageIgnoreFallsBackToTheNewestUnreadLinkAndNamesItsItem) {
  // Link ids and item ids apart, so that one cannot stand for the other.
  const qint64 others = add_intel(QStringLiteral("别人的"));
  // Five links for another customer push the link ids ahead. If both tables number from 1, the
  // newer item is 3 and its link 7, so a mixed-up id would show.
  for (int i = 0; i < 5; ++i) link(999, others);
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 older = add_intel(QStringLiteral("旧的"));
  const qint64 newer = add_intel(QStringLiteral("新的"));
  // The older item lies two days back and the newer one, so the newest is clear by date as well as
  // by id.
  const qint64 l_old = link(cid, older, QStringLiteral("unread"), -2);
  const qint64 l_new = link(cid, newer, QStringLiteral("unread"), -1);
  ASSERT_NE(l_new, newer);
  open(cid);
  struct Case {
    QString payload;
    qint64 link, item;
  };
  // Empty with nothing on screen, then text that is no number: both fall back.
  for (const Case& c : std::vector<Case>{{QString(), l_new, newer}, {QStringLiteral("x1"), l_old, older}}) {
    // The first pass uses up the newer link, which is why the second falls back to the older one.
    bar._handle_ignore_or_pending(QStringLiteral("ignore_intel"), c.payload);
    EXPECT_EQ(status_of(c.link), "ignored") << c.payload.toStdString();
    EXPECT_TRUE(feedback(cid).contains("ignored:" + QString::number(c.item))) << c.payload.toStdString();
  }
  EXPECT_EQ(feedback(cid).size(), 2);
  // Nothing left to fall back to: no status, no feedback, the count still grows.
  bar._handle_ignore_or_pending(QStringLiteral("ignore_intel"), QString());
  EXPECT_EQ(feedback(cid).size(), 2);
  // Two ignores with an item and one without.
  EXPECT_EQ(ignored(cid), 3);
}

TEST_F(BannerActions, WithoutAnOpenCustomerNothingHappens) {
  const Setup k = with_link(QStringLiteral("unread"));
  // Both -1 and no value at all mean that no customer is open.
  for (const std::optional<qint64>& cur : {std::optional<qint64>(-1), std::optional<qint64>()}) {
    s.current_customer_id = cur;
    // The item is still drawn and its link still unread, so only the missing customer holds these
    // actions back.
    bar._on_intel_read_click();
    bar._on_ignore_intel_click();
    bar._complete_tactical_intel(k.item);
    bar._handle_ignore_or_pending(QStringLiteral("ignore_intel"), QString::number(k.item));
  }
  EXPECT_EQ(status_of(k.link), "unread");
  EXPECT_EQ(feedback(k.cid), QStringList());
  EXPECT_EQ(ignored(k.cid), 0);
  EXPECT_TRUE(refreshes.isEmpty());
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(BannerActions, TheButtonsActOnlyOnTheCustomerTheItemWasDrawnFor) {
  const Setup k = with_link(QStringLiteral("unread"));
  const qint64 other = add_customer({{"name", "李总"}});
  // The second customer has a link to the same item, so an action that went by the open customer
  // alone would find something to change.
  link(other, k.item);
  open(other);  // the banner still shows the first customer's item
  bar._on_intel_read_click();
  bar._on_ignore_intel_click();
  bar._on_complete_intel_click();
  EXPECT_EQ(feedback(other), QStringList());
  // The id is given out only for the customer it was drawn for; for another one the answer is 0.
  EXPECT_EQ(bar.intel_on_screen_for(other), 0);
  // Complete clears the item even though it recorded nothing for either the item or the open
  // customer.
  EXPECT_EQ(bar.intel_on_screen_for(k.cid), 0) << "complete forgot it";
}

}  // namespace
}  // namespace vm
