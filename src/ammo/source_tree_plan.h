#pragma once
// What the material tree shows, worked out from one picture of the library before any
// widget is touched: the unattributed rows, the industry and exhibition nodes with their
// rows and how many the edition filter hid; then the materials still in flight. The
// layout depends only on the library, the settings and the day, so a redraw of the same
// snapshot can take it again. Headless.
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

#include "ammo/exhibition_order.h"
#include "ammo/source_model.h"
#include "core/config_store.h"

namespace vm {

struct PlanRow {
  SourceEntry entry;
  QString label;  // with " · " and the file name when another row of its node reads the same
  QString done_text;  // the stored mark and the label: the row of a stored material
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

// What the layout reads of one material: everything it takes from the material's record and
// its exhibition's blocks. Depends on that exhibition's record alone.
struct SourceFacts {
  QString id, title, path;
  QString blob;      // the first blocks' contents, which the label reads
  QString fallback;  // the material's industry, else its blocks' dominant one
  QString mode;      // the record's own mode, trimmed and lower-cased
  QSet<QString> scope;
};
// The facts of one exhibition's materials, in the record's order.
using ShowFacts = std::vector<SourceFacts>;
using ShowFactsPtr = std::shared_ptr<const ShowFacts>;

struct SourceTreeLayout {
  QList<PlanRow> pending;  // by title, code point order
  QList<PlanIndustry> industries;
  QSet<QString> listed;  // every title the library holds, hidden ones included
  qsizetype drawn_titles = 0;  // distinct titles among the rows
  int hidden = 0;        // materials of the other edition
  QString mode;          // the edition mode the filter used
  // The rows' entries in drawing order (the pending rows, then each industry's shows'
  // rows) and every one of their indices marked "done": a redraw with no status to
  // carry takes both as they are.
  QList<SourceEntry> entries;
  SourceStatusMap all_done;
  // The facts each exhibition was laid out from, by its key: a later layout of a library
  // changed in other exhibitions only takes them again.
  QHash<QString, ShowFactsPtr> facts;
};

struct InflightRow {
  SourceEntry entry;
  SourceStatus status;
};

struct SourceTreeSettings {
  ojson schedules = ojson::object();  // exhibition_schedules
  QStringList focus;                  // focus_industries, empty names dropped
  QString mode;                       // view_mode, trimmed and lower-cased
  // The industry edition's other stored names of a focus industry (its dictionary key) ->
  // the focus name: a material filed under the key is listed under its focus industry.
  QHash<QString, QString> focus_names;
  static SourceTreeSettings from_config();
  bool operator==(const SourceTreeSettings&) const = default;
};

// `lib`: the library record (any shape; wrong parts read as empty). `known`, when given,
// answers an exhibition's facts already read from this very record (null: read them).
using KnownFacts = std::function<ShowFactsPtr(const QString& exhibition)>;
SourceTreeLayout layout_source_tree(const ojson& lib, const SourceTreeSettings& settings, const QDate& today,
                                    const RangeParser& parse_range = {}, const KnownFacts& known = {});

// The old entries whose title the library does not hold, in their order, with their
// carried status ("done" becomes "pending"; none: "pending"). Untitled entries are dropped.
// With `drawn` (the titles of the rows drawn), an entry not stored yet (no id) stays in
// flight unless a drawn row has its title: a hidden material of the other edition does not
// stand in for it.
QList<InflightRow> inflight_rows(const QList<SourceEntry>& old_entries, const QSet<QString>& listed,
                                 const StatusByTitle& by_title, const QSet<QString>* drawn = nullptr);

}  // namespace vm
