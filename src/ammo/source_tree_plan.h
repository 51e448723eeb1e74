#pragma once
// What the material tree shows, worked out from one picture of the library before any
// widget is touched: the unattributed rows, the industry and exhibition nodes with their
// rows, the materials still in flight, and how many the edition filter hid. Headless.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QSet>

#include "ammo/exhibition_order.h"
#include "ammo/source_model.h"
#include "core/config_store.h"

namespace vm {

struct PlanRow {
  SourceEntry entry;
  SourceStatus status;
  QString label;  // stored material only; in-flight rows are painted from their entry
};

struct PlanExhibition {
  QString key;   // the exhibition key
  QString text;  // "11.18-20 · key（n）", with " · 已结束" after an ended show
  bool gray = false;
  QList<PlanRow> rows;
};

struct PlanIndustry {
  QString name;
  QString text;  // "【name】（n）"
  QList<PlanExhibition> exhibitions;
};

struct SourceTreePlan {
  QList<PlanRow> pending;  // by title, code point order
  QList<PlanIndustry> industries;
  QList<PlanRow> inflight;  // the old entries whose title the library does not hold
  int hidden = 0;           // materials of the other edition
  QString mode;             // the edition mode the filter used
};

struct SourceTreeSettings {
  ojson schedules = ojson::object();  // exhibition_schedules
  QStringList focus;                  // focus_industries, empty names dropped
  QString mode;                       // view_mode, trimmed and lower-cased
  static SourceTreeSettings from_config();
};

// `lib`: the library record (any shape; wrong parts read as empty). `old_entries` and
// `by_title`: the source list and its statuses before the redraw.
SourceTreePlan plan_source_tree(const ojson& lib, const QList<SourceEntry>& old_entries, const StatusByTitle& by_title,
                                const SourceTreeSettings& settings, const QDate& today,
                                const RangeParser& parse_range = {});

}  // namespace vm
