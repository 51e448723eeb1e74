#pragma once
// The library's load at start-up: one pooled job, started once the schema run has ended,
// so the first reader on the GUI thread finds the library in place instead of loading it.
#include <QObject>
#include <QThreadPool>

namespace vm {

class AmmoStartupLoad : public QObject {
  Q_OBJECT
 public:
  explicit AmmoStartupLoad(QObject* parent = nullptr);
  // Waits for a running load: the job never outlives the object it reports to.
  ~AmmoStartupLoad() override;

  // Loads the library in the job; `loaded` follows on this object's thread. A second
  // start does nothing.
  void start();
  // Waits up to `ms` for the job; true when none runs.
  bool wait(int ms);

 Q_SIGNALS:
  void loaded();

 private:
  QThreadPool pool_;
  bool started_ = false;
};

}  // namespace vm
