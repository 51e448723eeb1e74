#pragma once
// The monthly web check of the organizer's exhibition dates. One run per object: search
// the web for the organizer's schedule of this year and the next, let the AI pull the
// show dates out of the text, and write the dates that changed into the organizer's
// schedule file of the working folder (and its twin, which is what readers take).
#include <QString>
#include <QThread>
#include <atomic>
#include <optional>
#include <utility>

#include "core/config_store.h"

namespace vm {

class ScheduleCheckWorker : public QThread {
  Q_OBJECT
 public:
  explicit ScheduleCheckWorker(const QString& host_company);

  // Asks the run to end at its next step; nothing is written after this.
  void request_stop() { stop_.store(true); }
  bool stop_requested() const { return stop_.load(); }

  QString host_company;

  // The steps of the run (public for tests).
  std::optional<ojson> _extract_schedules_from_ai(const QString& search_content);
  std::pair<bool, QString> _update_local_dicts(const ojson& new_schedules);

 Q_SIGNALS:
  // Emitted once, as the run's last act: (true, report), (false, "") or (false, "NETWORK_ERROR").
  void finished(bool has_update, const QString& msg);

 protected:
  void run() override;

 private:
  std::atomic<bool> stop_{false};
};

}  // namespace vm
