// The report self-check of a finished answer (GUI thread), the gestalt similarity alone,
// and the profile intake of the same report on a temporary database.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <string>

#include "bench_common.h"
#include "bench_records_db.h"
#include "chat/gestalt_ratio.h"
#include "chat/profile_intake.h"
#include "chat/report_self_check.h"
#include "core/config_store.h"
#include "core/text.h"
#include "exhibitions/dictionaries.h"

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Chinese text that does not repeat itself: characters walk the common range.
QString prose(int n, int seed) {
  static const QString pool = u("展会采购商机床出口订单客户资料时间方案报价欧洲市场工厂设备加工中心数控车床展位面积"
                                "王总您好我们今年规模预计参观人数增长明显产品质量交期售后合作渠道海外");
  QString s;
  // Unsigned arithmetic wraps by definition, so the same seed gives the same text on every run.
  unsigned x = unsigned(seed) * 2654435761u + 17u;
  for (int k = 0; k < n; ++k) {
    x = x * 1103515245u + 12345u;
    // The index comes from the upper 16 bits, because the low bits of this kind of generator
    // repeat after very short periods.
    s += pool.at(int((x >> 16) % unsigned(pool.size())));
  }
  return s;
}

// 120 sentences, every fourth a near copy of the one three before it.
QString script_body(int seed) {
  QString body;
  QStringList sentences;
  for (int k = 0; k < 120; ++k) {
    // Sentence 3 copies sentence 0, sentence 7 copies sentence 4, and so on. Changing the sixth
    // character keeps each copy from being an exact duplicate. The index 5 relies on sentences of
    // at least six characters; prose makes 12 here.
    QString s = k % 4 == 3 ? sentences[k - 3] : prose(12, seed * 1000 + k);
    if (k % 4 == 3) s[5] = QChar(u'甲');
    sentences << s;
    body += s + (k % 10 == 9 ? u("。\n") : u("。"));
  }
  return body;
}

// About 8,000 characters in 10 modules, with a JSON tail.
QString make_report() {
  QString r = u("王总的情况如下：\n\n");
  const char* sections[] = {"### 📌 企业底牌", "### 👤 决策人画像", "### 🛡️ 合规预警", "### 🎯 探迹战术切入", "### 💬 客户原话"};
  int seed = 1;
  for (const char* title : sections) {
    r += u(title) + u("\n");
    // The seed moves on with each line, so no two lines start from the same state.
    for (int line = 0; line < 8; ++line) r += prose(60, seed++) + u("【有据】官网\n");
    // The seed starts at 1 and rises by 8 per section, so it equals 9 only after the first one.
    // The product line therefore lands in that module alone, and changing the line count would
    // lose it.
    if (seed == 9) r += u("产品线：数控车床、加工中心、磨床\n");
    r += u("\n");
  }
  r += u("### 📱 微信推送文案\n") + script_body(7) + u("资料我先发您。\n\n");
  r += u("### 📞 电话实战脚本\n") + script_body(8) + u("资料我发您。\n\n");
  r += u("### ⚓ 老舵手密令：\n先谈欧洲采购商。\n\n### 澜帆⛵预判剧本\n[嫌贵]：算账。\n\n### 📸 视觉战术指令\n发展馆照片。\n\n");
  while (vm::cp_len(r) < 8000) r += prose(50, seed++) + u("\n");
  // The JSON comes after the padding loop so that it stays the last thing in the report, which
  // makes the total somewhat more than 8,000 characters.
  r += u("{\n  \"main_product\": \"数控车床\",\n  \"focus\": \"出海\",\n  \"note\": \"去年参展\",\n"
         "  \"time_window\": \"未来3个月\",\n  \"time_logic\": \"展前备货\",\n  \"grade\": \"B\"\n}\n");
  return r;
}

// Standard output goes to /dev/null while `f` runs: the log lines cost their write but
// do not flood the run.
template <typename F>
double quiet_median_ms(F f, int runs) {
  // Text still in the stdio buffer would follow the descriptor to /dev/null, so it is written out
  // before the switch.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  const double ms = vm::bench::median_ms(f, runs);
  // Log text buffered during the runs is flushed while descriptor 1 still points at /dev/null.
  // After the restore it would appear on the real output.
  std::fflush(stdout);
  dup2(saved, 1);
  close(null_fd);
  close(saved);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const QString report = make_report();
  std::printf("report: %lld characters\n", static_cast<long long>(vm::cp_len(report)));
  const double check = quiet_median_ms([&] { benchmark::DoNotOptimize(vm::_self_check_report(report)); }, 61);
  vm::bench::figure("self_check_report_ms", check, "ms");

  for (int n : {200, 2000}) {
    // Both texts start from the same seed and differ in one stretch only: for 200 characters, 20
    // are replaced from index 66 on. The similarity is thus measured on long common runs around
    // one changed block.
    const QString a = prose(n, 11), b = prose(n, 11).replace(n / 3, n / 10, prose(n / 10, 12));
    const double ms = vm::bench::median_ms([&] { benchmark::DoNotOptimize(vm::gestalt_ratio(a, b)); }, 101);
    vm::bench::figure(("gestalt_ratio_ms_" + std::to_string(n)).c_str(), ms, "ms");
  }

  {
    vm::bench::BenchFolder folder(0);
    vm::CONFIG.set("view_mode", "project");
    vm::set_INDUSTRY_DICT(vm::ojson::parse(R"J({"categories": {"金属切削机床": ["数控车床", "加工中心"]}})J"));
    auto c = vm::get_connection();
    for (int k = 0; k < 40; ++k)
      c->execute(u("INSERT INTO daily_intel (content, detail_content, target_exhibition, industry) VALUES (?, ?, '', '')"),
                 {prose(1000, 100 + k), prose(1000, 200 + k)});
    c->execute(u("INSERT INTO customers (name, chat_digest) VALUES ('王总', ?)"), {prose(300, 5)});
    // The customer was inserted just above, so its id is read back as the highest in the table.
    const qint64 id = c->execute(u("SELECT MAX(id) FROM customers")).fetchone()->values()[0].toLongLong();
    // Uncommitted rows are visible only to the connection that wrote them, so the commit comes
    // before the intake runs.
    c->commit();
    // The current length serves as the seed. It grows by 201 with each piece, so the seeds run 0,
    // 201, 402 and the pieces differ.
    QString evidence;
    while (vm::cp_len(evidence) < 40000) evidence += prose(200, int(evidence.size())) + u("\n");
    // The runs share one customer and one database with no reset between them, so later runs meet
    // whatever the first one stored.
    const double intake = quiet_median_ms(
        [&] { benchmark::DoNotOptimize(vm::run_profile_intake(report, id, u("2026-03-02 09:30"), evidence)); }, 31);
    vm::bench::figure("profile_intake_ms", intake, "ms");
  }
  benchmark::Shutdown();
  return 0;
}
