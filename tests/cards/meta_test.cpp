// The signals other code connects to across threads, in the meta-object, and one queued
// delivery of each kind of argument.
#include <QEventLoop>
#include <QMetaObject>
#include <gtest/gtest.h>

#include "pipeline_worker_fixture.h"

namespace vm {
namespace {

TEST(CardsMeta, PipelineWorkerSignals) {
  const QMetaObject& m = PipelineWorker::staticMetaObject;
  const char* signals_[] = {
      "progress(qlonglong,QString)",
      "customer_created(qlonglong,QString,QString)",
      "product_line_updated(qlonglong,QString)",
      "full_name_found(qlonglong,QString)",
      "confirm_needed(qlonglong,QString,QString,QString,QString)",
      "need_full_name(qlonglong,QString)",
      "company_conflict(QPointer<vm::PipelineWorker>,QString,QString,QString,QString)",
      "finished_all(qlonglong,QString,QString,QString)",
      "failed(qlonglong,QString)",
      "jump_to_customer(qlonglong)",
      "append_ready(qlonglong,bool)",
      "notice(qlonglong,QString)",
      "industry_conflict(QPointer<vm::PipelineWorker>,QString,QString,QString)",
  };
  int last = -1;
  for (const char* s : signals_) {
    const int i = m.indexOfSignal(s);
    EXPECT_GT(i, last) << s;  // declared in this order
    last = i;
  }
}

TEST(CardsMeta, PipelineWorkerSignalsCrossThreads) {
  test::WorkFolder wf;
  test::ScriptedWorker w({}, {}, 5, false, {}, {});
  w.recognize = [](test::ScriptedWorker&) { return Recognized{}; };
  w.conflict = [](test::ScriptedWorker& s, std::optional<qint64> id) {
    s.emit_company_conflict();
    return std::make_pair(id, false);
  };
  QObject window;
  QStringList got;
  QObject::connect(&w, &PipelineWorker::company_conflict, &window,
                   [&](QPointer<PipelineWorker> p, const QString& n, const QString& f, const QString& a, const QString& b) {
                     got << (p == &w ? QStringLiteral("worker") : QStringLiteral("?")) << n << f << a << b;
                   });
  QObject::connect(&w, &PipelineWorker::finished_all, &window,
                   [&](qint64 c, const QString& t, const QString& s, const QString& n) {
                     got << QString::number(c) << t << s << n;
                   });
  test::run_to_end(w);
  EXPECT_EQ(got, QStringList({"worker", QString::fromUtf8("新名"), QString::fromUtf8("甲公司"), "{}", "[]", "5", "", "",
                              ""}));
}

}  // namespace
}  // namespace vm
