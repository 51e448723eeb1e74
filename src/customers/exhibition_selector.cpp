#include "customers/exhibition_selector.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QMenu>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QtConcurrent>
#include <exception>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "customers/exhibition_rename.h"
#include "db/db_pool.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/markets.h"
#include "exhibitions/short_names.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"

namespace vm {

namespace {

bool text_in_list(const char* key, const QString& name) {
  const ojson list = CONFIG.get(key);
  if (!list.is_array()) return false;
  const std::string n = to_utf8(name);
  for (const ojson& v : list)
    if (v.is_string() && v.get<std::string>() == n) return true;
  return false;
}

}  // namespace

QString new_exhibition_item() { return QStringLiteral("＋ 新建展会..."); }

ExhibitionSelector::ExhibitionSelector(QComboBox* cmb_view_mode, QWidget* window, QObject* parent)
    : QObject(parent), combo_(cmb_view_mode), window_(window), pool_(new QThreadPool()) {
  pool_->setMaxThreadCount(1);  // renames run one after another, in the order asked
  exec_menu = [](QMenu* menu, const QPoint& at) { return menu->exec(at); };
}

ExhibitionSelector::~ExhibitionSelector() {
  if (wait_for_jobs(timings().window_close_wait)) {
    delete pool_;
    return;
  }
  // A cascade still inside the write lock is never cut off; its pool outlives us.
  log_line(QStringLiteral("[退出] 展会改名未在时限内结束"));
}

bool ExhibitionSelector::wait_for_jobs(std::chrono::milliseconds wait) {
  if (!pool_->waitForDone(static_cast<int>(wait.count()))) return false;
  for (QFutureWatcher<bool>* watcher : renames_.keys()) settle_rename(watcher, false);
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
  const QString name = dlg.get_value();
  if (text_in_list("exhibitions", name)) {
    MsgBox::warning(window_, QStringLiteral("提示"), QStringLiteral("该展会名称已存在！"));
    _reload_exhibitions();
    return;
  }
  const std::string n = to_utf8(name);
  ojson exhibitions = CONFIG.get("exhibitions");
  if (!exhibitions.is_array()) exhibitions = ojson::array();
  exhibitions.push_back(n);
  CONFIG.set("exhibitions", std::move(exhibitions));
  try {
    ojson markets = CONFIG.get("my_markets");
    if (!markets.is_array()) markets = ojson::array();
    if (!text_in_list("my_markets", name)) markets.push_back(n);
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
  if (view_mode_setting({}) == QLatin1String("project")) set_INDUSTRY_DICT(load_industry_dict(ex_name));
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
  QAction* chosen = exec_menu(&menu, combo_->mapToGlobal(pos));
  if (chosen == rename) {
    _rename_exhibition(show);
  } else if (chosen == remove) {
    _remove_exhibition(show);
  }
}

void ExhibitionSelector::_rename_exhibition(const QString& shown_name) {
  SimpleInputDialog dlg(QStringLiteral("修改展会"), QStringLiteral("将「") + shown_name + QStringLiteral("」修改为："),
                        shown_name, window_);
  if (dlg.exec() != QDialog::Accepted || dlg.get_value().isEmpty()) return;
  const QString new_name = dlg.get_value();
  if (new_name == shown_name) return;
  // The show is read as it stands now that the dialog has closed: one renamed meanwhile
  // (its rename ended behind the dialog, or still runs: the cascades run in the order
  // asked) is renamed again under the name it then has, and a name a running rename
  // gives is taken.
  const ojson renamed = CONFIG.get("exhibition_renames");
  const auto listed = [](const QString& show) {
    return text_in_list("exhibitions", show) || text_in_list("my_markets", show) || current_show() == show;
  };
  QString old_name = shown_name;
  bool taken = text_in_list("exhibitions", new_name);
  for (qsizetype hops = 0; hops <= renames_.size() + 1; ++hops) {
    bool followed = false;
    for (const PendingRename& r : std::as_const(renames_)) {
      if (r.new_name == new_name) taken = true;
      if (!followed && r.old_name == old_name) {
        old_name = r.new_name;
        followed = true;
      }
    }
    if (!followed && !listed(old_name) && renamed.is_object()) {
      const auto to = renamed.find(to_utf8(old_name));
      if (to != renamed.end() && to->is_string() && listed(from_utf8(to->get<std::string>()))) {
        old_name = from_utf8(to->get<std::string>());
        followed = true;
      }
    }
    if (!followed) break;
  }
  if (new_name == old_name) return;
  // The new name of another show would merge two shows: refused, as when adding one.
  if (taken) {
    MsgBox::warning(window_, QStringLiteral("提示"), QStringLiteral("该展会名称已存在！"));
    return;
  }
  auto* watcher = new QFutureWatcher<bool>(this);
  renames_.insert(watcher, {old_name, new_name});
  connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] { settle_rename(watcher, true); });
  watcher->setFuture(QtConcurrent::run(pool_, [old_name, new_name] {
    const bool ok = _cascade_rename(old_name, new_name);
    _db_pool_close_thread();  // a pool thread keeps no connection between jobs
    return ok;
  }));
}

void ExhibitionSelector::settle_rename(QFutureWatcher<bool>* watcher, bool refresh) {
  const auto it = renames_.constFind(watcher);
  if (it == renames_.constEnd()) return;
  const PendingRename rename = *it;
  renames_.erase(it);
  watcher->deleteLater();
  _finish_rename(rename.old_name, rename.new_name, watcher->result(), refresh);
}

void ExhibitionSelector::_finish_rename(const QString& old_name, const QString& new_name, bool ok, bool refresh) {
  if (ok && rename_market_in_settings(old_name, new_name)) {
    save_config(CONFIG);
    if (refresh) {
      _reload_exhibitions(new_name);
      if (hooks._refresh_all_ui) hooks._refresh_all_ui();
    }
  }
  Q_EMIT rename_done(ok);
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
