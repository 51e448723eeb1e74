// Practice mode: how long a sales line keeps the GUI thread with the AI customer
// answering at once and after 3 s, and the practice page's redraw with 200 bubbles
// beside the themed page of the same body.
#include <QApplication>
#include <QPushButton>
#include <atomic>

#include "bench_records_db.h"
#include "chat/chat_document.h"
#include "core/config_store.h"
#include "roleplay/roleplay_controller.h"
#include "roleplay/roleplay_html.h"
#include "roleplay/roleplay_review.h"
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include "widgets/multi_line_input.h"

namespace {

// The median times of _handle_roleplay_chat for lines a loopback fake answers at once and
// after 3 s, measured alternately in one match.
std::pair<double, double> turn_ms() {
  std::atomic<int> delay_ms{0};
  vm::bench::LoopbackFake fake;
  fake.server.Post(".*", [&delay_ms](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
    res.set_content(R"({"choices":[{"message":{"content":"说重点。"}}]})", "application/json");
  });
  fake.start();
  vm::CONFIG.set("deepseek_api_base", fake.base());
  vm::CONFIG.set("zhipu_api_base", fake.base());
  vm::CONFIG.set("deepseek_api_key", "sk-bench");
  vm::CONFIG.set("zhipu_api_key", "zp-bench");
  vm::bench::BenchFolder folder(10);
  vm::MultiLineInput input;
  QPushButton send, think, search, roleplay, capsule, intel;
  roleplay.setCheckable(true);
  bool on = false;
  vm::RoleplayController c({nullptr, &input, &send, &think, &search, &roleplay, &capsule, &intel}, on);
  c.hooks.show_page = [](const QString& body) { (void)vm::build_chat_html(body); };
  c._start_roleplay_match(QStringLiteral("cold"));
  std::vector<double> fast, slow;
  for (int i = 0; i < 40; ++i) {
    delay_ms = (i % 2) ? 3000 : 0;
    const auto a = std::chrono::steady_clock::now();
    c._handle_roleplay_chat(QStringLiteral("我们的展位还剩最后几个，第%1次").arg(i));
    const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    (i % 2 ? slow : fast).push_back(t);
    QCoreApplication::processEvents();
  }
  c.shut_down(0);
  std::sort(fast.begin(), fast.end());
  std::sort(slow.begin(), slow.end());
  return {fast[fast.size() / 2], slow[slow.size() / 2]};
}

// Seeds `n` reviewed sessions of one real customer, each with 6 turns; all but the
// newest 30 starred, as the trim leaves a table of that size.
void seed_sessions(int n) {
  auto c = vm::get_connection();
  c->execute(QStringLiteral("DELETE FROM roleplay_sessions"));
  c->execute(QStringLiteral("DELETE FROM roleplay_messages"));
  std::vector<vm::DbParams> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back({QStringLiteral("复盘%1").arg(i), i % 100, QStringLiteral("2026-05-20 09:%1").arg(i % 60, 2, 10, QLatin1Char('0'))});
  c->executemany(QStringLiteral("INSERT INTO roleplay_sessions (customer_id, mode, title, score, created_at, result, summary) "
                                "VALUES (1, 'cold', ?, ?, ?, '已复盘', '### 总体评价\n一般')"),
                 rows);
  c->execute(QStringLiteral("UPDATE roleplay_sessions SET is_starred = 1 WHERE id NOT IN "
                            "(SELECT id FROM roleplay_sessions ORDER BY id DESC LIMIT 30)"));
  c->execute(QStringLiteral("INSERT INTO roleplay_messages (session_id, role, content) SELECT id, 'user', '您好' FROM roleplay_sessions"));
  for (int k = 0; k < 5; ++k)
    c->execute(QStringLiteral("INSERT INTO roleplay_messages (session_id, role, content) SELECT id, 'assistant', '说重点。' FROM roleplay_sessions"));
  c->commit();
  // The seeding's journal is written back now, not inside the measured commit.
  c->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// The review's store step with 30 and with 3,000 sessions stored before it, medians of
// alternating rounds, so that both sizes meet the same disk; the trim brings the table
// back to 30 each time, so the sessions are seeded anew.
std::pair<double, double> store_ms() {
  std::vector<double> t[2];
  for (int round = 0; round < 31; ++round) {
    for (int k = 0; k < 2; ++k) {
      seed_sessions(k == 0 ? 30 : 3000);
      const qint64 sid = vm::get_connection()->execute(QStringLiteral("SELECT MAX(id) FROM roleplay_sessions")).fetchone()->values()[0].toLongLong();
      const auto a = std::chrono::steady_clock::now();
      vm::store_roleplay_review(sid, {QStringLiteral("价格谈崩"), QStringLiteral("### 总体评价\n一般")}, 60, QStringLiteral("2026-05-20 10:00"));
      t[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
  }
  for (auto& v : t) std::sort(v.begin(), v.end());
  return {t[0][t[0].size() / 2], t[1][t[1].size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto [at_once, late] = turn_ms();
  vm::bench::figure("roleplay_turn_reply_0s_ms", at_once, "ms");
  vm::bench::figure("roleplay_turn_reply_3s_ms", late, "ms");
  vm::bench::figure("roleplay_turn_reply_3s_vs_0s", late / std::max(at_once, 1e-6), "x");

  vm::MultiLineInput input;
  bool on = false;
  vm::RoleplayController c({nullptr, &input, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, on);
  QString shown;
  c.hooks.show_page = [&shown](const QString& body) { shown = vm::build_chat_html(body); };
  for (int i = 0; i < 100; ++i) {
    c._roleplay_html_history << vm::rp_user_bubble(QStringLiteral("我们这届展会的买家名单已经出来了，第%1轮，您看看？").arg(i));
    c._roleplay_html_history << vm::rp_reply_bubble(QStringLiteral("采购"), QStringLiteral("名单给我看看，别光说不练 & <b>%1</b>").arg(i),
                                                    QStringLiteral("没有给出具体数字"));
  }
  const QString body = c._roleplay_html_history.join(QString());
  const vm::bench::Paired p = vm::bench::paired_ms([&] { c._refresh_roleplay_ui(); },
                                                   [&] { shown = vm::build_chat_html(body); }, 201);
  vm::bench::figure("roleplay_refresh_200_ms", p.figure_ms, "ms");
  vm::bench::figure("roleplay_refresh_200_floor_ms", p.floor_ms, "ms");
  vm::bench::figure("roleplay_refresh_200_vs_chat_html", p.ratio, "x");

  vm::bench::BenchFolder folder(1);
  const auto [small, large] = store_ms();
  vm::bench::figure("roleplay_review_store_30_ms", small, "ms");
  vm::bench::figure("roleplay_review_store_3000_ms", large, "ms");
  vm::bench::figure("roleplay_review_store_3000_vs_30", large / std::max(small, 1e-6), "x");

  seed_sessions(1000);
  const vm::bench::Paired h = vm::bench::paired_ms(
      [&] { (void)c.build_replay_history_dialog(); },
      [&] {
        QDialog dlg;
        auto* list = new QListWidget(&dlg);
        auto conn = vm::get_connection();
        vm::DbCursor cur = conn->execute(
            QStringLiteral("SELECT id, title, score, created_at, is_starred FROM roleplay_sessions ORDER BY id DESC"));
        for (const vm::DbRow& r : cur.fetchall()) {
          auto* item = new QListWidgetItem(list);
          auto* label = new QLabel(r[1].toString() + QStringLiteral(" | 得分: ") + r[2].toString());
          item->setSizeHint(label->sizeHint());
          list->setItemWidget(item, label);
        }
      },
      9);
  vm::bench::figure("roleplay_history_1000_ms", h.figure_ms, "ms");
  vm::bench::figure("roleplay_history_1000_floor_ms", h.floor_ms, "ms");
  vm::bench::figure("roleplay_history_1000_vs_floor", h.ratio, "x");
  return 0;
}
