// The industry edition's profile context row per customer opened: the capsule with the
// customer's countries and the country capsules of 8 show batches of 6 countries each,
// at 10,000 customers, the old capsules' deletion included. Target: median under 8 ms.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "bench_common.h"
#include "bench_records_db.h"
#include "core/config_store.h"
#include "customers/context_row.h"
#include "customers/country_binding.h"
#include "customers/country_capsules.h"
#include "exhibitions/dictionaries.h"

namespace {

using namespace vm;

const char* kCountries[] = {"印尼", "越南", "阿联酋", "沙特", "巴西", "墨西哥"};

// The names built here must match the literals in BM_ContextRowIndustry. Batch b = 0 with country
// c = 1 gives "2026越南第1波展", which is the current exhibition there and one of the three written to
// the customers. Countries at odd c carry the industry 家居 and those at even c an empty one, so
// each batch holds three of both kinds.
ojson batches() {
  ojson out = ojson::array();
  for (int b = 0; b < 8; ++b) {
    ojson countries = ojson::array();
    for (int c = 0; c < 6; ++c) {
      const std::string ex = "2026" + std::string(kCountries[c]) + "第" + std::to_string(b + 1) + "波展";
      countries.push_back({{"country", kCountries[c]}, {"exhibition_name", ex}, {"industry", c % 2 ? "家居" : ""}});
    }
    out.push_back({{"batch_name", "第" + std::to_string(b + 1) + "波"}, {"countries", countries}});
  }
  return out;
}

void BM_ContextRowIndustry(benchmark::State& state) {
  for (auto _ : state) {
    bench::BenchFolder folder(10000);
    {
      auto c = get_connection();
      // Only even ids get the industry and the three exhibitions, so consecutive customers in the
      // timed loop alternate between two kinds of row. The commit below makes the change visible
      // to reads on other connections.
      c->execute(QStringLiteral("UPDATE customers SET industry = '家居', "
                                "exhibition_ids = '2026越南第1波展,2026巴西第2波展,2026沙特第3波展' WHERE id % 2 = 0"));
      c->commit();
    }
    CONFIG.set("view_mode", "industry");
    CONFIG.set("current_industry", "家居");
    CONFIG.set("current_exhibition", "2026越南第1波展");
    set_MATRIX_DICT({{"industries", {{"家居", ojson::object()}}}, {"exhibition_batches", batches()}});

    // The panel is declared before the binding, the capsules and the row, so it is destroyed after
    // them. The widgets created without a parent come to belong to it through its layout and are
    // deleted with it.
    QWidget panel;
    auto* v = new QVBoxLayout(&panel);
    auto* key = new QLabel();
    auto* capsule = new QLabel();
    auto* area = new QWidget();
    auto* area_layout = new QVBoxLayout(area);
    v->addWidget(key);
    v->addWidget(capsule);
    v->addWidget(area);
    panel.show();
    CustomerId cur;
    CountryBinding binding(cur, &panel);
    CountryCapsules capsules(&panel, area_layout);
    ContextRow row(key, capsule, area);
    row.hooks.set_capsule_actions = [](MouseAction, MouseAction) {};
    // This hook and the next capture locals by reference; both objects are declared before the row
    // and so outlive it.
    row.hooks._countries_for_customer = [&](qint64 cid) { return binding._countries_for_customer(cid); };
    row.hooks._render_matrix_countries = [&](qint64 cid) { capsules._render_matrix_countries(cid); };

    qint64 cid = 1;
    const double median = bench::median_ms(
        [&] {
          // Steps before rendering: the 101 calls open customers 2 to 102, 51 even ids and 50 odd
          // ones. The remainder wraps 10000 back to 1, so the id stays in 1 to 10000 however many
          // runs are asked for.
          cid = cid % 10000 + 1;
          row._render_profile_exhibition(cid);
          // No event loop runs between the calls, so widgets released with deleteLater would pile
          // up and their cost would be missing from the time. Sending the DeferredDelete events
          // here puts the deletion inside the timed call.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        },
        101);
    bench::figure("context_row_industry_8x6_median", median, "ms");
    _reset_dictionaries();
  }
}
// One iteration is enough because the body repeats the render itself; more would build the folder
// again each time.
BENCHMARK(BM_ContextRowIndustry)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the QApplication is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
