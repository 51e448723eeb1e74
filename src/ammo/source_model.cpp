/*
 * Answers small questions about list entries, row data and library records, keeping no state of
 * its own.
 */
#include "ammo/source_model.h"

#include "core/text.h"

namespace vm {

// An entry with an id never equals one without, even under the same title.
bool same_material(const SourceEntry& a, const SourceEntry& b) {
  return a.id.isEmpty() ? b.id.isEmpty() && a.title == b.title : a.id == b.id;
}

StatusByTitle source_status_by_title(const QList<SourceEntry>& paths, const SourceStatusMap& status,
                                     const SourceStatusMap& fail_reason) {
  StatusByTitle out;
  for (int i = 0; i < paths.size(); ++i) {
    const QString& title = paths[i].title;
    if (title.isEmpty()) continue;
    const auto st = status.constFind(i);
    // Status and reason are looked up by position, so both maps must be numbered like `paths`. A
    // stale reason is ignored unless the status is "failed".
    SourceStatus s{st == status.constEnd() ? QStringLiteral("done") : *st, {}};
    if (st != status.constEnd() && *st == QLatin1String("failed")) s.reason = fail_reason.value(i);
    out.insert(title, s);
  }
  return out;
}

std::optional<int> row_index(const QVariant& user_role) {
  // The type is checked first because toInt() gives 0 for a missing value, which would pass for
  // the first entry.
  switch (user_role.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return user_role.toInt();
    default:
      return std::nullopt;
  }
}

// The reference points into `obj` or to a shared null, so `obj` must outlive it; never pass a
// temporary and keep the result.
const ojson& lib_member(const ojson& obj, const std::string& name) {
  static const ojson NONE;
  if (!obj.is_object()) return NONE;
  const auto it = obj.find(name);
  return it == obj.end() ? NONE : *it;
}

const ojson& lib_member(const ojson& obj, const QString& name) { return lib_member(obj, to_utf8(name)); }

QString status_mark(const QString& status) {
  if (status == QLatin1String("pending")) return QStringLiteral("⏳ ");
  if (status == QLatin1String("running")) return QStringLiteral("🔄 ");
  if (status == QLatin1String("done")) return QStringLiteral("✅ ");
  if (status == QLatin1String("failed")) return QStringLiteral("❌ ");
  return {};
}

}  // namespace vm
