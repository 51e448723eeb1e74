// Re-filing after a mode change. The analysis of 1,000 and 10,000 customers over 500 and
// 3,000 dictionary terms, beside its floor: the read of the candidates and the building
// of their lower-cased match texts. The apply of the 10,000 items the analysis proposes
// for the stored rows, beside the same statements written plainly in one transaction,
// and the longest wait of a user's pin for the write lock meanwhile. Between rounds the
// rows get back the filing they were analysed with, and lose the ledger facts and events
// the round added, so that each round writes every row again.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <vector>

#include "bench_lock_probe.h"
#include "bench_records_db.h"
#include "core/clock.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/org_schedules.h"
#include "reclass/mode_reclass.h"
#include "reclass/mode_reclass_apply.h"

using namespace vm;
using namespace vm::bench;

namespace {

// The k-th dictionary word: two to four syllables and its number.
QString word_of(int k) {
  static const QString syllables = QStringLiteral("光电灯照明户外景观智能控制驱动电源模组芯片封装散热铝材玻璃灯罩开关");
  QString word;
  for (int i = 0, x = k * 7919 + 13; i < 2 + k % 3; ++i, x /= int(syllables.size())) word += syllables[x % syllables.size()];
  return word + QString::number(k);
}

// A dictionary of `terms` terms: 10 industries of 10 categories, the rest words.
ojson dictionary(int terms) {
  const int words = terms - 100;
  ojson industries = ojson::object();
  int k = 0;
  for (int i = 0; i < 10; ++i) {
    ojson cats = ojson::object();
    for (int c = 0; c < 10; ++c) {
      ojson list = ojson::array();
      for (int w = 0; w < words / 100; ++w) list.push_back(word_of(k++).toStdString());
      cats[QStringLiteral("类目%1_%2").arg(i).arg(c).toStdString()] = list;
    }
    industries[QStringLiteral("行业%1").arg(i).toStdString()] = ojson{{"categories", cats}};
  }
  return ojson{{"industries", industries}};
}

// Every `every`-th customer's note names a word of the dictionary.
void set_notes(int n, int terms, int every = 7) {
  const int words = (terms - 100) / 100 * 100;
  auto c = get_connection();
  std::vector<DbParams> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back({i % every == 0 ? QStringLiteral("客户主营") + word_of((i * 31) % words) + QStringLiteral("，要样品")
                               : QStringLiteral("老板亲自对接，偏好微信沟通，晚上八点后回复较快，注意报价单要含税和运费。"),
                    i});
  c->executemany(QStringLiteral("UPDATE customers SET note = ? WHERE id = ?"), rows);
  c->commit();
}

// The floor of the analysis: the same read and selection, and the folded match texts.
std::size_t read_and_fold() {
  const QSet<QString> inside{QStringLiteral("行业0"), QStringLiteral("行业1")};
  auto conn = get_connection();
  auto c = conn->cursor();
  c.execute(QStringLiteral("SELECT id, COALESCE(name,''), COALESCE(company,''), COALESCE(full_name,''), "
                           "COALESCE(product_line,''), COALESCE(product_subline,''), COALESCE(note,''), "
                           "COALESCE(industry,'') FROM customers ORDER BY id"));
  std::size_t chars = 0;
  for (const DbRow& row : c.fetchall()) {
    if (inside.contains(row[7].toString())) continue;
    const QString text = reclass_fold(QStringList{row[5].toString(), row[4].toString(), row[3].toString(), row[2].toString(),
                                                  row[6].toString(), row[1].toString()}
                                          .join(QLatin1Char(' ')));
    chars += std::size_t(text.size());
  }
  conn->close();
  return chars;
}

// The floor of the apply: for each item the same statements, plainly in one transaction
// under the write lock: the read of the row's filing, the ledger fact in and the earlier
// one out, the new filing with its show, and the event.
void plain_writes(const std::vector<ReclassItem>& items, const QHash<QString, QString>& show_of) {
  const QString at = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  const QString key = QStringLiteral("mode_class:") + _reclass_mode_left();
  WriteGuard guard;
  auto c = get_connection();
  DbCursor cur = c->cursor();
  for (const ReclassItem& i : items) {
    cur.execute(QStringLiteral("SELECT COALESCE(industry,''), COALESCE(product_line,''), COALESCE(exhibition_ids,'') "
                               "FROM customers WHERE id = ?"),
                {i.id});
    benchmark::DoNotOptimize(cur.fetchone());
    cur.execute(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value, owner, source, confidence, "
                               "created_at) VALUES (?, ?, ?, 'customer', '模式迁移', 'high', ?)"),
                {i.id, key, _reclass_ledger_value(i.old_ind, i.old_pl), at});
    cur.execute(QStringLiteral("DELETE FROM customer_facts WHERE customer_id = ? AND key = ? AND id <> ?"),
                {i.id, key, cur.lastrowid()});
    const QString show = show_of.value(i.new_ind);
    cur.execute(QStringLiteral("UPDATE customers SET industry = ?, product_line = ?, exhibition_ids = ? WHERE id = ?"),
                {i.new_ind, i.new_pl, show, i.id});
    cur.execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) "
                               "VALUES (?, '模式迁移', ?, ?)"),
                {i.id, QStringLiteral("[模式迁移] 已按当前版本的行业口径重新归类（依据：") + i.word + QStringLiteral("）"), at});
  }
  c->commit();
}

