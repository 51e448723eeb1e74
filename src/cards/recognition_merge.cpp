/*
 * Folds several recognition records into one, with separate rules for slices of one image and for
 * separate screenshots. Most fields go through `take_keys`, where the first truthy value wins and
 * later ones are ignored, so the order of the input decides the result. The slice merge returns
 * its transcripts unjoined because `_rec_dedup_chat_lines` needs the slice borders to find lines
 * read twice.
 */
#include "cards/recognition_merge.h"

#include <algorithm>

#include "core/text.h"
#include "records/chat_history_dedupe.h"
#include "transcript/chat_clean.h"

namespace vm {
namespace {

// A transcript as text: a string as it stands, a list or a map through safe_text.
QString chat_of(const ojson& v) {
  if (v.is_string()) return from_utf8(v.get_ref<const std::string&>());
  return safe_text(v);
}

bool usable(const ojson& rec) { return rec.is_object() && !rec.empty(); }

void take_keys(ojson& merged, const ojson& info, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (has_present(info, key) && !has_present(merged, key)) merged[key] = info[key];
  }
}

}  // namespace

bool has_present(const ojson& rec, const char* key) {
  if (!rec.is_object()) return false;
  const auto it = rec.find(key);
  return it != rec.end() && json_truthy(*it);
}

void _rec_take_field(ojson& base_info, const ojson& info) {
  for (const char* key : CARD_KEYS) take_keys(base_info, info, {key});
}

void _rec_take_entities(ojson& base_info, const ojson& info) {
  // Presence is tested first because `[]` with a missing key is not allowed on a const JSON
  // object.
  if (!has_present(info, "entities") || !info["entities"].is_array()) return;
  for (const ojson& entry : info["entities"]) {
    if (!json_truthy(entry)) continue;
    // The list is created only once there is an entry to add, so slices without entities leave the
    // key absent.
    if (!base_info.contains("entities") || !base_info["entities"].is_array()) base_info["entities"] = ojson::array();
    ojson& list = base_info["entities"];
    bool seen = false;
    // Whole values are compared: entries that differ in a single field both stay, while an exact
    // repeat is dropped, even within one record.
    for (const ojson& have : list) seen = seen || have == entry;
    if (!seen) list.push_back(entry);
  }
}

void _rec_take_sent_reply(ojson& base_info, const ojson& info) { take_keys(base_info, info, {"sent_reply"}); }

void _rec_take_identity(ojson& merged_info, const ojson& info) {
  take_keys(merged_info, info, {"name", "company", "full_name", "phone"});
}

void _rec_take_contact(ojson& merged_info, const ojson& info) { take_keys(merged_info, info, {"wechat", "tags"}); }

std::pair<ojson, QStringList> _rec_merge_slice_fields(const std::vector<ojson>& results) {
  ojson base_info = ojson::object();
  QStringList all_chats;
  for (const ojson& info : results) {
    if (!usable(info)) continue;
    _rec_take_field(base_info, info);
    _rec_take_entities(base_info, info);
    if (has_present(info, "chat")) all_chats << chat_of(info["chat"]);
    _rec_take_sent_reply(base_info, info);
  }
  return {std::move(base_info), all_chats};
}

ojson _rec_merge_multi(const std::vector<ojson>& infos) {
  ojson merged = ojson::object();
  // The blank texts fix the set and order of the keys. They are not truthy, so the takes below can
  // still fill them.
  for (const char* key : {"name", "company", "full_name", "phone", "chat", "sent_reply", "wechat", "tags"})
    merged[key] = "";
  QString chat;
  for (const ojson& info : infos) {
    if (!usable(info)) continue;
    _rec_take_identity(merged, info);
    _rec_take_contact(merged, info);
    if (has_present(info, "chat")) {
      if (!chat.isEmpty()) chat += QLatin1Char('\n');
      chat += chat_of(info["chat"]);
    }
    // Here the last value wins, unlike in the slice merge: replies "A" then "B" give "B" here and
    // "A" there.
    if (has_present(info, "sent_reply")) merged["sent_reply"] = info["sent_reply"];
  }
  merged["chat"] = to_utf8(chat);
  return merged;
}

QString _rec_dedup_chat_lines(const QStringList& all_chats) {
  constexpr qsizetype SEAM = 10;    // at most this many lines of a slice's end are read again
  constexpr qsizetype MIN_KEY = 5;  // a seam of short lines alone ("好的") is never dropped
  QStringList kept;
  QStringList prev_keys;  // the keys of the previous slice's kept lines
  for (const QString& chat : all_chats) {
    QStringList lines, keys;
    for (const QString& raw : chat.split(QLatin1Char('\n'))) {
      const QString line = py_strip(raw);
      if (line.isEmpty()) continue;
      const QString key = _chat_line_clean_form(line);
      // Skipping both together keeps `lines` and `keys` the same length, which lets a seam counted
      // in keys cut the lines.
      if (key.isEmpty()) continue;
      lines << line;
      keys << key;
    }
    // The longest run that ends the previous slice and opens this one was read twice.
    qsizetype seam = 0;
    // Tried from the longest run down. If the previous slice ends A, B, C and this one opens B, C,
    // D, then k=3 fails, k=2 matches B, C, and only D is added.
    for (qsizetype k = std::min({SEAM, prev_keys.size(), keys.size()}); k > 0; --k) {
      if (prev_keys.mid(prev_keys.size() - k) != keys.mid(0, k)) continue;
      const auto run = keys.mid(0, k);
      // If the longest match holds only short lines, the seam stays 0 and the search still ends,
      // so all lines are kept.
      if (std::any_of(run.begin(), run.end(), [](const QString& key) { return cp_len(key) >= MIN_KEY; })) seam = k;
      break;
    }
    kept += lines.mid(seam);
    // All keys of the slice are stored, dropped seam lines included, so the next slice is compared
    // with its true end. A slice without usable lines is passed over and the earlier keys stay.
    if (!keys.isEmpty()) prev_keys = keys;
  }
  return kept.join(QLatin1Char('\n'));
}

}  // namespace vm
