/*
 * Folds the results of several screenshots into the first one when they name the same contact.
 * Each later result is compared with the record merged so far; a match fills its gaps and adds its
 * chat, the others follow unchanged. If nothing matches or an exception occurs, the input is
 * returned as it was.
 */
#include "cards/multi_screenshot_merge.h"

#include <QStringList>
#include <stdexcept>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "records/company_names.h"

namespace vm {
namespace {

QString trimmed_field(const ojson& rec, const char* key) { return py_strip(field_text(rec, key)); }

bool same_contact(const ojson& merged, const ojson& other) {
  // One matching field is enough, and a field empty on either side is skipped. Differing full
  // names therefore do not prevent a match by company or name.
  for (const char* key : {"full_name", "company", "name"}) {
    const QString a = trimmed_field(merged, key);
    const QString b = trimmed_field(other, key);
    if (a.isEmpty() || b.isEmpty()) continue;
    if (a == b) return true;
    if (key[0] == 'n') continue;  // a contact name matches only as written
    // Two texts that are nothing but a legal ending or a city prefix both have the empty
    // key; an empty key names no company, so it never matches.
    const QString ka = normalize_company_for_key(a);
    if (!ka.isEmpty() && ka == normalize_company_for_key(b)) return true;
  }
  return false;
}

}  // namespace

Recognized merge_multi_screenshots(const Recognized& recognized) {
  try {
    if (recognized.size() <= 1) return recognized;
    const auto& [base_path, first] = recognized.front();
    if (!first.is_object()) return recognized;
    ojson merged = first;
    QStringList pieces{field_text(first, "chat")};
    Recognized passed;
    int absorbed = 0;
    for (size_t i = 1; i < recognized.size(); ++i) {
      const auto& pair = recognized[i];
      const ojson& res = pair.second;
      // The comparison uses `merged`, not `first`: a company filled in from the second screenshot
      // can make the third match, so the order of the input matters.
      if (!res.is_object() || !same_contact(merged, res)) {
        passed.push_back(pair);
        continue;
      }
      for (auto it = res.begin(); it != res.end(); ++it) {
        if (it.key() == "chat" || !json_truthy(it.value())) continue;
        const auto ours = merged.find(it.key());
        // The earliest truthy value wins; later screenshots only fill keys that are absent or
        // falsy.
        if (ours == merged.end() || !json_truthy(*ours)) merged[it.key()] = it.value();
      }
      const QString chat = field_text(res, "chat");
      if (!chat.isEmpty()) pieces << chat;
      ++absorbed;
    }
    if (absorbed == 0) return recognized;
    QStringList kept;
    for (const QString& p : pieces) {
      const QString t = py_strip(p);
      if (!t.isEmpty()) kept << t;
    }
    merged["chat"] = kept.join(QLatin1Char('\n')).toStdString();
    merged["is_multi_image"] = true;
    log_line(QStringLiteral("[多图合并] %1 张截图识别为同一客户，已合并为一条建档记录").arg(absorbed + 1));
    Recognized out;
    out.reserve(passed.size() + 1);
    // The merged record keeps the first screenshot's path; the paths of absorbed ones do not
    // appear in the result.
    out.emplace_back(base_path, std::move(merged));
    for (auto& p : passed) out.push_back(std::move(p));
    return out;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[多图合并失败，按原样处理] ") + error_text(e));
    return recognized;
  }
}

}  // namespace vm
