#include "customers/exhibition_selector.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFutureWatcher>
#include <QMenu>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QtConcurrent>
#include <exception>
#include <utility>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/stop_registry.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "customers/exhibition_rename.h"
#include "db/db_pool.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/market_names.h"
#include "exhibitions/markets.h"
#include "exhibitions/short_names.h"
#include "exhibitions/show_entry.h"
#include "exhibitions/user_shows.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"

namespace vm {

QString new_exhibition_item() { return QStringLiteral("＋ 新建展会..."); }

namespace {

// Whether a show removed from the lists bears `name`; none when the database could not be
// read (logged): no name is given over rows that could not be seen, and the box says why.
std::optional<bool> removed_show(const QString& name) {
  try {
    return removed_show_named(name);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[修改展会] 未能核对展会名称「") + name + QStringLiteral("」：") + error_text(e));
    return std::nullopt;
  }
}

QString removed_show_text(const QString& name) {
  return QStringLiteral("「") + name +
         QStringLiteral("」是之前从下拉里移除的展会，名下的客户、展商名单、情报和素材都还在，不能用作别的展会的名称。\n"
                        "想恢复它，请用「＋ 新建展会」加回来。");
}

QString unchecked_text(const QString& name) {
  return QStringLiteral("未能核对「") + name +
         QStringLiteral("」名下是否还有客户、展商名单、情报或素材（数据库暂时读不出来），这次没有改动，请稍后再试。");
}

}  // namespace

ExhibitionSelector::ExhibitionSelector(QComboBox* cmb_view_mode, QWidget* window, QObject* parent)
    : QObject(parent), combo_(cmb_view_mode), window_(window), pool_(new QThreadPool()) {
  pool_->setMaxThreadCount(1);  // one cascade at a time: renames run in the order asked
  exec_menu = [](QMenu* menu, const QPoint& at) { return menu->exec(at); };
}

ExhibitionSelector::~ExhibitionSelector() {
  stop();
  if (wait_for_jobs(timings().window_close_wait)) {
    delete pool_;
    return;
  }
  // A cascade still inside the write lock is never cut off; its pool outlives us.
  log_line(QStringLiteral("[退出] 展会改名未在时限内结束"));
}

void ExhibitionSelector::stop() { stop_->store(true); }

bool ExhibitionSelector::wait_for_jobs(std::chrono::milliseconds wait) {
  const QDeadlineTimer deadline(wait);
  while (running_) {
    if (!pool_->waitForDone(static_cast<int>(deadline.remainingTime()))) return false;
    settle_rename(false);
  }
  return true;
}

// ---------------------------------------------------------------- lookups

QString ExhibitionSelector::_ex_display(const QString& full) const {
  const QString mapped = _ex_disp_map.value(full);
  if (!mapped.isEmpty()) return mapped;
  return short_exhibition_name(full);
}

int ExhibitionSelector::_ex_combo_index(const QString& full) const {
  if (full.isEmpty() || !combo_) return -1;
  for (int i = 0; i < combo_->count(); ++i) {
    const QVariant data = combo_->itemData(i);
    if (data.typeId() == QMetaType::QString && data.toString() == full) return i;
  }
  return -1;
}

QString ExhibitionSelector::_ex_combo_current() const {
  if (combo_) {
    const int i = combo_->currentIndex();
    const QVariant data = i >= 0 ? combo_->itemData(i) : QVariant();
    if (data.typeId() == QMetaType::QString && !data.toString().isEmpty()) return data.toString();
    const QString text = combo_->currentText();
    if (!text.isEmpty() && text != new_exhibition_item()) return text;
  }
  return current_show();
}

// ---------------------------------------------------------------- refill

void ExhibitionSelector::_reload_exhibitions(const QString& select_name) {
  try {
    migrate_market_names();
  } catch (const std::exception&) {
  }
  if (!combo_) return;
  // The blocker also unblocks when a later step fails: the selector is never left mute.
  const QSignalBlocker block(combo_.data());
  combo_->clear();
  const QStringList shows = get_my_markets();
  ojson meta = CONFIG.get("exhibition_meta");
  if (!meta.is_object()) meta = ojson::object();
  _ex_disp_map = exhibition_display_map(shows, meta);
  for (const QString& full : shows) {
    const QString disp = _ex_disp_map.value(full);
    combo_->addItem(disp.isEmpty() ? full : disp, full);
  }
  combo_->addItem(new_exhibition_item());
  const QString target = select_name.isEmpty() ? current_show() : select_name;
  if (!target.isEmpty()) {
    const int i = _ex_combo_index(target);
    if (i >= 0) combo_->setCurrentIndex(i);
  }
}

// ---------------------------------------------------------------- change and switch

void ExhibitionSelector::_on_view_changed(int index) {
  if (view_mode_setting() == INDUSTRY_MODE) return;
  if (index < 0 || !combo_) return;
  const QString text = combo_->currentText();
  const QString choice = text == new_exhibition_item() ? text : _ex_combo_current();
  if (choice != new_exhibition_item()) {
    sync_exhibition_view(choice);
    return;
  }
  _add_exhibition();
}

void ExhibitionSelector::_add_exhibition() {
  SimpleInputDialog dlg(QStringLiteral("新建展会"), QStringLiteral("请输入展会名称："), QString(), window_);
  if (dlg.exec() != QDialog::Accepted || dlg.get_value().isEmpty()) {
    _reload_exhibitions();
    return;
  }
  // The name as the lists will hold it: every refill takes a date note off a listed name.
  const QString name = normalize_market_name(dlg.get_value());
  // Taken: a show the selector lists, before a start as after it, and the name a rename
  // asked gives. A show the settings hold that the selector does not list (one removed from
  // it, one of the organizer's not picked) joins its list; so does a renamed show's old name,
  // which becomes a show of its own again.
  const bool on_screen = get_my_markets().contains(name);
  if (on_screen || given_by_a_rename(name)) {
    MsgBox::warning(window_, QStringLiteral("提示"), QStringLiteral("该展会名称已存在！"));
    _reload_exhibitions();
    return;
  }
  // A show removed before comes back with what is filed under it, once the user says so.
  if (!on_screen) {
    const std::optional<bool> removed = removed_show(name);
    if (!removed) {
      MsgBox::warning(window_, QStringLiteral("提示"), unchecked_text(name));
      _reload_exhibitions();
      return;
    }
    if (*removed &&
        MsgBox::question(window_, QStringLiteral("恢复展会"),
                         QStringLiteral("「") + name +
                             QStringLiteral("」是之前从下拉里移除的展会，名下的客户、展商名单、情报和素材都还在。\n\n"
                                            "确定把它加回来吗？加回后这些数据会重新显示在该展会下。")) != QMessageBox::Yes) {
      _reload_exhibitions();
      return;
    }
  }
  const std::string n = to_utf8(name);
  if (!show_listed("exhibitions", name)) {
    ojson exhibitions = CONFIG.get("exhibitions");
    if (!exhibitions.is_array()) exhibitions = ojson::array();
    exhibitions.push_back(n);
    CONFIG.set("exhibitions", std::move(exhibitions));
  }
  try {
    ojson markets = CONFIG.get("my_markets");
    if (!markets.is_array()) markets = ojson::array();
    if (!show_listed("my_markets", name)) markets.push_back(n);
    CONFIG.set("my_markets", std::move(markets));
    ojson temp = CONFIG.get("temp_markets");
    if (!temp.is_object()) temp = ojson::object();
    temp[n] = {{"count", 0}, {"added", to_utf8(get_beijing_time().toString(QStringLiteral("yyyy-MM-dd")))}};
    CONFIG.set("temp_markets", std::move(temp));
  } catch (const std::exception&) {
  }
  save_config(CONFIG);
  _reload_exhibitions(name);
  sync_exhibition_view(name);
}

void ExhibitionSelector::sync_exhibition_view(const QString& ex_name) {
  if (ex_name.isEmpty()) return;
  set_current_show(ex_name);
  bool asked = false;
  try {
    if (hooks._debounce_save_config) {
      hooks._debounce_save_config();
      asked = true;
    }
  } catch (const std::exception&) {
  }
  if (!asked) save_config(CONFIG);
  if (view_mode_setting({}) == QLatin1String("project")) set_INDUSTRY_DICT(show_industry_dict(ex_name));
  if (combo_) {
    const QSignalBlocker block(combo_.data());
    const int i = _ex_combo_index(ex_name);
    if (i >= 0) combo_->setCurrentIndex(i);
  }
  // No hover or focus background stays on the selector after its list has closed.
  if (combo_) {
    try {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(combo_.data(), &leave);
      combo_->clearFocus();
      combo_->update();
    } catch (const std::exception&) {
    }
  }
  if (hooks._refresh_all_ui) hooks._refresh_all_ui();
  if (hooks._load_ammo_tab_data) {
    try {
      hooks._load_ammo_tab_data();
    } catch (const std::exception&) {
    }
  }
  if (hooks.start_daily_intel)
    hooks.start_daily_intel(current_show(), current_industry());
}

// ---------------------------------------------------------------- rename and removal

void ExhibitionSelector::_on_cmb_context_menu(const QPoint& pos) {
  if (view_mode_setting() == INDUSTRY_MODE || !combo_) return;
  const QString text = combo_->currentText();
  const QString show = text == new_exhibition_item() ? text : _ex_combo_current();
  if (show.isEmpty() || show == new_exhibition_item()) return;
  QMenu menu(window_);
  QAction* rename = menu.addAction(QStringLiteral("✏️ 修改名称"));
  QAction* remove = menu.addAction(QStringLiteral("🗑️ 删除展会"));
  const QList<AskedRename> in_flight = renames_;
  QAction* chosen = exec_menu(&menu, combo_->mapToGlobal(pos));
  if (chosen == rename) {
    _rename_exhibition(show, in_flight);
  } else if (chosen == remove) {
    _remove_exhibition(show);
  }
}

void ExhibitionSelector::_rename_exhibition(const QString& shown_name, const QList<AskedRename>& in_flight) {
  SimpleInputDialog dlg(QStringLiteral("修改展会"), QStringLiteral("将「") + shown_name + QStringLiteral("」修改为："),
                        shown_name, window_);
  if (dlg.exec() != QDialog::Accepted || dlg.get_value().isEmpty()) return;
  // The name as the lists will hold it, before anything moves: every refill takes a date
  // note off a listed name, and the rows and the current show carry the same name.
  const QString new_name = normalize_market_name(dlg.get_value());
  if (new_name == shown_name) return;
  // The renames in flight when the menu opened run before this one, in the order asked
  // (those that ended behind the dialog have run): the show on screen is renamed under
  // the name they leave it, and a name one of them still gives is taken.
  QString old_name = shown_name;
  for (const AskedRename& r : in_flight)
    if (r.old_name == old_name) old_name = r.new_name;
  if (new_name == old_name) return;
  // The name of another show would merge two shows: refused.
  if (const std::optional<QString> why = taken_name(new_name, old_name)) {
    MsgBox::warning(window_, QStringLiteral("提示"), *why);
    return;
  }
  renames_.append({old_name, new_name});
  start_next_rename(true);
}

bool ExhibitionSelector::given_by_a_rename(const QString& name, qsizetype asked_from) const {
  for (qsizetype i = asked_from; i < renames_.size(); ++i)
    if (renames_[i].new_name == name) return true;
  return false;
}

std::optional<QString> ExhibitionSelector::taken_name(const QString& name, const QString& show, qsizetype asked_from) const {
  // Whichever show the name stands for now, but the one renamed (a rename back to its old
  // name). A renamed show's old name may become a show's own again, as through ＋ 新建展会.
  if (const std::optional<QString> other = show_named(name, ShowNameMatch::Clean, renames_.mid(asked_from));
      other && *other != show) {
    if (names_a_show(name) || given_by_a_rename(name, asked_from)) return QStringLiteral("该展会名称已存在！");
    if (*other == name) return removed_show_text(name);  // removed from the lists, its dates or details kept
  }
  const std::optional<bool> removed = removed_show(name);
  if (!removed) return unchecked_text(name);
  if (*removed) return removed_show_text(name);
  return std::nullopt;
}

void ExhibitionSelector::start_next_rename(bool tell) {
  // The program's end starts no rename: those still asked change nothing.
  if (!running_ && (stop_->load() || program_ending())) {
    for (const AskedRename& r : std::as_const(renames_))
      log_line(QStringLiteral("[修改展会取消] 「") + r.old_name + QStringLiteral("」→「") + r.new_name +
               QStringLiteral("」：程序退出，未改名。"));
    renames_.clear();
    return;
  }
  QStringList refused;
  while (!running_ && !renames_.isEmpty()) {
    // The renames before it have ended and the settings have followed them.
    const AskedRename next = renames_.first();
    const bool gone = !names_a_show(next.old_name);
    const std::optional<QString> taken = gone ? std::nullopt : taken_name(next.new_name, next.old_name, 1);
    if (!gone && !taken) {
      running_ = new QFutureWatcher<RenameRun>(this);
      QFutureWatcher<RenameRun>* watcher = running_;
      connect(watcher, &QFutureWatcher<RenameRun>::finished, this, [this, watcher] {
        if (watcher == running_) settle_rename(true);
      });
      watcher->setFuture(QtConcurrent::run(pool_, [old_name = next.old_name, new_name = next.new_name, stop = stop_] {
        RenameRun run;
        run.end = _cascade_rename(old_name, new_name, {}, stop.get(), &run.refused);
        _db_pool_close_thread();  // a pool thread keeps no connection between jobs
        return run;
      }));
      break;
    }
    renames_.removeFirst();
    const QString why = gone ? QStringLiteral("展会「") + next.old_name + QStringLiteral("」已不在列表中，未改名为「") +
                                   next.new_name + QStringLiteral("」。")
                             : *taken;
    log_line(QStringLiteral("[修改展会取消] 「") + next.old_name + QStringLiteral("」→「") + next.new_name +
             QStringLiteral("」：") + why);
    refused << why;
    Q_EMIT rename_done(false);
  }
  if (!tell || program_ending()) return;
  for (const QString& why : std::as_const(refused)) MsgBox::warning(window_, QStringLiteral("提示"), why);
}

void ExhibitionSelector::settle_rename(bool refresh) {
  QFutureWatcher<RenameRun>* watcher = std::exchange(running_, nullptr);
  const AskedRename rename = renames_.takeFirst();
  watcher->deleteLater();
  _finish_rename(rename.old_name, rename.new_name, watcher->result(), refresh);
  start_next_rename(refresh);
}

void ExhibitionSelector::_finish_rename(const QString& old_name, const QString& new_name, const RenameRun& run,
                                        bool refresh) {
  const RenameEnd end = run.end;
  if (end == RenameEnd::Done) {
    if (_settle_rename(old_name, new_name) && refresh) {
      // The selector stays on the current show: the renamed one, under its new name, only
      // when it is the current show.
      _reload_exhibitions();
      if (hooks._refresh_all_ui) hooks._refresh_all_ui();
      if (hooks._load_ammo_tab_data) {
        try {
          hooks._load_ammo_tab_data();
        } catch (const std::exception&) {
        }
      }
    }
    Q_EMIT rename_done(true);
    return;
  }
  if (end == RenameEnd::Refused) {
    // Nothing was begun: a rename of the same show left open could not be settled first.
    const QString why = run.refused.isEmpty() ? QStringLiteral("程序退出，未改名。") : run.refused;
    log_line(QStringLiteral("[修改展会取消] 「") + old_name + QStringLiteral("」→「") + new_name + QStringLiteral("」：") + why);
    if (run.refused.isEmpty()) return;
    if (refresh && !program_ending()) MsgBox::warning(window_, QStringLiteral("提示"), run.refused);
    Q_EMIT rename_done(false);
    return;
  }
  if (end == RenameEnd::Unfinished && stop_->load()) {
    log_line(QStringLiteral("[修改展会] 程序退出时「") + old_name + QStringLiteral("」→「") + new_name +
             QStringLiteral("」的改名尚未完成，下次启动时继续完成"));
    return;
  }
  if (refresh && !program_ending()) {
    MsgBox::warning(window_, QStringLiteral("提示"),
                    end == RenameEnd::Failed
                        ? QStringLiteral("展会「") + old_name + QStringLiteral("」未能改名为「") + new_name +
                              QStringLiteral("」，已全部撤销：客户、素材和设置仍是「") + old_name +
                              QStringLiteral("」，没有任何改动。")
                        : QStringLiteral("展会「") + old_name + QStringLiteral("」改名为「") + new_name +
                              QStringLiteral("」失败，且未能全部撤销；下次启动澜帆时会继续处理。"));
  }
  Q_EMIT rename_done(false);
}

void ExhibitionSelector::_remove_exhibition(const QString& show) {
  const QString text = QStringLiteral("确定把「") + show +
                       QStringLiteral("」从下拉里移除吗？\n\n只影响界面显示：\n· 行业字典、官方排期不动\n"
                                      "· 该展下的客户、展商名单、情报全部保留\n"
                                      "· 以后想恢复，用「＋ 新建展会」加回来即可");
  if (MsgBox::question(window_, QStringLiteral("从我的市场里移除"), text) != QMessageBox::Yes) return;
  try {
    remove_market_from_settings(show);
    save_config(CONFIG);
    _reload_exhibitions();
    log_line(QStringLiteral("[移除市场] 「") + show + QStringLiteral("」已从下拉移除；字典/排期/客户数据全部保留"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[移除市场失败] ") + error_text(e));
  }
}

}  // namespace vm
