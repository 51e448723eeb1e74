/*
 * Lays out a modal window from top to bottom: the situation card, the trace line, a scrolling list
 * of events under day headers, and the close button. The events and situation inputs arrive ready
 * made, and the constructor itself looks up just the cooperation shows, the working show and
 * today's date. The wording and markup of the rows come from the functions of
 * customers/timeline.h, while labels, colours and order are set here. A failure in the cooperation
 * line or the trace line costs that line alone, and the window still opens.
 */
#include "customers/timeline_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "records/customer_events.h"

namespace vm {

namespace {
// The format is set outright because Qt would otherwise guess from the text whether it is markup.
// The label has no parent yet: the layout it is added to hands it to the window.
QLabel* rich_label(const QString& html, bool wrap) {
  auto* l = new QLabel(html);
  l->setTextFormat(Qt::RichText);
  l->setWordWrap(wrap);
  return l;
}
}  // namespace

TimelineDialog::TimelineDialog(QWidget* parent, const CustomerId& cid, const std::vector<TimelineEvent>& timeline_events,
                               const QString& created_at, const SituationInputs& extra)
    : QDialog(parent) {
  const Theme& t = T();
  setWindowTitle(QStringLiteral("客户全景 360°"));
  resize(560, 660);
  setStyleSheet(QStringLiteral("QDialog { background-color: ") + t["bg_main"] + QStringLiteral("; border-radius: 8px; }"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(18, 18, 18, 18);
  lay->setSpacing(10);

  // A customer without an id is looked up as 0. The line is built apart from the card, so a failed
  // lookup leaves it empty and the card keeps its other lines.
  QString cooperation;
  try {
    cooperation = cooperation_line(get_cooperation_exhibitions(cid.value_or(0)), current_show());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[合作场次渲染失败] ") + error_text(e));
    cooperation.clear();
  }
  card = rich_label(_card_lines(extra, cooperation).join(QStringLiteral("<br>")), true);
  card->setStyleSheet(QStringLiteral("background:") + t["primary_light"] + QStringLiteral("; border-radius:8px; padding:12px 14px; font-size:12px;"));
  lay->addWidget(card);

  // When the markup throws, nothing has been added to the layout yet, so the window simply goes on
  // without this line. Readers of `trace` must therefore check it for null.
  try {
    trace = rich_label(trace_html(timeline_events, created_at), false);
    lay->addWidget(trace);
  } catch (const std::exception&) {
    trace = nullptr;
  }

  scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }"
                                       "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; border: none; }"
                                       "QScrollBar::handle:vertical { background: ") +
                        t["border"] + QStringLiteral("; border-radius: 3px; min-height: 20px; }"
                                                     "QScrollBar::handle:vertical:hover { background: ") +
                        t["text_light"] + QStringLiteral("; }"
                                                         "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; background: none; border: none; }"
                                                         "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
                                                         "QScrollBar:horizontal { height: 0px; background: transparent; }"));
  auto* content = new QWidget();
  content->setStyleSheet(QStringLiteral("background: transparent;"));
  content_lay = new QVBoxLayout(content);
  content_lay->setSpacing(15);

  const QString today = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd"));
  // Groups are runs of equal day keys in list order and nothing is sorted here, so the events must
  // come in ordered by day. Otherwise one date would get two headers.
  for (const DayGroup& g : day_groups(timeline_events)) {
    QLabel* header = rich_label(day_header_html(g.key, today), false);
    header->setStyleSheet(QStringLiteral("margin-top:6px;"));
    content_lay->addWidget(header);
    // Building events are held back and folded into one row below the day's other rows. Two
    // ordinary and five building events give a header and three rows.
    std::vector<TimelineEvent> building;
    for (const TimelineEvent& ev : g.events) {
      if (is_building_event(ev)) {
        building.push_back(ev);
        continue;
      }
      QLabel* row = rich_label(event_row_html(ev), true);
      row->setStyleSheet(QStringLiteral("padding:1px 0px;"));
      content_lay->addWidget(row);
    }
    if (!building.empty()) {
      QLabel* row = rich_label(building_row_html(building), false);
      row->setStyleSheet(QStringLiteral("padding:1px 0px;"));
      content_lay->addWidget(row);
    }
  }
  // The stretch takes up the spare height, so a short timeline stays at the top instead of
  // spreading out.
  content_lay->addStretch();
  scroll->setWidget(content);
  lay->addWidget(scroll);

  btn_close = new QPushButton(QStringLiteral("关闭"));
  btn_close->setFixedHeight(34);
  btn_close->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary"] +
                           QStringLiteral("; color: white; border: none; border-radius: 6px; font-weight: bold; }"));
  connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
  lay->addWidget(btn_close);
}

void _build_timeline_ui(QWidget* parent, const CustomerId& cid, const std::vector<TimelineEvent>& timeline_events,
                        const QString& /*c_status*/, const QString& /*c_last_int*/, const QString& created_at,
                        const SituationInputs& extra) {
  // The dialog lives on the stack and its labels die with it on return, so no pointer to them may
  // be kept.
  TimelineDialog dlg(parent, cid, timeline_events, created_at, extra);
  dlg.exec();
}

}  // namespace vm
