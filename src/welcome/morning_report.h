#pragma once
// The morning report: the dashboard's customers drawn as clickable cards under a headline
// and a sub-line with the radar's weekly figures. Pure apart from the theme's colours.
#include <QList>
#include <QString>

#include "core/config_store.h"
#include "radar/dashboard_data.h"

namespace vm {

struct CustomerCards {
  QString cards_html;
  QString title_text;
  QString desc_text;
};

// The to-do customers when there are any, else the silent ones (placeholder leads
// included). A card's click sends `todo_click` with the customer id.
CustomerCards _build_customer_cards(const QList<DashboardRow>& radar_rows, const QList<DashboardRow>& silent_rows);

// "｜本周覆盖 …" of the weekly figures, or "" when `active` is missing or zero or a figure
// cannot be read as a number. Rates as whole percentages (printf's rounding), the cost
// with two decimals.
QString _weekly_line(const ojson& dashboard);

// The report's body: header (logo or the lettered badge, headline, sub-line and weekly
// line) above the cards.
QString morning_report_body(const QString& logo_b64, const CustomerCards& cards, const ojson& dashboard);

}  // namespace vm
