#pragma once
// The countries a customer of the industry edition can be followed for: per country the
// nearest show of the customer's industry that has not ended, nearest first. Headless.
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

#include "core/config_store.h"

namespace vm {

// One country's option, built from the industry's schedules.
struct CountryOption {
  QString country;  // the card's key; an option without one gets no card
  QString ex;       // the nearest show: what a binding stores
  QString date;     // the show's dates as the schedule writes them
  int days = 0;     // days until the show starts (not shown)
  QString q;        // year and quarter of the show, "2026-Q1" (not shown)
  bool selectable = false;
  QString q_label;  // "2026年Q3"
};

// The countries of a stored binding: split at ",", trimmed, empty pieces dropped; each
// country once, in the order of its first show.
QStringList countries_of_binding(const QString& exhibition_ids);

// The options for `industry` from the industry-edition schedule (`industries` map) on
// `today`; `early_open`: every option is selectable.
std::vector<CountryOption> country_options_from_schedule(const QString& industry, const ojson& industries,
                                                         const QDate& today, bool early_open);

}  // namespace vm
