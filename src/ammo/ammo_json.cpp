/*
 * Turns ordered JSON values into one-line text, reads such text back within a nesting bound, and
 * builds large ordered objects by position. Writing walks the value recursively and appends to a
 * single string. Reading turns a failure into an empty optional, so callers see no exception from
 * malformed text. The building helpers work on the vector beneath the ordered object and leave
 * unique names to the caller.
 */
#include "ammo/ammo_json.h"

#include <stdexcept>
#include <vector>

namespace vm {

namespace {

// Derives from std::exception through runtime_error, so the catch in `parse_ammo_json` treats
// excess depth like a syntax error.
struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("nested too deep") {}
};

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length: 0xE4 begins three bytes, while a stray
    // continuation byte such as 0x80 gives 0 and fails.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + std::size_t(len) > n) return false;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + std::size_t(k)]) & 0xC0) != 0x80) return false;
    i += std::size_t(len);
  }
  return true;
}

// A string as JSON writes it with non-ASCII kept: quotes, backslashes and control
// characters escaped. Broken UTF-8 goes through the library's writer, which replaces it.
void write_string(const std::string& s, std::string& out) {
  if (!valid_utf8(s)) {
    out += ojson(s).dump(-1, ' ', false, ojson::error_handler_t::replace);
    return;
  }
  static const char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // the start of the characters that need no escape, written at once
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

void write(const ojson& v, std::string& out) {
  switch (v.type()) {
    case ojson::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        write_string(it.key(), out);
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
    case ojson::value_t::string: write_string(v.get_ref<const std::string&>(), out); break;
    case ojson::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case ojson::value_t::null: out += "null"; break;
    case ojson::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case ojson::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    // Floats take the library's own number form.
    default: out += v.dump(-1, ' ', false, ojson::error_handler_t::replace);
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
    // Signed and unsigned integers share one name, though the library keeps them as separate
    // kinds.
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
      // Throwing ends the parse at once; returning false would merely drop the value and read on.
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
// The library's ordered object derives from this vector, which makes the cast to its base
// possible. `get_ref` throws if the value is not an object.
Members& members(ojson& object) { return static_cast<Members&>(object.get_ref<ojson::object_t&>()); }
}  // namespace

// A name already present would be stored twice, and a look-up would then find only the first.
void append_member(ojson& object, std::string name, ojson value) { members(object).emplace_back(std::move(name), std::move(value)); }

ojson object_with_room(std::size_t n) {
  ojson object = ojson::object();
  members(object).reserve(n);
  return object;
}

// Positions follow the order of appending; one past the end throws std::out_of_range. The
// reference lasts only until the object outgrows its room.
ojson& member_value(ojson& object, std::size_t position) { return members(object).at(position).second; }

}  // namespace vm
