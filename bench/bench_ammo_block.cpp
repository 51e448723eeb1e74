// The ammo block dialog: the GUI thread's part of a sales-line request with six learned
// style rules, beside its floor of one style-block read in the same run (and without the
// repaint of the busy button that the request waits for). The floor is given twice: read
// again and again, warm, and read once right after the busy state's repaint, as the
// request reads it (code that has not run for a few milliseconds runs several times
// slower on this kind of machine, and a click always comes after such a pause); and the dimension
// correction on a library of 20,000 facts, beside one store save of that library.
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>

#include "ammo/ammo_detail_dialog.h"
#include "ammo/ammo_snapshot.h"
#include "bench_common.h"
#include "bench_records_db.h"
#include "cards/prompt_context.h"
#include "cards/report_prompts.h"
#include "core/config_store.h"

namespace vm {
namespace {

constexpr int kShows = 50;
constexpr int kBlocks = 20000;
// Rounds of the request and of its floor: enough for a steady median on a busy machine.
constexpr int kRounds = 101;

ojson library() {
  ojson exs = ojson::object();
  for (int e = 0; e < kShows; ++e) {
    const std::string show = "2026越南国际工业机械展第" + std::to_string(e) + "站";
    ojson sources = ojson::object(), blocks = ojson::object();
    for (int s = 0; s < 10; ++s) {
      const std::string sid = "src-" + std::to_string(e * 10 + s);
      ojson ids = ojson::array();
      for (int k = 0; k < kBlocks / kShows / 10; ++k) {
        const std::string bid = "blk-" + std::to_string((e * 10 + s) * 100 + k);
        ids.push_back(bid);
        blocks[bid] = {{"id", bid}, {"source_id", sid}, {"dimension", "市场"}, {"exhibition", show},
                       {"industry", "工业机械"}, {"quote", "2025年越南机床进口额同比增长12%"},
                       {"content", "越南市场机床进口额同比增长12%，采购商以中型加工厂为主，第" + bid + "条"}};
      }
      sources[sid] = {{"id", sid}, {"title", "展商名录" + sid + ".xlsx"}, {"blocks", ids}, {"exhibition", show},
                      {"industry", "工业机械"}, {"mode", "industry"}};
    }
    exs[show] = {{"sources", sources}, {"blocks", blocks}};
  }
  return {{"exhibitions", exs}};
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  using namespace vm;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::BenchFolder folder(0);
  {
    auto c = get_connection();
    for (int i = 0; i < 6; ++i)
      c->execute(QStringLiteral("INSERT INTO style_preferences (rule, dimension) VALUES (?, ?)"),
                 {QStringLiteral("第%1条：少用感叹号，先说数字再约时间").arg(i), i % 2 ? "表达" : "意图"});
    c->commit();
  }
  CONFIG.set("deepseek_api_key", "sk-bench-0000");
  CONFIG.set("deepseek_api_base", "http://127.0.0.1:9");  // nothing answers; the dialog's end cancels

  // The GUI thread's part of a request: prompt, style block, system prompt, the job's start.
  AmmoWindowOps ops;
  ops._get_style_prefix = [] { return PromptContext()._get_style_prefix(); };
  ops.load_system_prompt = [] { return load_system_prompt(); };
  const double floor = bench::median_us(kRounds, [](int) { benchmark::DoNotOptimize(PromptContext()._get_style_prefix()); });
  const ojson fact{{"id", "b"}, {"content", "越南市场机床进口额同比增长12%"}};
  // On screen, laid out and painted, as when the user presses the button.
  const auto show_painted = [](AmmoDetailDialog& d) {
    d.show();
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    d.repaint();
    QCoreApplication::processEvents();
  };
  std::vector<double> shares, paints, styles;
  for (int i = 0; i < kRounds; ++i) {
    AmmoDetailDialog dlg(fact, ojson::object(), nullptr, ops);
    show_painted(dlg);
    const auto a = std::chrono::steady_clock::now();
    dlg._gen_saying();
    shares.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
    // The repaint of the busy button that the request lets happen first, on its own: from
    // the resting button to the busy one, as the request changes it.
    dlg.btn_gen->setEnabled(true);
    dlg.btn_gen->setText(QStringLiteral("✏️ 让 AI 改成话术"));
    QCoreApplication::processEvents();
    const auto p = std::chrono::steady_clock::now();
    dlg.btn_gen->setEnabled(false);
    dlg.btn_gen->setText(QStringLiteral("生成中..."));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    paints.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - p).count());
    dlg.reject();
    // The floor as the request meets it: a dialog opened and painted in the same way, the
    // request's own change to the busy state with its repaint, then the style block read.
    {
      AmmoDetailDialog other(fact, ojson::object(), nullptr, ops);
      show_painted(other);
      other.btn_gen->setEnabled(false);
      other.btn_gen->setText(QStringLiteral("生成中..."));
      other.think_box->hide();
      other.btn_toggle_think->hide();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      const auto s = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(PromptContext()._get_style_prefix());
      styles.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - s).count());
      other.reject();
    }
    // The request has ended before the next round; its thread stays, as between two
    // presses in the program (waiting for the pool to be done would end its threads).
    while (ammo_rewrite_pool().activeThreadCount() > 0) QThread::yieldCurrentThread();
    QCoreApplication::processEvents();
  }
  std::sort(shares.begin(), shares.end());
  std::sort(paints.begin(), paints.end());
  std::sort(styles.begin(), styles.end());
  const double share = shares[shares.size() / 2];
  const double paint = paints[paints.size() / 2];
  const double style = styles[styles.size() / 2];
  bench::figure("ammo_saying_gui_share_us", share, "us");
  bench::figure("ammo_saying_style_floor_us", floor, "us");
  bench::figure("ammo_saying_gui_vs_style", share / floor, "x");
  bench::figure("ammo_saying_button_repaint_us", paint, "us");
  bench::figure("ammo_saying_gui_without_repaint_vs_style", (share - paint) / floor, "x");
  bench::figure("ammo_saying_style_after_repaint_us", style, "us");
  bench::figure("ammo_saying_gui_without_repaint_vs_style_after_repaint", (share - paint) / style, "x");

  // The correction: a copy of the library with one block changed, saved whole.
  const ojson lib = library();
  save_ammo_library(lib);
  CONFIG.set("current_exhibition", "2026越南国际工业机械展第7站");
  const double save = bench::median_ms([&] { save_ammo_library(lib); }, 7);
  AmmoDetailDialog dlg(ojson{{"id", "blk-7000"}, {"dimension", "市场"}, {"content", "x"}}, ojson::object(), nullptr, {});
  int n = 0;
  const double correct = bench::median_ms([&] { dlg.cmb_dim->setCurrentIndex(++n % 2 ? 1 : 2); }, 7);
  bench::figure("ammo_dim_correction_20k_ms", correct, "ms");
  bench::figure("ammo_store_save_20k_ms", save, "ms");
  bench::figure("ammo_dim_correction_vs_save", correct / save, "x");
  benchmark::Shutdown();
  return 0;
}
