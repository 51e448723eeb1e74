/*
 * Takes the program through its start-up steps in a fixed order, then fills two global
 * dictionaries, matrix and industry, for the edition in force. Services arrive as optional hooks:
 * a missing one means a skipped step or an empty dictionary. run_load_sequence ends in
 * load_edition_at_start; load_edition_after_guide does the same for a mode chosen later, but takes
 * the industry from the focus list alone and makes it the current one.
 */
#include "app/load_sequence.h"

#include <QDir>

#include "core/app_env.h"
#include "core/edition.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "exhibitions/dictionaries.h"
#include "platform/app_paths.h"

namespace vm {
namespace {

void sync_schedules(const StartupHooks& h) {
  const QString mode = view_mode();
  if (mode == QLatin1String("project")) {
    if (h.sync_schedules_from_qingke) h.sync_schedules_from_qingke();
  } else if (mode == QLatin1String("industry")) {
    if (h.sync_schedules_from_lantour) h.sync_schedules_from_lantour();
  }
}

ojson industry_dict_for(const StartupHooks& h, const QString& name) {
  return h.load_industry_dict ? h.load_industry_dict(name) : empty_show_dict();
}

// A list that is missing, empty, no array or headed by a non-string gives an empty name.
QString first_focus_industry() {
  const ojson focus = CONFIG.get("focus_industries", ojson::array());
  if (focus.is_array() && !focus.empty() && focus[0].is_string())
    return QString::fromStdString(focus[0].get<std::string>());
  return {};
}

}  // namespace

void load_edition_at_start(const StartupHooks& h) {
  sync_schedules(h);
  set_MATRIX_DICT(ojson::object());
  const QString mode = view_mode();
  if (mode == QLatin1String("industry")) {
    set_MATRIX_DICT(h.load_matrix_dict ? h.load_matrix_dict() : ojson::object());
    set_INDUSTRY_DICT(empty_show_dict());
  } else if (mode == QLatin1String("project")) {
    QString cur_ind = current_industry();
    // The current industry wins; the focus list fills in only when there is none.
    if (cur_ind.isEmpty()) cur_ind = first_focus_industry();
    set_INDUSTRY_DICT(industry_dict_for(h, cur_ind));
  } else {
    set_INDUSTRY_DICT(empty_show_dict());
  }
}

void load_edition_after_guide(const StartupHooks& h) {
  sync_schedules(h);
  const QString mode = view_mode();
  if (mode == QLatin1String("industry")) {
    set_MATRIX_DICT(h.load_matrix_dict ? h.load_matrix_dict() : ojson::object());
    set_INDUSTRY_DICT(empty_show_dict());
  } else if (mode == QLatin1String("project")) {
    const QString name = first_focus_industry();
    set_current_industry(name);
    set_INDUSTRY_DICT(industry_dict_for(h, name));
    set_MATRIX_DICT(ojson::object());
  }
}

void run_load_sequence(const StartupHooks& h) {
  init_app_env();
  // A stop leaves as an exception here, before folders are made, settings read or schedules
  // synced.
  if (h.get_db_key) {
    if (std::optional<AppStop> stop = h.get_db_key()) throw *stop;
  }
  make_private_dirs(QStringLiteral("config"));
  make_private_dirs(QStringLiteral("data"));
  CONFIG.replace(load_config());
  pick_theme(theme_setting());
  const QString prev_hc = py_strip(CONFIG.get_string("host_company_name"));
  apply_mode_host_company();
  // Both sides are stripped, so a name that changed only in its outer blanks causes no write.
  if (py_strip(CONFIG.get_string("host_company_name")) != prev_hc) save_config(CONFIG);
  load_edition_at_start(h);
}

}  // namespace vm
