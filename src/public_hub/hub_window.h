#pragma once
// The public company directory window: a free-standing, read-only browser over the
// directory beside the main window. A search box and a list of up to 300 companies (those
// that fail the quality gate marked "⛔ "), and on the right either the filter panel over
// an empty landing page, the empty-directory page, or one company's detail card.
// Closing it only hides it; the main window sets the dynamic property `_force_close`
// before it closes the window for good. Everything the window reads is read on a pool
// thread: the page first, the number of all matches after it when the page read did not
// come to know it, and the filter options once per state of the file. Only the newest
// read of each is drawn, and a newer list read stops the older one. Colours come from the
// theme map its opener hands in.
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/stop_registry.h"
#include "public_hub/hub_counts.h"
#include "public_hub/hub_db.h"

class QFrame;
class QHBoxLayout;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vm::hub {

// A theme: colour key to value, in the giver's order. Values that are not text are
// passed over.
using ThemeMap = QList<std::pair<QString, QVariant>>;

// The page title: reports left clicks, and underlines itself under the pointer while its
// cursor is the pointing hand.
class ClickTitle : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
};

// (modification time in ns, size in bytes) of the database file.
using DbStamp = std::optional<std::pair<qint64, qint64>>;

class PublicHubWindow : public QDialog {
  Q_OBJECT
 public:
  // `parent_ref` is the opener, held as a plain reference (the window is top-level);
  // `logo_file` the picture the opener uses as its icon (empty: no icon).
  explicit PublicHubWindow(QWidget* parent_ref = nullptr, const ThemeMap& theme = {}, const QString& logo_file = {});
  ~PublicHubWindow() override;

  // Reloads when the database file changed since the last reload (or always with
  // `force`); true when it reloaded.
  bool refresh(bool force = false);
  static DbStamp _db_stamp();

  // Merges `theme` into the window's colours and styles the window again; with `rebuild`
  // a changed colour redraws the detail page.
  void apply_theme(const ThemeMap& theme = {}, bool rebuild = true);
  QString _window_style() const;

  // The list
  void _reload();
  const hub_db::Record* _current() const;
  void _show_welcome();
  void _show_empty();
  void _go_home();
  void _set_back_hint(bool on);
  // Whether a read is running (the page, its count or the filter options).
  bool reload_pending() const { return _pending > 0; }

  // The detail page and its building blocks; each builder makes new parentless widgets.
  void _show_detail(int row = -1);
  void _clear_detail();
  // Takes a widget out of the window at once; the caller schedules its deletion.
  static void _take_out(QWidget* w);
  std::pair<QFrame*, QVBoxLayout*> _card();
  QLabel* _section(const QString& text);
  QLabel* _label(const QString& text);
  QWidget* _field(const QString& label, const QString& value, bool accent = false, const QString& tip = {});
  QLabel* _export_badge(const QString& ready);
  QWidget* _export_facts(const QStringList& markets, const QStringList& modes, const QStringList& certs);
  QWidget* _chips(const QStringList& values, const QString& kind = QStringLiteral("word"), bool shorten = false);
  QFrame* _block(const QString& kind, const QString& title, const QStringList& lines, bool para = false);
  static QString _short_pl(const QString& text, int n = 16);
  static QString _short_url(const QString& u, int n = 64);
  static QString _fmt_date(const QString& s);

  // The filter panel
  void _build_filter();
  // Reads the filter options afresh; the panel is built again when they changed.
  void _read_options();
  static void _drop_layout(QLayout* lay);
  void _toggle(const QString& key, const QString& val);
  void _clear_key(const QString& key);
  void _toggle_open(const QString& key);
  void _toggle_dm();
  void _clear_dm();
  void _clear_filters();
  bool _has_filter() const;
  void _after_filter_change();
  void _set_filter_visible(bool on);
  bool _is_open(const QString& key) const;
  QHBoxLayout* _filter_row(const QString& key, const QString& title, const hub_db::Counts& pairs,
                           std::optional<int> split_at = std::nullopt);
  QHBoxLayout* _crumb_row(const QStringList& provs);
  QHBoxLayout* _city_row(const QString& title, const QStringList& cities);
  static QString _disp_city(const QString& c);

  // State
  QPointer<QWidget> _parent_ref;
  std::vector<hub_db::Record> _rows;
  std::vector<bool> _row_ok;
  qint64 _total = 0;
  DbStamp _db_sig;
  QString _family;
  // The chosen values of "provinces", "cities", "industries", "idents", "exports", "shows".
  QHash<QString, QSet<QString>> _flt;
  bool _flt_dm = false;
  QHash<QString, bool> _open;
  // The filter options the panel shows, and the state of the file they were read from
  // (none until the first read has come back).
  hub_db::FilterOptions _opt;
  std::optional<DbStamp> _opt_sig;
  QHash<QString, QString> t;

  // Widgets, built once by _build.
  QLineEdit* ed_search = nullptr;
  QPushButton* btn_search = nullptr;
  QLabel* lbl_count = nullptr;
  QListWidget* lst = nullptr;
  ClickTitle* lbl_title = nullptr;
  QWidget* filter_box = nullptr;
  QVBoxLayout* _filter_lay = nullptr;
  QScrollArea* scroll = nullptr;
  QWidget* detail = nullptr;
  QVBoxLayout* detail_lay = nullptr;

 Q_SIGNALS:
  // A list read has been drawn (the newest one); the number of all matches may follow.
  void page_drawn();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _build();
  // Runs `read` on the pool and hands its result to `done` on the GUI thread.
  template <class T, class Read, class Done>
  void _run(Read read, Done done);
  void _show_count();

  // Kept, not waited for, when the window goes with a read still running: the reads hold
  // nothing of the window. The close of the main window waits for them within its bound,
  // through the registration below.
  QThreadPool* pool_;
  std::unique_ptr<StoppableHold> stoppable_;
  quint64 _reload_seq = 0;
  std::stop_source _reload_stop;
  quint64 _options_seq = 0;
  std::optional<DbStamp> _options_reading;
  int _pending = 0;
};

// The theme map of one of the program's themes.
ThemeMap theme_map(const QList<std::pair<QString, QString>>& entries);

}  // namespace vm::hub
