#pragma once
// "客户全景 360°": the situation card, the record's summary line and the customer's
// events grouped by day.
#include <QDialog>
#include <vector>

#include "customers/timeline.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vm {

class TimelineDialog : public QDialog {
  Q_OBJECT
 public:
  // `cid` names the customer whose cooperation shows the card lists.
  TimelineDialog(QWidget* parent, const CustomerId& cid, const std::vector<TimelineEvent>& timeline_events,
                 const QString& created_at, const SituationInputs& extra);

  QLabel* card = nullptr;
  QLabel* trace = nullptr;  // none when it could not be built
  QScrollArea* scroll = nullptr;
  QVBoxLayout* content_lay = nullptr;
  QPushButton* btn_close = nullptr;
};

// Builds the dialog and runs it until it is closed. Status and last interaction are
// accepted for the callers' sake and not shown.
void _build_timeline_ui(QWidget* parent, const CustomerId& cid, const std::vector<TimelineEvent>& timeline_events,
                        const QString& c_status = {}, const QString& c_last_int = {}, const QString& created_at = {},
                        const SituationInputs& extra = {});

}  // namespace vm
