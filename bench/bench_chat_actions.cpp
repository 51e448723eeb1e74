// The gate of a learned style rule against 50, 500 and 5,000 stored rules of 20-60
// characters (cost per stored rule, which should stay flat), and the script extraction
// of an 8,000- and a 100,000-character answer (cost per character of the long one
// against the short one).
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "bench_common.h"
#include "chat/script_extract.h"
#include "chat/style_store.h"
#include "db/db_pool.h"
#include "db/schema.h"

namespace {

using namespace vm;

// A rule of 20-60 characters, distinct from the others and from the probe.
QString stored_rule(int i) {
  static const QString words = QStringLiteral("开场报价展位客户回复短句寒暄承诺价格折扣周五确认平面图转角现场照片预算同行");
  QString r = QStringLiteral("【场景%1】").arg(i);
  const int len = 20 + (i * 7) % 41;
  for (int k = 0; r.size() < len; ++k) r += words[(i * 13 + k * 5) % words.size()];
  return r;
}

QString answer_of(int chars) {
  QString body;
  while (body.size() < chars - 200) body += QStringLiteral("王总您好，展位图和报价已经整理好【有据】，转角位周五前确认可以锁价。\n");
  return QStringLiteral("### 📌 企业底牌\n- 主营：机床\n### 📱 微信推送文案\n") + body +
         QStringLiteral("\n### 📞 电话实战脚本\n王总好\n<!-- ammo: blk-1 -->\n```json\n{\"main_product\": \"机床\"}\n```");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir tmp;
  QDir::setCurrent(tmp.path());
  QDir().mkpath(QStringLiteral("data"));
  init_db();

  const QString probe = QStringLiteral("跟进时先发现场照片，再谈展位价格和付款方式");
  for (const int n : {50, 500, 5000}) {
    auto conn = get_connection();
    conn->execute(QStringLiteral("DELETE FROM style_preferences"));
    std::vector<DbParams> rows;
    for (int i = 0; i < n; ++i) rows.push_back({stored_rule(i), QStringLiteral("表达"), i % 3 ? 1 : 0});
    conn->executemany(QStringLiteral("INSERT INTO style_preferences (rule, dimension, is_active) VALUES (?, ?, ?)"), rows);
    conn->commit();
    const double ms = bench::median_ms(
        [&] {
          auto c = conn->cursor();
          benchmark::DoNotOptimize(_save_style_rule(c, probe, QStringLiteral("表达")));
          conn->rollback();
        },
        n >= 5000 ? 15 : 51);
    bench::figure(("style_rule_save_" + std::to_string(n) + "_per_rule_us").c_str(), ms * 1000.0 / n, "us");
  }

  double per_char[2] = {0, 0};
  int k = 0;
  for (const int chars : {8000, 100000}) {
    const QString a = answer_of(chars);
    const double ms = bench::median_ms([&] { benchmark::DoNotOptimize(_extract_saying(a)); }, chars > 10000 ? 15 : 51);
    per_char[k++] = ms * 1e6 / double(a.size());
    bench::figure(("extract_saying_" + std::to_string(chars / 1000) + "k_ms").c_str(), ms, "ms");
  }
  bench::figure("extract_saying_long_vs_short_per_char", per_char[0] > 0 ? per_char[1] / per_char[0] : 0.0, "x");
  benchmark::Shutdown();
  return 0;
}
