/*
 * Looks a row up by its key and draws it on a miss; the key is computed once per render, and the
 * drawing runs outside both try blocks, so only the cache's own exceptions are swallowed.
 */
#include "chat/msg_html_cache.h"

#include <exception>
#include <optional>

#include "chat/message_rows.h"
#include "core/text.h"

namespace vm {

size_t qHash(const MsgCacheKey& k, size_t seed) noexcept {
  return qHashMulti(seed, k.id, k.role, k.content_len, k.content_hash, k.thinking_hash, k.search_len);
}

MsgCacheKey msg_cache_key(const ChatMessage& m) {
  // 64-bit hashes of the texts, with a fixed seed so a key means the same all run long.
  return MsgCacheKey{m.id,
                     m.role,
                     cp_len(m.content),
                     static_cast<quint64>(::qHash(QStringView(m.content), size_t{0})),
                     static_cast<quint64>(::qHash(QStringView(m.thinking), size_t{0})),
                     cp_len(m.search_text)};
}

QString MsgHtmlCache::render(const ChatMessage& m, const std::function<QString()>& draw) {
  std::optional<MsgCacheKey> key;
  try {
    key = msg_cache_key(m);
    // An empty entry counts as a miss, as in holds(), so the two agree.
    if (const auto it = map_.constFind(*key); it != map_.constEnd() && !it->isEmpty()) return *it;
  } catch (const std::exception&) {
    // Without a key the row is still drawn, just not kept.
    key.reset();
  }
  const QString html = draw();
  if (key && !html.isEmpty()) {
    try {
      // Tested before the insert: the 81st row empties the map and becomes its only entry.
      if (map_.size() >= LIMIT) map_.clear();
      map_.insert(*key, html);
    } catch (const std::exception&) {
    }
  }
  return html;
}

bool MsgHtmlCache::holds(const ChatMessage& m) const {
  try {
    const auto it = map_.constFind(msg_cache_key(m));
    return it != map_.constEnd() && !it->isEmpty();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vm
