#pragma once
// The banner's write button: one sendable opening line for the open customer, streamed
// into the chat page. With a radar item on the banner (drawn for this customer) the
// item's summary and core facts are the context; otherwise the customer's company is
// first researched on the web. GUI thread; the search and the answer run in workers
// that report through queued signals.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>
#include <functional>
#include <map>

#include "core/config_store.h"

class QPushButton;

namespace vm {

class AnswerStream;
class ChatWindowOps;
class NextBar;
class NextSearchWorker;
class PromptListJobs;
struct ChatLiveState;
struct PromptMessages;

// What the write action needs of the window besides the chat operations.
struct NextBarWriterHooks {
  std::function<void()> _rerender_with_progress;
  std::function<void(qint64 cid, const QString& msg)> _on_worker_progress;
  // The search `worker` of `cid` failed: its page shows `text` where the search's progress
  // stood.
  std::function<void(qint64 cid, const QString& text, const QObject* worker)> show_live_failure;
  // The window holds the search worker until it ends (and waits for it at close).
  std::function<void(NextSearchWorker* worker)> hold_search_worker;
  // Drops the finished search workers the window holds, but `sender`.
  std::function<void(QObject* sender)> prune_search_workers;
};

// The core facts of an item's full text: the section under the "📰【原文核心事实" heading
// up to the next section, else the first 1,000 characters.
QString intel_core_facts(const QString& full_text);
// The request context of the intel route.
QString intel_write_context(const QString& summary, const QString& core_facts);

class NextBarWriter : public QObject {
  Q_OBJECT
 public:
  NextBarWriter(NextBar& bar, ChatLiveState& state, AnswerStream& stream, ChatWindowOps& ops, PromptListJobs* jobs,
                QPushButton* btn_search, QPushButton* btn_think, QObject* parent = nullptr);

  NextBarWriterHooks hooks;

  void _on_next_go();
  void _on_next_search_done(int cid, const QString& search_text, const QString& source);
  void _on_next_search_fail(int cid, const QString& err);

 Q_SIGNALS:
  // The writer of a line was started (tests).
  void writer_started(qint64 cid, QObject* writer);

 private:
  void write_from_intel(qint64 cid, qint64 intel_id);
  void search_first(qint64 cid);
  void request(qint64 cid, const QString& search_text, const QString& source, bool use_thinking, bool ask_line);
  void on_messages_ready(quint64 id, const PromptMessages& messages);
  void on_messages_failed(quint64 id, const QString& error);
  void search_ended(qint64 cid);
  void tell_search_failed(qint64 cid, const QObject* worker);

  NextBar& bar_;
  ChatLiveState& s_;
  AnswerStream& stream_;
  ChatWindowOps& ops_;
  QPointer<PromptListJobs> jobs_;
  QPointer<QPushButton> btn_search_;
  QPointer<QPushButton> btn_think_;
  QSet<qint64> searching_;
  struct Pending {
    qint64 cid = 0;
    QString search_text;
    QString source;
    bool use_thinking = false;
    bool ask_line = false;  // append the closing request of the search route
  };
  std::map<quint64, Pending> lists_;
};

}  // namespace vm
