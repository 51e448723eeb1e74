/*
 * Looks up settings in the run's snapshot; strings come back unquoted, other JSON values as their
 * dumped text.
 */
#include "radar/radar_context.h"

#include "core/text.h"

namespace vm {

QString RadarRunContext::setting(const std::string& key, const QString& fallback) const {
  const auto it = settings.find(key);
  if (it == settings.end() || !json_truthy(*it)) return fallback;
  return it->is_string() ? from_utf8(it->get<std::string>()) : from_utf8(it->dump());
}

}  // namespace vm
