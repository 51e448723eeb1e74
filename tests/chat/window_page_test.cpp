// The one rule of whether the page a job was started from is still on screen, asked by
// every door that draws a job's result: the same answer from the rule itself, from a card
// run's door and from the progress line's door, for every page against every page.
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include "cards/pipeline_worker.h"
#include "chat/page_sink.h"
#include "chat/pipeline_slots.h"
#include "chat/reply_controller.h"
#include "chat/window_page.h"
#include "records/current_customer.h"

namespace vm {
namespace {

struct NoPage : PageSink {
  void run_js(const QString&) override {}
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
};

// A card run's thread that runs until released, under its progress key.
class Holding : public QThread {
 public:
  explicit Holding(qint64 key) {
    setProperty("tmp_key", key);
    start();
  }
  ~Holding() override {
    gate.release();
    wait();
  }
  void run() override { gate.acquire(); }
  QSemaphore gate;
};

enum Page { CustomerA, CustomerB, NewCard, Practice, Welcome, Intel };
const char* const NAMES[] = {"林晓东's page", "王建国's page", "the new-card page", "practice", "the welcome page",
                             "the intel page"};
constexpr qint64 A = 7, B = 9;

// The window as it is on each page.
void show(ChatLiveState& s, Page p) {
  s.current_customer_id.reset();
  s._is_roleplay_mode = false;
  s.new_card_page = false;
  switch (p) {
    case CustomerA: set_customer(s.current_customer_id, QVariant(A)); break;
    case CustomerB: set_customer(s.current_customer_id, QVariant(B)); break;
    case NewCard: s.new_card_page = true; break;
    case Practice:
      set_customer(s.current_customer_id, QVariant(INTEL_MODE_CID));
      s._is_roleplay_mode = true;
      break;
    case Welcome: break;
    case Intel: set_customer(s.current_customer_id, QVariant(INTEL_MODE_CID)); break;
  }
}

TEST(WindowPage, AJobsPageIsOnScreenOnlyWhileThatVeryPageIs) {
  ChatLiveState s;
  // A new card left behind on the new-card page marks it: a customer opened since, and
  // the welcome page drawn after him, are no new-card page.
  s.new_card_page = true;
  set_customer(s.current_customer_id, QVariant(A));
  EXPECT_EQ(page_on_screen(s), WindowPage::of_customer(A));
  for (Page from : {CustomerA, CustomerB, NewCard, Practice, Welcome, Intel}) {
    show(s, from);
    const WindowPage started = page_on_screen(s);
    for (Page now : {CustomerA, CustomerB, NewCard, Practice, Welcome, Intel}) {
      SCOPED_TRACE(std::string("started on ") + NAMES[from] + ", now on " + NAMES[now]);
      show(s, now);
      EXPECT_EQ(on_screen(s, started), from == now);
    }
  }
}

// The doors of a card run and of a progress line give the rule's answer: a run sent from a
// customer's page or from the new-card page, and its progress line under the same key.
TEST(WindowPage, ARunsDoorsAgreeWithTheRule) {
  ChatLiveState s;
  NoPage sink;
  ReplyController reply(s, sink);
  QList<QPointer<QThread>> runs;
  s.pipeline_threads = [&] { return runs; };
  struct Run {
    Page from;
    std::optional<qint64> page_customer;
    qint64 key;  // its progress line's owner key
  };
  for (const Run r : {Run{CustomerA, A, A}, Run{CustomerB, B, B}, Run{NewCard, std::nullopt, -2}}) {
    PipelineWorker run({}, QStringLiteral("看这张"), r.page_customer, false, {}, {});
    Holding thread(r.key);
    runs = {QPointer<QThread>(&thread)};
    for (Page now : {CustomerA, CustomerB, NewCard, Practice, Welcome, Intel}) {
      SCOPED_TRACE(std::string("sent from ") + NAMES[r.from] + ", now on " + NAMES[now]);
      show(s, now);
      EXPECT_EQ(run_page_on_screen(s, &run, 0), r.from == now);
      EXPECT_EQ(reply._progress_belongs_to_view(r.from == NewCard ? 0 : r.key), r.from == now);
    }
  }
}

// A new card's run that filed its card to 林晓东 is his from then on, wherever the user
// went meanwhile; 王建国's page is still no page of it. The intel mode's own answer (-1)
// belongs to the intel page, never to practice that shares its column.
TEST(WindowPage, ARunFollowsTheCustomerItFiledTo) {
  ChatLiveState s;
  show(s, CustomerA);
  EXPECT_TRUE(on_screen(s, WindowPage::new_card(), A));
  show(s, CustomerB);
  EXPECT_FALSE(on_screen(s, WindowPage::new_card(), A));
  show(s, NewCard);
  EXPECT_TRUE(on_screen(s, WindowPage::new_card(), A));
  show(s, Practice);
  EXPECT_FALSE(on_screen(s, WindowPage::of_key(INTEL_MODE_CID)));
  EXPECT_FALSE(on_screen(s, WindowPage::of_key(-2)));
  show(s, Intel);
  EXPECT_TRUE(on_screen(s, WindowPage::of_key(INTEL_MODE_CID)));
}

}  // namespace
}  // namespace vm
