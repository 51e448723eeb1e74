/*
 * Turns a configured model name into the one to send; the first matching test wins, so a "glm"
 * name is never looked up in the alias table and an alias goes before the general "deepseek" rule.
 */
#include "ai/vision_model.h"

#include "ai/ai_gateway.h"
#include "core/text.h"

namespace vm {

QString pick_vision_model(const QString& configured) {
  try {
    const QString name = py_strip(configured);
    if (name.contains(QLatin1String("glm"), Qt::CaseInsensitive)) return name;
    if (const auto it = DS_VISION_ALIASES.find(name); it != DS_VISION_ALIASES.end()) return it->second;
    if (name.startsWith(QLatin1String("deepseek")) && name != QLatin1String("deepseek-flash") &&
        name != QLatin1String("deepseek-v4-pro"))
      return QStringLiteral("deepseek-flash");
    return name.isEmpty() ? QStringLiteral("deepseek-flash") : name;
  } catch (const std::exception&) {
    return QStringLiteral("deepseek-flash");
  }
}

}  // namespace vm
