#pragma once
// The card tasks sent from the composer, composed into the main window: the queue, its
// starters and the slots of the runs' signals, on the window's answer operations.
#include <QObject>

#include "chat/append_report.h"
#include "chat/pipeline_queue.h"
#include "chat/pipeline_slots.h"
#include "chat/pipeline_start.h"
#include "chat/worker_questions.h"

namespace vm {

class MainWindow;
class PageSink;
class ReplyController;
struct ChatLiveState;
struct WindowAnswers;

struct WindowSendTasks {
  WindowSendTasks(MainWindow& win, ChatLiveState& state, WindowAnswers& answers, PageSink& page,
                  ReplyController& reply);
  PipelineSlots results;
  WorkerQuestions questions;
  AppendReport append;
  PipelineQueue queue;
  PipelineStart start;
  // At close: stop the card runs and wait for them, at most `wait_ms`.
  bool shut_down(int wait_ms) { return queue.shut_down(wait_ms); }
};

}  // namespace vm
