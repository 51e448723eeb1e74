// The intel assistant's conversation page of one thread among 100 threads of 300
// messages each (answers of about 4,000 characters of Markdown): the whole page (the
// 30-row read, the conversion, the title blocks and the buttons) against the floor of
// md_to_html of the same answers alone, in the same run; whether the read uses the
// thread index; and the rebuild of the thread list.
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include "widgets/history_item_widget.h"

#include "bench_common.h"
#include "bench_records_db.h"
#include "chat/answer_ops.h"
#include "chat/answer_stream.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "core/markdown.h"
#include "intel_assistant/intel_mode.h"
#include "intel_assistant/intel_pages.h"

namespace {

using namespace vm;

// Thread and message counts set the size of the tables: 100 × 300 gives 30,000 rows in
// ai_messages, half of them long answers.
constexpr int kThreads = 100;
constexpr int kMessages = 300;

// Stands in for the page so that ReplyController and AnswerStream can be built without a web view.
// Scripts and HTML are dropped, and to_html never calls its callback, so code that waits for that
// answer would not go on.
struct NoPage : PageSink {
  void run_js(const QString&) override {}
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
};

// Builds one answer with headings, bold text, links, lists and tables, so that the converter meets
// several kinds of Markdown. The same n gives the same text on each run.
QString answer_text(int n) {
  QString s = QStringLiteral("## 📊【产业链推演】\n\n");
  int k = 0;
  // The length is checked before a paragraph is added, so the text ends a little above 4000 UTF-16
  // units, and the closing section comes on top.
  while (s.size() < 4000) {
    s += QStringLiteral("**第%1点**：越南机床市场需求回升，胡志明市新增三家汽配厂，采购五轴加工中心与数控车床，"
                        "预计下季度到货。[来源网页](https://example.com/news/%2)\n\n")
             .arg(++k)
             .arg(n);
    // A table follows every fifth paragraph: k = 5 gives the value 50, k = 10 gives 100.
    if (k % 5 == 0) s += QStringLiteral("| 指标 | 数值 |\n|---|---|\n| 产能 | %1 台 |\n| 增速 | 12%% |\n\n").arg(k * 10);
  }
  return s + QStringLiteral("🛡️【展会现场截胡战术】\n\n- 展前邀约\n- 现场演示\n");
}

void fill(DbConnection& c) {
  std::vector<DbParams> threads;
  // Days cycle through 01 to 28, valid in any month: t = 27 gives 28 and t = 28 starts again at
  // 01. Every tenth thread is pinned, ten in all.
  for (int t = 0; t < kThreads; ++t)
    threads.push_back({QStringLiteral("越南机床展问题 %1").arg(t), QStringLiteral("2026-05-%1 10:00").arg(1 + t % 28, 2, 10, QLatin1Char('0')),
                       t % 10 == 0 ? 1 : 0});
  c.executemany(QStringLiteral("INSERT INTO ai_history (title, created_at, is_pinned) VALUES (?,?,?)"), threads);
  std::vector<DbParams> rows;
  // Counts from 1 because t is used as history_id, which relies on the threads above having
  // received the ids 1 to 100 in an empty table.
  for (int t = 1; t <= kThreads; ++t) {
    // One batch per thread, so only 300 message texts are held at a time.
    rows.clear();
    for (int m = 0; m < kMessages; ++m) {
      // Even m is a question and odd m its answer, so the newest 30 rows of a thread (m = 270 to
      // 299) hold 15 answers.
      const bool q = m % 2 == 0;
      rows.push_back({t, q ? QStringLiteral("user") : QStringLiteral("assistant"),
                      q ? QStringLiteral("越南机床展的买家有哪些？%1").arg(m) : answer_text(m), QString(),
                      q ? QString() : QStringLiteral("先看政策\n再看买家"), QStringLiteral("2026-05-20 10:00")});
    }
    c.executemany(QStringLiteral("INSERT INTO ai_messages (history_id, role, content, search_text, thinking, created_at) "
                                 "VALUES (?,?,?,?,?,?)"),
                  rows);
  }
  c.commit();
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::BenchFolder folder(0);
  auto conn = get_connection();
  fill(conn->raw());
  const qint64 hid = kThreads / 2;

  // Looks for the index name in the last column of each plan row, SQLite's description of the
  // step. The plan is of the statement written here, so it has to be kept in line with the query
  // the page read uses.
  bool index = false;
  DbCursor c = conn->cursor();
  c.execute(QStringLiteral("EXPLAIN QUERY PLAN SELECT id, role, content, created_at, thinking FROM ai_messages "
                           "WHERE history_id = ? ORDER BY id DESC LIMIT ?"),
            {hid, 30});
  for (const DbRow& row : c.fetchall())
    if (row[row.size() - 1].toString().contains(QStringLiteral("idx_ai_msg_history"))) index = true;
  c.close();

  // Collected before the timing starts, so the floor holds conversion alone and no database read.
  QStringList answers;
  for (const IntelMessage& m : read_intel_page(hid))
    if (m.role != QLatin1String("user")) answers << m.content;
  // Side by side, alternating, so that both see the same cache.
  const int runs = 60;
  std::vector<double> page, floor;
  // Each call times a single run; the medians are taken here after sorting. For 60 runs, index 30
  // is the upper of the two middle values.
  for (int i = 0; i < runs; ++i) {
    floor.push_back(bench::median_ms(
        [&] {
          for (const QString& a : answers) benchmark::DoNotOptimize(md_to_html(a));
        },
        1));
    page.push_back(bench::median_ms([&] { benchmark::DoNotOptimize(intel_conversation_html(read_intel_page(hid))); }, 1));
  }
  std::sort(page.begin(), page.end());
  std::sort(floor.begin(), floor.end());

  // The list: 40 threads with their row widgets, as intel mode rebuilds it.
  ChatLiveState live;
  // These objects are declared before the stream and mode built from them, and so are destroyed
  // after them.
  AnswerState answer_state;
  NoPage sink;
  ChatWindowOps ops;
  ReplyController reply(live, sink);
  AnswerStream stream(live, answer_state, sink, reply, ops);
  QButtonGroup group;
  QPushButton customer, intel;
  // Checkable has to be set first, since setChecked does nothing on a button that is not
  // checkable.
  intel.setCheckable(true);
  customer.setCheckable(true);
  group.addButton(&customer, 0);
  group.addButton(&intel, 1);
  intel.setChecked(true);
  QListWidget list;
  list.setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }\n") + HistoryItemWidget::list_rules());
  QLabel label;
  std::optional<qint64> current = hid, viewing, active;
  QString body;
  IntelMode mode(IntelModeWidgets{nullptr, &group, &intel, nullptr, nullptr, &label, &list, nullptr},
                 IntelModeState{live, answer_state, current, viewing, active, body}, stream);
  const double list_ms = bench::median_ms(
      [&] {
        // Event handling is inside the timed part, so its cost counts towards the rebuild figure.
        mode._refresh_intel_list();
        QCoreApplication::processEvents();  // the rows of the last rebuild go
      },
      50);

  bench::figure("intel_page_30_rows_ms", page[runs / 2], "ms");
  bench::figure("intel_page_md_floor_ms", floor[runs / 2], "ms");
  // A ratio of the two medians, not a median of paired ratios, since each list was sorted on its
  // own.
  bench::figure("intel_page_vs_md_floor", page[runs / 2] / floor[runs / 2], "x");
  bench::figure("intel_page_read_uses_history_index", index ? 1 : 0, "bool");
  bench::figure("intel_list_rebuild_ms", list_ms, "ms");
  conn->close();
  benchmark::Shutdown();
  return 0;
}
