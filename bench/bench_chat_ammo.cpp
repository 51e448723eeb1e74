// The ammo list of a customer with three product lines: pool and tactics over 2,000 and
// 20,000 blocks beside the floor of one plain pass over the same blocks; the cost per
// item of filling the list widget; and a redraw of an unchanged 30-message page (warm
// row cache, 5,000 stored messages, 2,000 blocks) beside its message query and pool; and
// the used-material marking after a send at 20,000 blocks: what the GUI thread pays now
// that the library's writer stores the mark, beside the save it paid on that thread before.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>

#include "bench_common.h"
#include "ammo/ammo_snapshot.h"
#include "chat/ammo_list_view.h"
#include "chat/ammo_pool.h"
#include "chat/ammo_usage.h"
#include "chat/answer_ops.h"
#include "chat/reply_controller.h"
#include "chat/customer_page.h"
#include "chat/msg_html_cache.h"
#include "chat/thumb_cache.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/schema.h"

namespace {

using namespace vm;

const QStringList LINES = {QStringLiteral("线0"), QStringLiteral("线1"), QStringLiteral("线2")};

// 30 product lines of 20 keywords each.
ojson category_dictionary() {
  ojson cats = ojson::object();
  for (int c = 0; c < 30; ++c) {
    ojson words = ojson::array();
    for (int k = 0; k < 20; ++k) words.push_back(to_utf8(QStringLiteral("词%1_%2").arg(c).arg(k)));
    cats[to_utf8(QStringLiteral("线%1").arg(c))] = words;
  }
  return cats;
}

// A fifth tied to product lines, the rest matched (or not) by keywords in their text.
ojson library_of(int n) {
  static const char* dims[] = {"买家", "政策", "同行", "市场", "现场"};
  ojson blocks = ojson::object();
  for (int i = 0; i < n; ++i) {
    ojson b = {{"id", std::to_string(i)},
               {"industry", i % 7 ? "工业/机床展" : "通用"},
               {"dimension", dims[i % 5]},
               {"created_at", "2026-01-" + std::to_string(10 + i % 20) + " 09:00:00"},
               {"used_by", ojson::array({i % 3, 42})}};
    const QString kw = QStringLiteral("词%1_%2").arg(i % 40).arg(i % 20);
    b["content"] = to_utf8(QStringLiteral("展会买家数据与现场客流说明，第%1条，提到 %2 的采购需求和预算安排").arg(i).arg(kw));
    if (i % 5 == 0) b["product_line"] = to_utf8(QStringLiteral("线%1").arg(i % 10));
    blocks[std::to_string(i)] = std::move(b);
  }
  return {{"exhibitions", {{"工业/机床展", {{"blocks", blocks}}}}}};
}

// One pass reading the four fields and testing the customer's keywords.
int floor_pass(const ojson& lib, const QStringList& keywords) {
  int hits = 0;
  for (const auto& [key, b] : lib["exhibitions"]["工业/机床展"]["blocks"].items()) {
    const QString industry = from_utf8(b.value("industry", std::string()));
    const QString content = from_utf8(b.value("content", std::string())).toLower();
    const QString dim = from_utf8(b.value("dimension", std::string()));
    const QString pl = from_utf8(b.value("product_line", std::string()));
    if (!pl.isEmpty()) {
      hits += LINES.contains(pl);
      continue;
    }
    for (const QString& k : keywords)
      if (content.contains(k)) {
        ++hits;
        break;
      }
    hits += industry.size() + dim.size() > 0 ? 0 : 1;
  }
  return hits;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir tmp;
  QDir::setCurrent(tmp.path());

  const ojson cats = category_dictionary();
  AmmoContext ctx;
  ctx.current_exhibition = QStringLiteral("工业/机床展");
  ctx.categories = [&cats] { return cats; };
  QStringList keywords;
  for (const QString& l : LINES)
    for (const ojson& w : cats[to_utf8(l)]) keywords << from_utf8(w.get<std::string>()).toLower();
  const QString customer_pl = LINES.join(QStringLiteral("，"));

  for (const int n : {2000, 20000}) {
    const ojson lib = library_of(n);
    const double floor = bench::median_ms([&] { benchmark::DoNotOptimize(floor_pass(lib, keywords)); }, 15);
    const double pool = bench::median_ms(
        [&] {
          benchmark::DoNotOptimize(
              _calculate_ammo_tactics(_get_classified_ammo_pool(lib, customer_pl, 42, ctx), QStringLiteral("price")));
        },
        15);
    const std::string tag = std::to_string(n / 1000) + "k";
    bench::figure(("ammo_pool_floor_" + tag + "_ms").c_str(), floor, "ms");
    bench::figure(("ammo_pool_tactics_" + tag + "_ms").c_str(), pool, "ms");
    bench::figure(("ammo_pool_vs_floor_" + tag).c_str(), floor > 0 ? pool / floor : 0.0, "x");
  }

  // Filling the list widget, per item.
  const ojson lib2k = library_of(2000);
  const AmmoTactics tactics = _calculate_ammo_tactics(_get_classified_ammo_pool(lib2k, customer_pl, 42, ctx), {});
  const int items = int(tactics.primary_list.size() + tactics.rest_pool.size());
  QListWidget list;
  QLabel heading;
  const double fill = bench::median_ms(
      [&] {
        list.clear();
        _render_ammo_ui(&list, &heading, tactics);
      },
      9);
  bench::figure("ammo_list_fill_per_item_us", items ? fill * 1000.0 / items : 0.0, "us");

  // The redraw of an unchanged page.
  QDir().mkpath(QStringLiteral("data"));
  init_db();
  {
    auto conn = get_connection();
    conn->execute(QStringLiteral("INSERT INTO customers (id, company, product_line) VALUES (42, '甲', ?)"), {customer_pl});
    std::vector<DbParams> rows;
    for (int i = 0; i < 5000; ++i)
      rows.push_back({42, i % 2 ? QStringLiteral("user") : QStringLiteral("system"),
                      QStringLiteral("第%1条消息，关于展位和报价的跟进").arg(i), QStringLiteral("2026-01-01 10:00")});
    conn->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, ?, ?)"),
                      rows);
    conn->commit();
    conn->close();
  }
  install_ammo_library(std::make_shared<const ojson>(lib2k));
  MsgHtmlCache row_cache;
  ThumbCache thumbs;
  CustomerPageSteps steps;
  steps.refresh_ammo_list = [&](const QString& pl) {
    benchmark::DoNotOptimize(
        _calculate_ammo_tactics(_get_classified_ammo_pool(*load_ammo_library(), pl, 42, ctx), {}));
  };
  steps.render_rows = [&](const QList<ChatMessage>& m) { return render_message_rows(m, row_cache, thumbs); };
  QString body;
  steps.keep_body = [&](const QString& b, bool) { body = b; };
  render_customer_chat_area(42, customer_pl, steps);  // warms the row cache
  // The redraw beside its two parts, in turns.
  const auto paired = bench::paired_ms([&] { render_customer_chat_area(42, customer_pl, steps); },
                                       [&] {
                                         benchmark::DoNotOptimize(_fetch_recent_messages(42));
                                         steps.refresh_ammo_list(customer_pl);
                                       },
                                       15);
  const double query = bench::median_ms([&] { benchmark::DoNotOptimize(_fetch_recent_messages(42)); }, 15);
  const double pool = bench::median_ms([&] { steps.refresh_ammo_list(customer_pl); }, 15);
  const double redraw = paired.figure_ms;
  std::printf("redraw: %lld rows of %d stored messages, %d blocks, body %lld bytes\n",
              static_cast<long long>(_fetch_recent_messages(42).size()), 5000, 2000,
              static_cast<long long>(body.toUtf8().size()));
  bench::figure("chat_page_query_ms", query, "ms");
  bench::figure("chat_page_pool_ms", pool, "ms");
  bench::figure("chat_page_redraw_ms", redraw, "ms");
  bench::figure("chat_page_redraw_vs_parts", paired.ratio, "x");

  // The marking after a send: the open customer's usage row and the block's mark; the
  // list's redraw (the pool above) is left to a recorder that draws nothing. Each round
  // marks another block for a customer no block lists yet, once the one before is stored.
  {
    constexpr qint64 kCustomer = 50;
    const ojson lib20k = library_of(20000);
    install_ammo_library(std::make_shared<const ojson>(lib20k));
    {
      auto conn = get_connection();
      conn->execute(QStringLiteral("INSERT INTO customers (id, company, product_line) VALUES (?, '乙', ?)"), {kCustomer, customer_pl});
      std::vector<DbParams> rows;
      for (int i = 0; i < 40; ++i) rows.push_back({kCustomer, QStringLiteral("system"), QStringLiteral("话术\n<!-- ammo: %1 -->").arg(1000 + i),
                                                   QStringLiteral("2026-01-01 10:00")});
      conn->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, ?, ?)"), rows);
      conn->commit();
      conn->close();
    }
    const auto first = [] {
      auto conn = get_connection();
      const qint64 id = conn->execute(QStringLiteral("SELECT MIN(id) FROM messages WHERE content LIKE '%ammo: 1000 -->%'")).fetchone().value()[0].toLongLong();
      conn->close();
      return id;
    }();
    ChatLiveState live;
    live.current_customer_id = kCustomer;
    ChatWindowOps quiet;
    AmmoUsageRecorder usage(live, quiet);
    wait_for_ammo_saves();
    int round = 0;
    std::vector<double> share, before;
    for (int i = 0; i < 15; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      usage._record_ammo_usage(first + round++, QStringLiteral("话术"));
      share.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      wait_for_ammo_saves();
      // The same mark saved where it is made, as the send paid it before.
      const std::string bid = std::to_string(1000 + round++);
      const auto t1 = std::chrono::steady_clock::now();
      update_ammo_library([&bid](ojson& l) { return mark_blocks_used(l, QStringLiteral("工业/机床展"), {from_utf8(bid)}, kCustomer); });
      before.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count());
      wait_for_ammo_saves();
    }
    std::sort(share.begin(), share.end());
    std::sort(before.begin(), before.end());
    bench::figure("chat_send_mark_gui_share_20k_ms", share[share.size() / 2], "ms");
    bench::figure("chat_send_mark_saved_on_gui_thread_20k_ms", before[before.size() / 2], "ms");
    install_ammo_library(nullptr);
  }
  return 0;
}
