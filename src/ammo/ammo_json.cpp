#include "ammo/ammo_json.h"

#include <stdexcept>
#include <vector>

namespace vm {

namespace {

struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("nested too deep") {}
};

void write(const ojson& v, std::string& out) {
  switch (v.type()) {
    case ojson::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        out += ojson(it.key()).dump(-1, ' ', false, ojson::error_handler_t::replace);
        out += ": ";
        write(it.value(), out);
      }
      out += '}';
      break;
    }
    case ojson::value_t::array: {
      out += '[';
      bool first = true;
      for (const ojson& e : v) {
        if (!first) out += ", ";
        first = false;
        write(e, out);
      }
      out += ']';
      break;
    }
    default:
      out += v.dump(-1, ' ', false, ojson::error_handler_t::replace);
  }
}

}  // namespace

const char* json_kind(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::object: return "dict";
    case ojson::value_t::array: return "list";
    case ojson::value_t::string: return "str";
    case ojson::value_t::boolean: return "bool";
    case ojson::value_t::number_float: return "float";
    case ojson::value_t::null: return "NoneType";
    default: return "int";
  }
}

std::string ammo_json_text(const ojson& v) {
  std::string out;
  write(v, out);
  return out;
}

std::optional<ojson> parse_ammo_json(const char* data, std::size_t size) {
  try {
    ojson::parser_callback_t bound = [](int depth, ojson::parse_event_t, ojson&) {
      if (depth > AMMO_JSON_MAX_DEPTH) throw TooDeep();
      return true;
    };
    return ojson::parse(data, data + size, bound);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {
using Members = std::vector<std::pair<const std::string, ojson>>;
Members& members(ojson& object) { return static_cast<Members&>(object.get_ref<ojson::object_t&>()); }
}  // namespace

void append_member(ojson& object, std::string name, ojson value) { members(object).emplace_back(std::move(name), std::move(value)); }

ojson& member_value(ojson& object, std::size_t position) { return members(object).at(position).second; }

}  // namespace vm
