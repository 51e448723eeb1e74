#pragma once
// The follow-up report after screenshots were appended to an open customer's chat: the
// customer opened, the everyday prompt list built off the GUI thread with the follow-up
// scope added, a placeholder bubble shown at once (the window is busy from then on) and
// the writer started once the list is there. A stop in between cancels the start; a
// list that could not be built ends as a failed answer.
#include <QObject>
#include <QString>
#include <map>

#include "cards/prompt_jobs.h"
#include "chat/answer_ops.h"

namespace vm {

class AnswerStream;
class PageSink;
struct ChatLiveState;

class AppendReport : public QObject {
  Q_OBJECT
 public:
  AppendReport(ChatLiveState& state, PageSink& page, AnswerStream& stream, ChatWindowOps& ops,
               QObject* parent = nullptr);

  // The system message that keeps the answer to the five follow-up modules.
  static ojson scope_instruction();

 public Q_SLOTS:
  void _on_append_ready(qint64 cid, bool has_cust = true);

 Q_SIGNALS:
  // A writer was started for the customer (tests and the window's bookkeeping).
  void writer_started(qint64 cid, QObject* writer);

 private:
  void on_list_ready(quint64 job, const ojson& list);
  void on_list_failed(quint64 job, const QString& error);
  // The customer whose record still waits for this job, or 0 when it was stopped or replaced.
  qint64 take_waiting(quint64 job);
  void fail(qint64 cid, const QString& error);

  ChatLiveState& s_;
  PageSink& page_;
  AnswerStream& stream_;
  ChatWindowOps& ops_;
  PromptListJobs jobs_;
  std::map<quint64, qint64> job_cids_;
};

}  // namespace vm
