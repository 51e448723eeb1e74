#pragma once
// A card worker whose later stages a test scripts, a recorder of its signals, and the
// fixture of whole card runs.
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <mutex>

#include "cards/pipeline_worker.h"
#include "core/stop_registry.h"
#include "search_workers_fixture.h"
#include "support/work_folder.h"

namespace vm::test {

class ScriptedWorker : public PipelineWorker {
 public:
  using PipelineWorker::PipelineWorker;
  using PipelineWorker::_stop_flag;
  using PipelineWorker::_wait_for_full_name;

  // Each script replaces its stage when set; the worker is the argument.
  std::function<std::optional<Recognized>(ScriptedWorker&)> recognize;
  std::function<std::pair<std::optional<qint64>, bool>(ScriptedWorker&, std::optional<qint64>)> conflict;
  std::function<std::optional<qint64>(ScriptedWorker&)> new_customer;
  std::function<void(ScriptedWorker&)> detect;
  std::function<std::pair<bool, bool>(ScriptedWorker&)> append;
  std::function<void(ScriptedWorker&, qint64, const QString&)> search;
  QString appended_chat;  // the chat handed to the append step
  bool prefetch_called = false;

 protected:
  std::optional<Recognized> _recognize_all_images() override {
    return recognize ? recognize(*this) : PipelineWorker::_recognize_all_images();
  }
  void _start_prefetch(const Recognized&) override { prefetch_called = true; }
  std::pair<std::optional<qint64>, bool> _check_image_customer_conflict(std::optional<qint64> id,
                                                                        const Recognized& r) override {
    return conflict ? conflict(*this, id) : PipelineWorker::_check_image_customer_conflict(id, r);
  }
  std::optional<qint64> _handle_new_customer_pipeline(std::optional<qint64> id, const Recognized& r) override {
    return new_customer ? new_customer(*this) : PipelineWorker::_handle_new_customer_pipeline(id, r);
  }
  void _detect_real_chat(qint64, const Recognized&) override {
    if (detect) detect(*this);
  }
  std::pair<bool, bool> _append_uploads_to_customer(qint64 id, const Recognized& r, const QString& img,
                                                    const QString& chat) override {
    appended_chat = chat;
    return append ? append(*this) : PipelineWorker::_append_uploads_to_customer(id, r, img, chat);
  }
  void _execute_search_pipeline(qint64 id, const QString& full_name) override {
    if (search)
      search(*this, id, full_name);
    else
      PipelineWorker::_execute_search_pipeline(id, full_name);
  }

 public:
  // Test access to the signals of the stages.
  void emit_failed(qint64 cid, const QString& msg) { Q_EMIT failed(cid, msg); }
  void emit_finished_all(qint64 cid, const QString& text, const QString& source, const QString& name) {
    Q_EMIT finished_all(cid, text, source, name);
  }
  void emit_company_conflict() {
    Q_EMIT company_conflict(QPointer<PipelineWorker>(this), QStringLiteral("新名"), QStringLiteral("甲公司"),
                            QStringLiteral("{}"), QStringLiteral("[]"));
  }
};

// Every signal of a worker as one line, in the order emitted (connected directly, so the
// lines are there once the thread has ended).
class SignalLog {
 public:
  explicit SignalLog(PipelineWorker& w) {
    auto add = [this](QString line) {
      std::lock_guard<std::mutex> g(mutex_);
      lines_ << line;
    };
    const auto D = Qt::DirectConnection;
    QObject::connect(&w, &PipelineWorker::progress, &w, [add](qint64 c, const QString& m) {
      add(QStringLiteral("progress %1 %2").arg(c).arg(m)); }, D);
    QObject::connect(&w, &PipelineWorker::customer_created, &w, [add](qint64 c, const QString& n, const QString& co) {
      add(QStringLiteral("customer_created %1 %2 %3").arg(c).arg(n, co)); }, D);
    QObject::connect(&w, &PipelineWorker::product_line_updated, &w, [add](qint64 c, const QString&) {
      add(QStringLiteral("product_line_updated %1").arg(c)); }, D);
    QObject::connect(&w, &PipelineWorker::full_name_found, &w, [add](qint64 c, const QString&) {
      add(QStringLiteral("full_name_found %1").arg(c)); }, D);
    QObject::connect(&w, &PipelineWorker::confirm_needed, &w,
                     [add](qint64 c, const QString& s, const QString&, const QString&, const QString&) {
                       add(QStringLiteral("confirm_needed %1 %2").arg(c).arg(s)); }, D);
    QObject::connect(&w, &PipelineWorker::need_full_name, &w, [add](qint64 c, const QString& h) {
      add(QStringLiteral("need_full_name %1 %2").arg(c).arg(h)); }, D);
    QObject::connect(&w, &PipelineWorker::company_conflict, &w,
                     [add](QPointer<PipelineWorker>, const QString& n, const QString& f, const QString& a,
                           const QString& b) { add(QStringLiteral("company_conflict %1 %2 %3 %4").arg(n, f, a, b)); }, D);
    QObject::connect(&w, &PipelineWorker::finished_all, &w,
                     [add](qint64 c, const QString& t, const QString& s, const QString& n) {
                       add(QStringLiteral("finished_all %1 [%2] [%3] [%4]").arg(c).arg(t, s, n)); }, D);
    QObject::connect(&w, &PipelineWorker::failed, &w, [add](qint64 c, const QString& m) {
      add(QStringLiteral("failed %1 %2").arg(c).arg(m)); }, D);
    QObject::connect(&w, &PipelineWorker::jump_to_customer, &w, [add](qint64 c) {
      add(QStringLiteral("jump_to_customer %1").arg(c)); }, D);
    QObject::connect(&w, &PipelineWorker::append_ready, &w, [add](qint64 c, bool h) {
      add(QStringLiteral("append_ready %1 %2").arg(c).arg(h)); }, D);
    QObject::connect(&w, &PipelineWorker::notice, &w, [add](qint64 c, const QString& m) {
      add(QStringLiteral("notice %1 %2").arg(c).arg(m)); }, D);
    QObject::connect(&w, &PipelineWorker::industry_conflict, &w,
                     [add](QPointer<PipelineWorker>, const QString&, const QString&, const QString&) {
                       add(QStringLiteral("industry_conflict")); }, D);
  }
  QStringList lines() const {
    std::lock_guard<std::mutex> g(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
};

// Whole card runs on the search tests' database and fake vendor. What a run leaves working
// in the background (its early research, the screenshot readers) registers with the
// test's registry of stoppable work as it would with the window's, and the test ends as
// the window's close does: each is asked to stop and waited for, so no thread of the
// test outlives it.
class CardRunTest : public SearchDbTest {
 protected:
  void SetUp() override {
    SearchDbTest::SetUp();
    StopRegistry::set_current(&stoppable_);
  }
  void TearDown() override {
    // A stopped research gives up its request at once: the bound only keeps a hang from
    // holding the run.
    EXPECT_EQ(stoppable_.stop_all(QDeadlineTimer(std::chrono::minutes(1))), QStringList()) << "left running";
    StopRegistry::set_current(nullptr);
    SearchDbTest::TearDown();
  }

 private:
  StopRegistry stoppable_;
};

// Starts the worker and runs this thread's events until its thread has ended.
inline void run_to_end(PipelineWorker& w) {
  QEventLoop loop;
  QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  w.start();
  loop.exec();
  w.wait();
}

}  // namespace vm::test
