// The company-page paste import. How long the hand-off of a parsed record keeps the
// window from its event loop, with the classification's question to the model answered
// at once and after 3 s (it runs in a pooled job, so the two should match); and the phone
// rules over a page of 15,000 and 30,000 characters (they should grow linearly).
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <thread>

#include "bench_common.h"
#include "bench_records_db.h"
#include "cards/manual_search_worker.h"
#include "chat/answer_ops.h"
#include "core/clock.h"
#include "exhibitions/classification.h"
#include "exhibitions/dictionaries.h"
#include "imports/company_page_parse.h"
#include "imports/paste_import.h"

using namespace vm;
using namespace vm::bench;

namespace {

std::atomic<int> answer_delay_ms{0};

QVariantMap record(int i) {
  return {{QStringLiteral("full_name"), QStringLiteral("青岛测试%1号机械有限公司").arg(i)},
          {QStringLiteral("legal_person"), QStringLiteral("张三")},
          {QStringLiteral("main_product"), QStringLiteral("无匹配产品%1").arg(i)},
          {QStringLiteral("business_type"), QStringLiteral("厂家")},
          {QStringLiteral("phone"), QStringLiteral("139%1").arg(10000000 + i)},
          {QStringLiteral("industry"), QStringLiteral("通用设备制造业")}};
}

// The hand-off's own time until it returns to the event loop; the window then waits
// for the card, and idles `idle_ms` more, so that a round with an answer at once and a
// round with a late one start equally cold.
double apply_return_ms(PasteImport& imp, int& next, int idle_ms) {
  qint64 done = -1;
  auto c = QObject::connect(&imp, &PasteImport::apply_ended, [&](qint64 cid) { done = cid; });
  QElapsedTimer timer;
  timer.start();
  imp._apply_tungee_data(record(next++));
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  while (done < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QObject::disconnect(c);
  if (done == 0) std::abort();
  std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A company page without the contacts' names beside a number: every rule runs to its end.
QString page(int chars) {
  const QString block = QStringLiteral(
      "统一社会信用代码 913702001380000000 注册资本 500万 成立日期 2008-06-01 经营范围 机床制造、销售；"
      "座机 0532-88886666 HOT 邮箱 sales@example.cn 地址 青岛市城阳区某某路 88 号 ");
  QString out;
  while (out.size() < chars) out += block;
  out.truncate(chars - 12);
  return out + QStringLiteral(" 13800000000");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
  {
    BenchFolder folder(1000);
    CONFIG.set("view_mode", "project");
    CONFIG.set("current_industry", "工业/机床展");
    set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {"金属切削机床": ["加工中心", "车床"]}})J"));
    set_simple_ai_call([](const ojson&, int, double, int, const QString&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(answer_delay_ms.load()));
      return DsReply{QStringLiteral("{\"category\": \"金属切削机床\", \"subs\": []}"), {}, DsFailure::None};
    });
    QWidget window;
    ChatWindowOps ops;
    PasteImportHost host;
    host.window = &window;
    host.ops = &ops;
    host.start_worker = [](ManualSearchWorker* w) { w->deleteLater(); };
    PasteImport imp(std::move(host));
    int next = 0;
    for (int i = 0; i < 3; ++i) apply_return_ms(imp, next, 0);  // warm up
    // Side by side, round by round: an answer at once, then one after 3 s.
    std::vector<double> now_ms, late_ms;
    for (int round = 0; round < 7; ++round) {
      answer_delay_ms = 0;
      now_ms.push_back(apply_return_ms(imp, next, 3000));
      answer_delay_ms = 3000;
      late_ms.push_back(apply_return_ms(imp, next, 3000));
    }
    const double at_once = median(now_ms), after_3s = median(late_ms);
    figure("paste_apply_return_answer_0s_ms", at_once, "ms");
    figure("paste_apply_return_answer_3s_ms", after_3s, "ms");
    figure("paste_apply_return_3s_vs_0s", after_3s / at_once, "x");
    set_simple_ai_call(nullptr);
    imp.shut_down(10000);
  }
  {
    const QString p15 = page(15000), p30 = page(30000);
    const Paired p = paired_ms([&] { benchmark::DoNotOptimize(tungee_page_phone(p30, QStringLiteral("张三"), QStringLiteral("李四"))); },
                               [&] { benchmark::DoNotOptimize(tungee_page_phone(p15, QStringLiteral("张三"), QStringLiteral("李四"))); },
                               15);
    figure("paste_phone_rules_30k_ms", p.figure_ms, "ms");
    figure("paste_phone_rules_15k_ms", p.floor_ms, "ms");
    figure("paste_phone_rules_30k_vs_15k", p.ratio, "x");
  }
  return 0;
}
