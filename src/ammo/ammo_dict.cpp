#include "ammo/ammo_dict.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ammo/ammo_json.h"

namespace vm {

namespace {

std::string col(const DbRowView& r, int i) {
  if (r.is_text(i)) {
    const QByteArrayView b = r.utf8(i);
    return std::string(b.data(), std::size_t(b.size()));
  }
  return r.text(i).toStdString();
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A list of whole numbers as the writer stores customer ids ("[12, 40]"), read without the
// parser, with the parser's number kinds; none for any other text, which the parser reads.
std::optional<ojson> whole_number_list(QByteArrayView b) {
  const qsizetype n = b.size();
  if (n < 2 || b[0] != '[' || b[n - 1] != ']') return std::nullopt;
  ojson out = ojson::array();
  qsizetype i = 1;
  auto skip = [&] {
    while (i < n - 1 && json_space(b[i])) ++i;
  };
  skip();
  if (i == n - 1) return out;
  while (true) {
    const bool negative = b[i] == '-';
    if (negative) ++i;
    const qsizetype start = i;
    std::uint64_t v = 0;
    while (i < n - 1 && b[i] >= '0' && b[i] <= '9' && i - start < 18) v = v * 10 + std::uint64_t(b[i++] - '0');
    const qsizetype digits = i - start;
    if (digits == 0 || (digits > 1 && b[start] == '0') || (negative && v == 0)) return std::nullopt;
    if (negative)
      out.push_back(-std::int64_t(v));
    else
      out.push_back(v);
    skip();
    if (i == n - 1) return out;
    if (b[i] != ',') return std::nullopt;
    ++i;
    skip();
  }
}

// A stored JSON list; anything else (empty, null, broken, another shape) is the empty list.
ojson json_list(const DbRowView& r, int i) {
  if (!r.is_text(i)) return ojson::array();
  const QByteArrayView b = r.utf8(i);
  if (b.isEmpty() || b == "[]") return ojson::array();
  if (auto ids = whole_number_list(b)) return std::move(*ids);
  auto v = parse_ammo_json(b.data(), std::size_t(b.size()));
  return v && v->is_array() ? std::move(*v) : ojson::array();
}

bool nonzero(const DbRowView& r, int i) {
  const QVariant v = r.value(i);
  if (v.isNull()) return false;
  if (v.typeId() == QMetaType::QString) return !v.toString().isEmpty();
  return v.toDouble() != 0.0;
}

// Members are gathered in plain pairs and moved into their object once all are known: an
// ordered object's members have const names, so growing one copies every member whole.
using Members = std::vector<std::pair<std::string, ojson>>;

ojson object_of(Members&& members) {
  ojson out = object_with_room(members.size());
  for (auto& [name, value] : members) append_member(out, std::move(name), std::move(value));
  return out;
}

struct Entry {
  std::string name;
  Members sources;
  Members blocks;
  ojson directory;  // null until a source has one
  std::unordered_map<std::string, std::size_t> source_at;  // source id -> position in `sources`
};

}  // namespace

ojson to_dict(DbConnection& conn) {
  std::vector<Entry> entries;
  std::unordered_map<qint64, std::size_t> entry_of;
  conn.cursor().execute_each(QStringLiteral("SELECT id, name FROM vm_exhibition ORDER BY id"), {}, [&](const DbRowView& r) {
    entry_of.emplace(r.integer(0).value_or(0), entries.size());
    entries.emplace_back();
    entries.back().name = col(r, 1);
  });

  // The entry of a row's exhibition_id (column 0); rows of no stored exhibition are skipped.
  auto entry_for = [&](const DbRowView& r) -> Entry* {
    const auto ex = r.integer(0);
    const auto at = ex ? entry_of.find(*ex) : entry_of.end();
    return at == entry_of.end() ? nullptr : &entries[at->second];
  };
  conn.cursor().execute_each(
      QStringLiteral("SELECT exhibition_id, id, title, path, industry, uploaded_at, buckets_json, mode "
                     "FROM vm_source ORDER BY rowid"),
      {}, [&](const DbRowView& r) {
        Entry* at = entry_for(r);
        if (!at) return;
        Entry& e = *at;
        std::string id = col(r, 1);
        ojson s = object_with_room(8);
        append_member(s, "id", id);
        append_member(s, "title", col(r, 2));
        append_member(s, "path", col(r, 3));
        append_member(s, "uploaded_at", col(r, 5));
        append_member(s, "blocks", ojson::array());
        append_member(s, "exhibition", e.name);
        append_member(s, "industry", col(r, 4));
        append_member(s, "mode", col(r, 7));
        const std::string buckets = col(r, 6);
        if (!buckets.empty()) {
          if (auto d = parse_ammo_json(buckets)) {
            if (e.directory.is_null()) e.directory = ojson::object();
            append_member(e.directory, id, std::move(*d));
          }
        }
        e.source_at.emplace(id, e.sources.size());
        e.sources.emplace_back(std::move(id), std::move(s));
      });

  conn.cursor().execute_each(
      QStringLiteral("SELECT exhibition_id, id, source_id, industry, dimension, content, product_line, quote, need_check, "
                     "used_by_json, reactions_json, directory_ref, created_at FROM vm_block ORDER BY rowid"),
      {}, [&](const DbRowView& r) {
        Entry* at = entry_for(r);
        if (!at) return;
        Entry& e = *at;
        std::string id = col(r, 1);
        std::string source_id = col(r, 2);
        ojson b = object_with_room(13);
        append_member(b, "id", id);
        append_member(b, "source_id", source_id);
        append_member(b, "content", col(r, 5));
        append_member(b, "dimension", col(r, 4));
        append_member(b, "exhibition", e.name);
        append_member(b, "industry", col(r, 3));
        append_member(b, "product_line", col(r, 6));
        append_member(b, "quote", col(r, 7));
        append_member(b, "need_check", nonzero(r, 8));
        append_member(b, "used_by", json_list(r, 9));
        append_member(b, "reactions", json_list(r, 10));
        append_member(b, "created_at", col(r, 12));
        std::string ref = col(r, 11);
        if (!ref.empty()) append_member(b, "directory_ref", std::move(ref));
        const auto src = e.source_at.find(source_id);
        if (src != e.source_at.end()) e.sources[src->second].second["blocks"].push_back(id);
        e.blocks.emplace_back(std::move(id), std::move(b));
      });

  ojson exhibitions = object_with_room(entries.size());
  for (Entry& e : entries) {
    ojson entry = object_with_room(3);
    append_member(entry, "sources", object_of(std::move(e.sources)));
    append_member(entry, "blocks", object_of(std::move(e.blocks)));
    if (!e.directory.is_null()) append_member(entry, "directory_index", std::move(e.directory));
    append_member(exhibitions, std::move(e.name), std::move(entry));
  }
  ojson lib = ojson::object();
  append_member(lib, "exhibitions", std::move(exhibitions));
  return lib;
}

}  // namespace vm
