#pragma once
// The window's finished message rows (`_msg_html_cache`), so that a redraw of an
// unchanged message builds nothing. Keyed by what changes a row's look; emptied whole
// when it reaches 80 entries.
#include <QHash>
#include <QString>
#include <functional>

namespace vm {

struct ChatMessage;

struct MsgCacheKey {
  qint64 id = 0;
  QString role;
  qsizetype content_len = 0;  // code points
  quint64 content_hash = 0;
  quint64 thinking_hash = 0;
  qsizetype search_len = 0;  // code points
  bool operator==(const MsgCacheKey&) const = default;
};
size_t qHash(const MsgCacheKey& key, size_t seed = 0) noexcept;

// The message's key; the search source, time stamp and thinking time are not in it.
MsgCacheKey msg_cache_key(const ChatMessage& m);

class MsgHtmlCache {
 public:
  static constexpr int LIMIT = 80;

  // The cached row of `m`, or the row `draw` makes (kept when not empty). Trouble with
  // the cache only bypasses it; what `draw` throws reaches the caller.
  QString render(const ChatMessage& m, const std::function<QString()>& draw);
  // Whether a redraw of `m` would take its row from here.
  bool holds(const ChatMessage& m) const;
  int size() const { return static_cast<int>(map_.size()); }

 private:
  QHash<MsgCacheKey, QString> map_;
};

}  // namespace vm
