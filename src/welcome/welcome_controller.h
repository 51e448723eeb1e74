#pragma once
// The chat area's empty state: which welcome page the window's state asks for (the
// morning report on the customer list's to-do tab, the opponent page in role play, else
// the greeting with intel chips), the two-hourly move of the chips, and the new-customer
// page. GUI thread; the morning report's data (the to-do list scores every live customer)
// and the greeting's chips are read by one pooled job each: the report's page is written
// when its data arrives, the greeting at once with the chips read last, and again when
// the row read now differs.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "core/config_store.h"
#include "radar/dashboard_data.h"
#include "welcome/welcome_pages.h"
#include "records/current_customer.h"

class QThreadPool;
class QTimer;

namespace vm {

// The window state the pages are chosen by, read at every call.
struct WelcomeState {
  std::function<int()> mode_id;  // the mode switch's checked id: 0 customer mode, 1 intel mode
  const QString& current_filter_tab;
  const bool& _is_roleplay_mode;
  const CustomerId& current_customer_id;
  const QString& _logo_b64;
  const QString& _last_body_html;  // the page on screen, so a late report never covers a newer one
  // Role play's real customer to practise against (none: the stock opponents).
  const std::optional<qint64>& _roleplay_target_cid;
  const std::optional<QString>& _roleplay_target_name;
  // False while the database cannot be read yet (the start-up schema run): the greeting
  // page is shown without reading it. Unset: readable.
  std::function<bool()> db_ready = {};
  // Whether the welcome page itself is on screen (not the new-card page, practice or an
  // intel page): a timer redraws only that page. Unset: by the fields above alone.
  std::function<bool()> welcome_on_screen = {};
};

struct WelcomeHooks {
  // The window's page write: `_last_body_html`, then the document, not scrolled down.
  std::function<void(const QString& body)> write_page;
  std::function<QString()> greeting;  // unset: get_welcome_greeting
  std::function<QString()> chip_row;  // read off the GUI thread; unset: build_welcome_chip_row
  OpponentCopyBuilder build_customer_roleplay_copy = customer_roleplay_copy;  // tests record it
  DashboardSources dashboard;
};

class WelcomeController : public QObject {
  Q_OBJECT
 public:
  WelcomeController(WelcomeState state, QObject* parent = nullptr);
  ~WelcomeController() override;

  WelcomeHooks hooks;
  // The radar's weekly figures of the last morning report; empty after a failure.
  ojson _radar_dashboard = ojson::object();

  // The page the window's state asks for. A failing morning report is logged and keeps
  // the page on screen.
  void _show_welcome();
  void _rotate_welcome_chips();
  // Reads the dashboard off the GUI thread; its page is written on arrival while the
  // to-do tab is still shown with no customer open and no other page written meanwhile.
  // A call while a read runs reads once more after it, and only the last read is drawn.
  void _render_ai_morning_report();
  // The dashboard of the working context, read here; leaves the weekly figures in
  // `_radar_dashboard`.
  DashboardData _fetch_data();
  void _show_new_customer_hint();

  // The rotation timer, made by the first greeting page (none before).
  QTimer* _welcome_rotate_timer() const { return timer_; }
  // A read of the morning report or of the chips is running (or about to run again).
  bool reads_pending() const { return busy_ || chip_reads_ > 0; }
  bool wait_for_jobs(std::chrono::milliseconds wait);

 private:
  void start_rotation();
  void start_report_read();
  void on_report_read(std::optional<DashboardData> data, const QString& error);
  bool report_still_wanted() const;
  void start_chip_read();
  void on_chips_read(quint64 read, const QString& row);

  WelcomeState s_;
  QPointer<QTimer> timer_;
  QThreadPool* pool_;
  bool busy_ = false;
  bool again_ = false;
  QString body_at_request_;
  // The greeting as last written (or found on screen), its text and the chips read last.
  QString greeting_page_;
  QString greeting_;
  QString chips_;
  quint64 chip_read_ = 0;  // the latest chip read started; only its row is drawn
  int chip_reads_ = 0;     // chip reads not yet arrived
};

}  // namespace vm
