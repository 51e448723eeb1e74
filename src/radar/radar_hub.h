#pragma once
// The radar button's hub: three command cards (scan now, paste an article, recommended
// sources) over the shows and industries that gathered intel in the last three days.
// The hub does no radar work: a card closes it and names the command its opener runs.
#include <QDialog>
#include <QList>
#include <QString>

#include "db/db.h"

class QPushButton;

namespace vm {

// One show and industry that gathered intel on one day.
struct RadarHubRun {
  QString intel_date;
  QString exhibition;
  QString industry;
  qint64 count = 0;
};

// The six groups of `daily_intel` on or after `since` ("YYYY-MM-DD"): the latest day
// first, within a day the group whose newest row came last. Errors reach the caller.
QList<RadarHubRun> radar_hub_recent_runs(DbConnection& conn, const QString& since);
// "date  show(14) · industry(9) · n 条".
QString radar_hub_run_line(const RadarHubRun& run);

class RadarHubDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Command { None, Scan, Parse, Recommend };

  RadarHubDialog(const QList<RadarHubRun>& runs, QWidget* parent);

  // The card that closed the hub; None when it was closed otherwise.
  Command command() const { return command_; }

  static QPushButton* _create_card(const QString& icon, const QString& title_text, const QString& desc_text,
                                   const QString& hover_color);

  QPushButton* scan_card = nullptr;
  QPushButton* parse_card = nullptr;
  QPushButton* recommend_card = nullptr;

 private:
  Command command_ = Command::None;
};

}  // namespace vm
