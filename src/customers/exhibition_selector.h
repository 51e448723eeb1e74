#pragma once
// The project edition's exhibition selector: the drop-down of the salesperson's shows
// (short names on screen, full names as item data), the switch of the current exhibition,
// the adding of a show, and renaming or removing one from its context menu. The window
// owns one and forwards its operations here; other areas come in as hooks. GUI thread.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "customers/exhibition_rename.h"
#include "exhibitions/user_shows.h"

class QAction;
class QComboBox;
template <typename T>
class QFutureWatcher;
class QMenu;
class QPoint;
class QThreadPool;
class QWidget;

namespace vm {

// The selector's last entry, which adds a show; it has no item data.
QString new_exhibition_item();

struct ExhibitionSelectorHooks {
  std::function<void()> _debounce_save_config;
  // The window's refresh for its current customer, unchanged.
  std::function<void()> _refresh_all_ui;
  // The daily radar request for a show and an industry.
  std::function<void(const QString& force_ex, const QString& force_ind)> start_daily_intel;
  // The material library window's tab reload; empty while there is no such window.
  std::function<void()> _load_ammo_tab_data;
};

class ExhibitionSelector : public QObject {
  Q_OBJECT
 public:
  // `window` parents the dialogs and the menu.
  ExhibitionSelector(QComboBox* cmb_view_mode, QWidget* window, QObject* parent = nullptr);
  ~ExhibitionSelector() override;

  ExhibitionSelectorHooks hooks;
  // Runs the context menu and returns the chosen action (tests replace it).
  std::function<QAction*(QMenu* menu, const QPoint& global_pos)> exec_menu;

  // Full show name -> display name of the shows listed; written by every refill.
  QHash<QString, QString> _ex_disp_map;

  QString _ex_display(const QString& full) const;
  int _ex_combo_index(const QString& full) const;
  QString _ex_combo_current() const;

  // Refills the selector and selects `select_name` (empty: the current exhibition),
  // with the selector's signals blocked.
  void _reload_exhibitions(const QString& select_name = {});
  // The selector's change handler: a switch, or adding a show.
  void _on_view_changed(int index);
  // Makes `ex_name` the current exhibition and brings the window in line with it.
  void sync_exhibition_view(const QString& ex_name);
  // The selector's right-click menu: rename or remove the selected show.
  void _on_cmb_context_menu(const QPoint& pos);

  // The renames asked and not yet ended, in the order asked: the first one's cascade runs.
  QList<AskedRename> renames_asked() const { return renames_; }

  // The program ends: the running cascade stops after its slice (its record stays, and
  // the next start finishes it) and no rename asked after it starts.
  void stop();
  // Waits for the renames asked, one after another; false when one is still running after
  // `wait`. A cascade that has ended takes its settings part at once (saved, without the
  // window's refresh), so a rename that ends while the window closes is not lost.
  bool wait_for_jobs(std::chrono::milliseconds wait);

 Q_SIGNALS:
  // A rename has ended: ok when its cascade committed (the settings have followed it);
  // false after a failed cascade (a box has said so) or a rename refused when its turn
  // came (a rename of the same show left open could not be settled first, say). A rename
  // stopped by the program's end reports nothing.
  void rename_done(bool ok);

 private:
  // How a rename's job ended, and why it did not begin when it was refused.
  struct RenameRun {
    RenameEnd end = RenameEnd::Unfinished;
    QString refused;
  };
  void _add_exhibition();
  // Renames the show the selector showed when its menu opened; `in_flight` are the renames
  // asked before then and not yet ended, in order.
  void _rename_exhibition(const QString& shown_name, const QList<AskedRename>& in_flight);
  // Whether a rename asked and not yet ended (from `asked_from` on, in the order asked)
  // gives `name`: the lists hold it once that rename ends.
  bool given_by_a_rename(const QString& name, qsizetype asked_from = 0) const;
  // Why `show` may not take `name`, for the user; none when it is free. Taken: a name that
  // stands for another show (exhibitions/user_shows.h) as a show of the settings, one removed
  // from the lists whose dates or details they keep, or the name a rename asked from
  // `asked_from` on gives; and the name of a show removed from the lists whose rows keep it.
  // A renamed show's old name is free. A database that cannot be read leaves the name
  // unchecked, which is said too.
  std::optional<QString> taken_name(const QString& name, const QString& show, qsizetype asked_from = 0) const;
  // Unless a cascade runs, starts the first rename asked. One whose show no longer names a
  // show, or whose new name a show has taken since, is refused instead: it reports failure
  // and, with `tell`, a box says why.
  void start_next_rename(bool tell);
  // Takes the running cascade's report once, whichever comes first: its signal or the
  // close; then the next rename starts.
  void settle_rename(bool refresh);
  void _finish_rename(const QString& old_name, const QString& new_name, const RenameRun& run, bool refresh);
  void _remove_exhibition(const QString& show);

  QPointer<QComboBox> combo_;
  QPointer<QWidget> window_;
  QThreadPool* pool_ = nullptr;
  // The renames asked and not yet ended, in the order asked; the first one's cascade runs
  // while `running_` watches it.
  QList<AskedRename> renames_;
  QFutureWatcher<RenameRun>* running_ = nullptr;
  // Shared with the running cascade, which may outlive the selector at the program's end.
  std::shared_ptr<std::atomic_bool> stop_ = std::make_shared<std::atomic_bool>(false);
};

}  // namespace vm
