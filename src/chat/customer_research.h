#pragma once
// A stored customer researched again: the deep dig from its registered full name, the
// re-search from scratch (its cache row, full name and confidence cleared first, as a
// pooled job) and the respecification of its full name.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <optional>

#include "chat/answer_ops.h"

namespace vm {

class ConfirmCardController;
class HandoffController;
class ReplyController;
struct ChatLiveState;

// Clears what the program knows of the customer's company in one transaction: the cache
// row of its old full name, its full name and search confidence. The stored name and
// company, or none when there is no such customer. Throws on a failure (rolled back).
std::optional<std::pair<QString, QString>> clear_company_for_research(qint64 cid);

class CustomerResearch : public QObject {
  Q_OBJECT
 public:
  CustomerResearch(ChatLiveState& state, ReplyController& reply, HandoffController& handoff,
                   ConfirmCardController& confirm, ChatWindowOps& ops, QObject* parent = nullptr);
  ~CustomerResearch() override;

  // Whether a research of the customer was started (here or from its full-name question).
  bool _action_deepdig(const QString& payload);
  void _respecify_customer(qint64 cid);
  void _action_respecify_name(const QString& payload);

  bool is_deepdigging() const { return _is_deepdigging; }
  bool is_respecifying() const { return _is_respecifying; }
  bool shut_down(int wait_ms) { return jobs_.waitForDone(wait_ms); }

 Q_SIGNALS:
  // A research worker was started (tests).
  void research_started(qint64 cid, QObject* worker);
  // The re-search's clearing has ended; `ok` when a worker follows (tests).
  void respecify_cleared(qint64 cid, bool ok);

 private:
  void _start_research_after_clear(qint64 cid, const QString& name, const QString& company);

  ChatLiveState& s_;
  ReplyController& reply_;
  HandoffController& handoff_;
  ConfirmCardController& confirm_;
  ChatWindowOps& ops_;
  QThreadPool jobs_;
  bool _is_deepdigging = false;
  bool _is_respecifying = false;
};

}  // namespace vm
