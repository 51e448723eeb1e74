/*
 * Turns the common-types table into a tag and a list of types, accepting odd kinds of value inside
 * it but falling back to the defaults as a whole when its structure is wrong.
 */
#include "ammo/ammo_common_types.h"

#include <stdexcept>

#include "core/config_tables.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {

// A value as text: strings themselves, numbers and the like in their JSON form.
QString value_text(const ojson& v) {
  if (v.is_string()) return from_utf8(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
  if (v.is_null()) return QStringLiteral("None");
  return from_utf8(v.dump());
}

}  // namespace

AmmoCommonTypes load_ammo_common_types() {
  ojson data;
  try {
    data = _read_cfg_json(AMMO_COMMON_TYPES_PATH);
  } catch (const std::exception&) {
    data = ojson();
  }
  // A missing, unreadable or empty table gives the defaults without a log line; content of another
  // kind, such as a number or a filled list, throws below and is logged.
  if (data.is_null() || (data.is_structured() && data.empty()) || (data.is_string() && data.get<std::string>().empty()))
    return {};
  try {
    if (!data.is_object()) throw std::runtime_error("'" + std::string(data.type_name()) + "' object has no attribute 'get'");
    AmmoCommonTypes out;
    auto tag = data.find("common_tag");
    out.tag = py_strip(tag != data.end() && json_truthy(*tag) ? value_text(*tag) : QStringLiteral("通用"));
    out.types.clear();
    auto types = data.find("common_types");
    if (types != data.end() && json_truthy(*types)) {
      // Throwing here also discards the tag read above, so a broken list leaves the default tag as
      // well.
      if (!types->is_array()) throw std::runtime_error("common_types is not a list");
      for (const ojson& t : *types) {
        const QString s = py_strip(value_text(t));
        if (!s.isEmpty()) out.types << s;
      }
    }
    return out;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[通用类目] 读取失败 ") + error_text(e));
    return {};
  }
}

}  // namespace vm
