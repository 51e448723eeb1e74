#pragma once
// The window's thumbnails of chat images (`_img_b64_cache`): absolute path to the
// Base64 JPEG that a tile shows. Insertion-ordered, at most 40 entries, the oldest out
// first; only non-empty thumbnails are kept, and a kept one stays after its file is gone.
//
// Making a thumbnail decodes the whole image, so the slow part can run ahead on the
// thread pool: `premake` makes the missing ones of a redraw side by side, `prefetch`
// starts one for a file the program has just stored. Their results wait beside the
// cache and enter it only when a tile asks for them, so entries still arrive (and are
// evicted) in the order the tiles are drawn.
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>

namespace vm {

class ThumbCache {
 public:
  static constexpr int LIMIT = 40;

  ThumbCache() = default;
  ~ThumbCache();  // waits for its prefetches
  ThumbCache(const ThumbCache&) = delete;
  ThumbCache& operator=(const ThumbCache&) = delete;

  // The thumbnail of a tile, GUI thread: the cached one; else, when the file may be
  // read, one made ahead or made now, stored. Empty when there is none.
  QString thumb(const QString& abs_path, bool readable);

  // Makes the thumbnails of these readable paths that are neither cached nor made
  // ahead, in parallel, and returns when all are done (a prefetch already running is
  // waited for, not repeated). Returns the paths it made; `drop_premade` of them after
  // the redraw drops those that no tile took.
  QStringList premake(const QStringList& abs_paths);
  void drop_premade(const QStringList& abs_paths);
  // Starts making the thumbnail of a file the program has just stored; returns at once.
  void prefetch(const QString& path);

  // The cache itself, oldest first.
  QStringList keys() const;
  QString cached(const QString& abs_path) const;
  int size() const;

 private:
  void store_locked(const QString& key, const QString& b64);
  void keep_premade_locked(const QString& key, const QString& b64, bool bounded);

  mutable std::mutex mu_;
  QHash<QString, QString> map_;
  QStringList order_;  // keys of map_, oldest first
  QHash<QString, QString> premade_;
  QStringList premade_order_;
  QHash<QString, QFuture<QString>> running_;
};

}  // namespace vm
