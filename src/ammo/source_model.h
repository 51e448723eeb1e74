#pragma once
// The material window's source list: one path entry per row of the material tree, the
// decomposition status and failure text of each entry by its index, and the fold state of
// the tree's nodes by node key. Indices are positions, valid until the next redraw or
// merge; what must outlive one (the open row, the selection, the statuses) is carried by
// the material's title. Headless.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>
#include <string>

#include "core/config_store.h"

namespace vm {

// The node of stored material attributed to no exhibition, and the node of the running
// upload's materials that the library does not hold yet; both followed by their count.
inline const QString PENDING = QStringLiteral("⏫ 待归类");
inline const QString INFLIGHT = QStringLiteral("⏳ 本次上传");
// The item-data role of a node's key, one above Qt's UserRole (a row's index).
inline constexpr int _KEY_ROLE = 257;

struct SourceEntry {
  QString id;          // the material's key under its exhibition's sources; empty: not stored
  QString title;       // the file's base name: the stable anchor of the material
  QString path;        // the user's own file; empty when none is recorded
  QString exhibition;  // the exhibition key it is stored under; empty: none known
  QString industry;    // the industry group it is drawn under
  bool operator==(const SourceEntry&) const = default;
};

// Whether two entries are rows of one material: one stored source (a material drawn under
// several industries has a row for each), or one upload not stored yet. Another material
// of the title, another show's, is another material.
bool same_material(const SourceEntry& a, const SourceEntry& b);

struct SourceStatus {
  QString status;  // "pending", "running", "done" or "failed"
  QString reason;  // the failure text while "failed", else empty
  bool operator==(const SourceStatus&) const = default;
};

using SourceStatusMap = QHash<int, QString>;
using StatusByTitle = QHash<QString, SourceStatus>;

// Title -> (status, reason) over the titled entries; no status counts as "done", a reason
// only while the status is "failed"; a later entry of a title wins.
StatusByTitle source_status_by_title(const QList<SourceEntry>& paths, const SourceStatusMap& status,
                                     const SourceStatusMap& fail_reason);

// The index a row holds under UserRole, or none for nodes (no value) and intel rows (text).
std::optional<int> row_index(const QVariant& user_role);

// A member of a library record, or null when the record is no object or has no such
// member: the library's wrong shapes read as empty.
const ojson& lib_member(const ojson& obj, const std::string& name);
const ojson& lib_member(const ojson& obj, const QString& name);
inline const ojson& lib_member(const ojson& obj, const char* name) { return lib_member(obj, std::string(name)); }

// The mark before a stored material's label: "⏳ ", "🔄 ", "✅ ", "❌ ", else none.
QString status_mark(const QString& status);

}  // namespace vm
