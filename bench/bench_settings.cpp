// The settings window: opening it with 30 and with 500 learned rules, beside the floor of
// one plain list item with a label row widget per rule built in the same run; and the
// roster count of the general tab with 20,000 roster rows over 10 shows, beside the same
// count over an index on `exhibition_name`.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include "bench_common.h"
#include "core/config_store.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "db/schema.h"
#include "settings/settings_dialog.h"

namespace {

constexpr int RUNS = 7;

class Folder {
 public:
  Folder() {
    old_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    QDir().mkpath(QStringLiteral("data"));
    QDir().mkpath(QStringLiteral("config"));
    vm::load_sqlcipher_driver();
    vm::DB_KEY = QStringLiteral("bench-key-0123456789abcdef");
    vm::_db_pool_close_thread();
    vm::init_db();
  }
  ~Folder() {
    vm::_db_pool_close_thread();
    QDir::setCurrent(old_);
  }
  void rules(int n) {
    auto c = vm::get_connection();
    c->execute(QStringLiteral("DELETE FROM style_preferences"));
    std::vector<vm::DbParams> rows;
    const QStringList dims = {"意图", "表达", "专业", "避坑"};
    for (int i = 0; i < n; ++i)
      rows.push_back({QStringLiteral("第 %1 条：报价前先确认客户的展位面积、预算和往届参展效果").arg(i), dims[i % 4], i % 3});
    c->executemany(QStringLiteral("INSERT INTO style_preferences (rule, dimension, is_active) VALUES (?, ?, ?)"), rows);
    c->commit();
  }

 private:
  QTemporaryDir dir_;
  QString old_;
};

// The work a list leaves to the event loop (layout requests, the old rows' deletion),
// as the open dialog's loop would do it.
void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The floor: per rule one plain list item whose widget is a row of one label, filled
// into the rule list of an open dialog, so the same style sheets apply.
double floor_list_ms(vm::SettingsDialog& dlg, int n) {
  QListWidget* list = dlg.rule_list;
  return vm::bench::median_ms(
      [list, n] {
        list->clear();
        list->setUpdatesEnabled(false);
        for (int i = 0; i < n; ++i) {
          auto* item = new QListWidgetItem(list);
          auto* row = new QWidget();
          auto* lay = new QHBoxLayout(row);
          lay->addWidget(new QLabel(QStringLiteral("第 %1 条：报价前先确认客户的展位面积、预算和往届参展效果").arg(i)));
          item->setSizeHint(row->sizeHint());
          list->setItemWidget(item, row);
        }
        list->setUpdatesEnabled(true);
        settle();
      },
      RUNS);
}

// The rule list of an open dialog rebuilt from the table: one card per rule.
double cards_ms(vm::SettingsDialog& dlg) {
  return vm::bench::median_ms(
      [&dlg] {
        dlg._load_rules();
        settle();
      },
      RUNS);
}

double open_dialog_ms() {
  return vm::bench::median_ms(
      [] {
        { vm::SettingsDialog dlg; }
        settle();
      },
      RUNS);
}

void report_dialog() {
  Folder f;
  const int sizes[2] = {30, 500};
  for (int k = 0; k < 2; ++k) {
    f.rules(sizes[k]);
    // Open on the rules tab at the dialog's own size, as the user sees it: the list makes
    // the cards of the rows in view.
    vm::SettingsDialog dlg;
    dlg.show();
    dlg.tabs->setCurrentIndex(dlg.tabs->count() - 1);
    QCoreApplication::processEvents();
    const double cards = cards_ms(dlg);
    const double floor = floor_list_ms(dlg, sizes[k]);
    vm::bench::figure(k == 0 ? "settings_open_30_rules" : "settings_open_500_rules", open_dialog_ms(), "ms");
    vm::bench::figure(k == 0 ? "settings_rule_card_vs_floor_30" : "settings_rule_card_vs_floor_500", cards / floor, "x");
  }
}

void report_roster() {
  Folder f;
  {
    auto c = vm::get_connection();
    std::vector<vm::DbParams> rows;
    for (int i = 0; i < 20000; ++i)
      rows.push_back({QStringLiteral("深圳市样本%1电子科技有限公司").arg(i), QStringLiteral("展会 %1").arg(i % 10)});
    c->executemany(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, ?)"), rows);
    c->commit();
  }
  vm::CONFIG.set("current_exhibition", "展会 3");
  vm::SettingsDialog dlg;
  const double count = vm::bench::median_ms([&dlg] { benchmark::DoNotOptimize(dlg._roster_count()); }, 51);
  // The floor: the same count over an index of its own on a copy of the table.
  auto c = vm::get_connection();
  c->execute(QStringLiteral("CREATE TABLE roster_floor AS SELECT company_name, exhibition_name FROM exhibitor_roster"));
  c->execute(QStringLiteral("CREATE INDEX idx_roster_floor_show ON roster_floor(exhibition_name)"));
  c->commit();
  const double floor = vm::bench::median_ms(
      [&c] {
        vm::DbCursor cur = c->execute(QStringLiteral("SELECT COUNT(*) FROM roster_floor WHERE exhibition_name = ?"),
                                      {QStringLiteral("展会 3")});
        benchmark::DoNotOptimize(cur.fetchone());
      },
      51);
  vm::bench::figure("roster_count_20k_ms", count, "ms");
  vm::bench::figure("roster_count_vs_indexed", count / floor, "x");
}

void BM_SettingsFigures(benchmark::State& state) {
  for (auto _ : state) {
  }
}
BENCHMARK(BM_SettingsFigures)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  report_dialog();
  report_roster();
  benchmark::Shutdown();
  return 0;
}
