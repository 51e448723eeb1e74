#pragma once
// The archive centre "档案中心": the enrichment's state pill (pause and continue), the
// customer and peer cards, today's usage and the whole queue as one list of links that
// open a customer. Modal; a new one for each opening.
#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <tuple>
#include <vector>

#include "enrichment/enrich_queue.h"

class QFrame;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;
class QVBoxLayout;

namespace vm {

class EnrichController;

// A statistics card: (frame, value label, small-text label). Empty colours take the
// theme's `bg_main` and `border`.
std::tuple<QFrame*, QLabel*, QLabel*> _enrich_make_card(const QString& title, const QString& bg = {},
                                                        const QString& bd = {});
// Adds today's usage line to `v`; never throws.
void _enrich_add_usage(QVBoxLayout* v, const QString& today);

class ArchiveCentre : public QDialog {
  Q_OBJECT
 public:
  ArchiveCentre(EnrichController& enrich, int quota, QWidget* parent = nullptr);

  // The brightness of "#rrggbb"; throws for any other form.
  static double _lum(const QString& colour);
  QString _state_txt() const;
  void _refresh_peer_box();
  void _render();
  void _on_anchor(const QUrl& url);
  void _toggle_pause();

  bool dark() const { return _dark; }
  QPushButton* _pill = nullptr;
  QLabel* _c_big = nullptr;
  QLabel* _c_small = nullptr;
  QLabel* _p_big = nullptr;
  QLabel* _p_small = nullptr;
  QTextBrowser* _tb = nullptr;
  QPointer<QTimer> _ptimer;

 private:
  EnrichController& enrich_;
  bool _dark = false;
  std::vector<EnrichQueueRow> listed_;  // the rows the list shows, for its links
};

}  // namespace vm