// Puts back what one round of the apply or its floor changed: every row's filing as the
// benchmark's folder stores it, without the round's ledger facts and events. Then the
// journal starts afresh, so that no round meets the one before it.
void put_back_rows() {
  {
    WriteGuard guard;
    auto c = get_connection();
    c->execute(QStringLiteral("UPDATE customers SET industry = '灯具', product_line = '照明', exhibition_ids = '广州灯光展'"));
    c->execute(QStringLiteral("DELETE FROM customer_facts WHERE key LIKE 'mode_class:%'"));
    c->execute(QStringLiteral("DELETE FROM customer_events WHERE event_type = '模式迁移'"));
    c->commit();
    c->close();
  }
  settle_journal();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_industry", "行业0");
  CONFIG.set("focus_industries", ojson::array({"行业0", "行业1"}));

  for (const int n : {1000, 10000}) {
    BenchFolder folder(n);
    widen_customers(get_connection()->raw());
    for (const int terms : {500, 3000}) {
      set_MATRIX_DICT(dictionary(terms));
      set_notes(n, terms);
      int found = 0;
      const Paired p = paired_ms(
          [&] {
            const ReclassAnalysis a = _analyze_mode_reclass();
            found = 0;
            for (const ReclassItem& i : a.items) found += i.ok ? 1 : 0;
          },
          [] { benchmark::DoNotOptimize(read_and_fold()); }, 9);
      if (found < n / 8) std::abort();  // every 7th has a word
      const std::string name = "mode_reclass_analysis_" + std::to_string(n / 1000) + "k_" + std::to_string(terms) + "_terms";
      figure((name + "_ms").c_str(), p.figure_ms, "ms");
      figure((name + "_floor_ms").c_str(), p.floor_ms, "ms");
      figure((name + "_vs_floor").c_str(), p.ratio, "x");
    }
  }

  {
    BenchFolder folder(10000);
    widen_customers(get_connection()->raw());
    // Every customer's note names a word, so the analysis proposes a filing for each.
    set_MATRIX_DICT(dictionary(500));
    set_notes(10000, 500, 1);
    std::vector<ReclassItem> items;
    for (const ReclassItem& i : _analyze_mode_reclass().items)
      if (i.ok) items.push_back(i);
    if (items.size() != 10000) std::abort();
    QHash<QString, QString> show_of;
    for (const ReclassItem& i : items)
      if (!show_of.contains(i.new_ind)) show_of.insert(i.new_ind, nearest_exhibition_for(i.new_ind, _reclass_current_mode()));
    settle_journal();
    double longest_wait = 0;
    const Paired p = paired_ms(
        [&] {
          PinProbe pin(1);
          if (_reclass_apply(items, false).written != int(items.size())) std::abort();
          pin.stop();
          longest_wait = std::max(longest_wait, pin.longest_wait());
        },
        [&] {
          PinProbe same_load(1);  // the floor runs beside the same pins
          plain_writes(items, show_of);
          same_load.stop();
        },
        5, put_back_rows);
    QElapsedTimer t;
    t.start();
    const QString copy = _reclass_backup_copy();
    const double copy_ms = double(t.nsecsElapsed()) / 1e6;
    figure("mode_reclass_apply_10k_ms", p.figure_ms, "ms");
    figure("mode_reclass_apply_10k_floor_ms", p.floor_ms, "ms");
    figure("mode_reclass_apply_10k_vs_floor", p.ratio, "x");
    figure("mode_reclass_apply_longest_lock_wait_of_a_pin", longest_wait, "ms");
    figure("mode_reclass_copy_10k_ms", copy_ms, "ms");
  }
  return 0;
}
