// Practice mode: how long a sales line keeps the GUI thread with the AI customer
// answering at once and after 3 s, and the practice page's redraw with 200 bubbles
// beside the themed page of the same body.
#include <QApplication>
#include <QPushButton>
#include <atomic>

#include "bench_records_db.h"
#include "chat/chat_document.h"
#include "core/config_store.h"
#include "features/roleplay_controller.h"
#include "features/roleplay_html.h"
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
  return 0;
}
