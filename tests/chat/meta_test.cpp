// The signals other code connects to across threads or by name.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/answer_regen.h"
#include "chat/answer_stream.h"
#include "chat/confirm_card.h"
#include "chat/customer_research.h"
#include "chat/handoff_controller.h"
#include "chat/append_report.h"
#include "chat/pipeline_queue.h"
#include "chat/pipeline_slots.h"
#include "chat/worker_questions.h"
#include "chat/busy_state.h"
#include "chat/pending_strip.h"
#include "chat/quote_capture.h"
#include "chat/send_controller.h"
#include "chat/stall_watchdog.h"

namespace vm {
namespace {

// indexOfSignal returns -1 unless name and argument list match as text, so 0 or more means found.
// A string-based connect makes the same match at run time, where a renamed signal or changed
// argument still compiles and the connection just fails. Signatures here are in Qt's normalized
// form: no spaces, and a const reference written as the plain type.
TEST(ChatMeta, SignalsAreDeclaredWithTheirArguments) {
  EXPECT_GE(ChatPage::staticMetaObject.indexOfSignal("action(QString,QString)"), 0);
  EXPECT_GE(ChatView::staticMetaObject.indexOfSignal("action(QString,QString)"), 0);
  EXPECT_GE(AnswerStream::staticMetaObject.indexOfSignal("completion_done(qint64,qint64,bool)"), 0);
  EXPECT_GE(AnswerStream::staticMetaObject.indexOfSignal("time_logic_done(qint64)"), 0);
  // The worker argument must be declared as QObject*; a pointer to a subclass would be a different
  // signature and give -1.
  EXPECT_GE(HandoffController::staticMetaObject.indexOfSignal("writer_started(qint64,QObject*)"), 0);
  EXPECT_GE(ConfirmCardController::staticMetaObject.indexOfSignal("search_started(qint64,QObject*)"), 0);
  EXPECT_GE(CustomerResearch::staticMetaObject.indexOfSignal("research_started(qint64,QObject*)"), 0);
  EXPECT_GE(AnswerRegen::staticMetaObject.indexOfSignal("writer_started(qint64,QObject*)"), 0);
}

TEST(ChatMeta, CardRunSlotsTakeTheRunsSignals) {
  struct Case {
    // Refers to the class's static meta-object, which outlives the table.
    const QMetaObject& meta;
    const char* slot;
  };
  // Qt does not resolve namespaces when it compares signatures, so QPointer<vm::PipelineWorker>
  // matches only if the slot's declaration spells out vm:: as well.
  const std::vector<Case> cases = {
      {PipelineSlots::staticMetaObject, "_on_customer_created(qint64,QString,QString)"},
      {PipelineSlots::staticMetaObject, "_on_jump_to_customer(qint64)"},
      {PipelineSlots::staticMetaObject, "_on_product_line_updated(qint64,QString)"},
      {PipelineSlots::staticMetaObject, "_on_full_name_found(qint64,QString)"},
      {WorkerQuestions::staticMetaObject, "_on_need_full_name(qint64,QString)"},
      {WorkerQuestions::staticMetaObject, "_on_confirm_needed(qint64,QString,QString,QString,QString)"},
      {WorkerQuestions::staticMetaObject,
       "_on_company_conflict(QPointer<vm::PipelineWorker>,QString,QString,QString,QString)"},
      {WorkerQuestions::staticMetaObject, "_on_industry_conflict(QPointer<vm::PipelineWorker>,QString,QString,QString)"},
      {AppendReport::staticMetaObject, "_on_append_ready(qint64,bool)"},
      {PipelineQueue::staticMetaObject, "_on_pipeline_task_end()"},
  };
  // EXPECT keeps the loop going after a miss, and the streamed slot name tells which row failed.
  for (const Case& c : cases) EXPECT_GE(c.meta.indexOfSlot(c.slot), 0) << c.slot;
  EXPECT_GE(PipelineQueue::staticMetaObject.indexOfSignal("run_started(QObject*)"), 0);
  EXPECT_GE(AppendReport::staticMetaObject.indexOfSignal("writer_started(qint64,QObject*)"), 0);
}

TEST(ChatMeta, SendingSignalsAndNamedSlots) {
  EXPECT_GE(BusyStop::staticMetaObject.indexOfSignal("stopped(bool)"), 0);
  EXPECT_GE(BusyStop::staticMetaObject.indexOfSignal("pieces_cleaned(int)"), 0);
  EXPECT_GE(BusyStop::staticMetaObject.indexOfSlot("on_stop_clicked()"), 0);
  EXPECT_GE(QuoteCapture::staticMetaObject.indexOfSignal("capture_done(qint64,QString)"), 0);
  // indexOfMethod finds signals, slots and invokable methods alike, so this line does not depend
  // on which kind _on_stored is; indexOfSlot would accept a slot only.
  EXPECT_GE(QuoteCapture::staticMetaObject.indexOfMethod("_on_stored(qint64,QString,QString)"), 0);
  EXPECT_GE(SendController::staticMetaObject.indexOfSignal("writer_started(qint64,QObject*)"), 0);
  EXPECT_GE(StallWatchdog::staticMetaObject.indexOfSlot("_watchdog_tick()"), 0);
  EXPECT_GE(PendingStrip::staticMetaObject.indexOfSlot("_on_paste_saved(QString,bool)"), 0);
}

}  // namespace
}  // namespace vm
