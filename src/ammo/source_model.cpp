#include "ammo/source_model.h"

namespace vm {

StatusByTitle source_status_by_title(const QList<SourceEntry>& paths, const SourceStatusMap& status,
                                     const SourceStatusMap& fail_reason) {
  StatusByTitle out;
  for (int i = 0; i < paths.size(); ++i) {
    const QString& title = paths[i].title;
    if (title.isEmpty()) continue;
    const auto st = status.constFind(i);
    SourceStatus s{st == status.constEnd() ? QStringLiteral("done") : *st, {}};
    if (st != status.constEnd() && *st == QLatin1String("failed")) s.reason = fail_reason.value(i);
    out.insert(title, s);
  }
  return out;
}

std::optional<int> row_index(const QVariant& user_role) {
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

QString status_mark(const QString& status) {
  if (status == QLatin1String("pending")) return QStringLiteral("⏳ ");
  if (status == QLatin1String("running")) return QStringLiteral("🔄 ");
  if (status == QLatin1String("done")) return QStringLiteral("✅ ");
  if (status == QLatin1String("failed")) return QStringLiteral("❌ ");
  return {};
}

}  // namespace vm
