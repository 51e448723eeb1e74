#pragma once
// What the intel source hub and the two paste-in dialogs use of the main window. The
// window implements it with an object that dies with the window; the dialogs hold it by
// QPointer, so a dialog outliving the window calls nothing. Every default does nothing
// (or answers "not busy"), so tests record what they need. It also owns the pool of the
// hub's recommendation requests, which the window's close waits for.
#include <QObject>
#include <QRect>
#include <QString>

class QThreadPool;

namespace vm {

class IntelDialogOps : public QObject {
  Q_OBJECT
 public:
  explicit IntelDialogOps(QObject* parent = nullptr);
  // A request still under way after the close's wait is left to end alone (it holds
  // nothing of ours); its pool then outlives us.
  ~IntelDialogOps() override;

  // The main window's logo (empty: no icon), its frame rectangle and its client size.
  virtual QString _logo_file() const { return {}; }
  virtual QRect frameGeometry() const { return {}; }
  virtual int width() const { return 0; }
  virtual int height() const { return 0; }

  virtual void show_toast(const QString& /*text*/) {}
  // The intel assistant's question entry.
  virtual void _run_general_search(const QString& /*text*/) {}
  // The company-page import and its busy flag.
  virtual bool _is_parsing_tungee() const { return false; }
  virtual void _parse_tungee_data(const QString& /*text*/) {}
  // The pasted-intel parser and its busy flag.
  virtual bool _is_parsing_manual() const { return false; }
  virtual void _parse_manual_intel(const QString& /*text*/) {}

  // Background requests of the dialogs; `shut_down` waits for them at most `wait_ms`
  // and is false while one still runs.
  QThreadPool* jobs() const { return jobs_; }
  bool shut_down(int wait_ms);

 private:
  QThreadPool* jobs_;
};

}  // namespace vm
