/*
 * Serves tile thumbnails from a bounded cache while decoding can run ahead on pool threads. A
 * picture made ahead waits in a second store until `thumb` moves it into the cache, and a prefetch
 * still running is found through its future, so `thumb` and `premake` wait for it and don't decode
 * the file again. One mutex guards the maps and order lists; it is released while decoding or
 * waiting.
 */
#include "chat/thumb_cache.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "cards/image_thumb.h"
#include "chat/message_images.h"

namespace vm {

ThumbCache::~ThumbCache() {
  QList<QFuture<QString>> running;
  {
    // The futures are copied out and waited for without the lock: a prefetch job takes `mu_`
    // before it ends, so waiting with it held would deadlock.
    std::lock_guard lock(mu_);
    running = running_.values();
  }
  for (QFuture<QString>& f : running) f.waitForFinished();
}

void ThumbCache::store_locked(const QString& key, const QString& b64) {
  if (b64.isEmpty()) return;
  if (!map_.contains(key)) {
    // With 40 keys held, a new one first pushes out the oldest; storing a known key again replaces
    // its picture but not its place.
    if (order_.size() >= LIMIT) map_.remove(order_.takeFirst());
    order_ << key;
  }
  map_.insert(key, b64);
}

void ThumbCache::keep_premade_locked(const QString& key, const QString& b64, bool bounded) {
  if (b64.isEmpty() || map_.contains(key)) return;
  if (!premade_.contains(key)) {
    // Prefetched pictures that are never shown are not kept without bound.
    if (bounded && premade_order_.size() >= LIMIT) premade_.remove(premade_order_.takeFirst());
    premade_order_ << key;
  }
  premade_.insert(key, b64);
}

QString ThumbCache::thumb(const QString& abs_path, bool readable) {
  QFuture<QString> pending;
  {
    std::lock_guard lock(mu_);
    if (const auto it = map_.constFind(abs_path); it != map_.constEnd() && !it->isEmpty()) return *it;
    if (const auto it = premade_.constFind(abs_path); it != premade_.constEnd()) {
      const QString b64 = *it;
      premade_.remove(abs_path);
      premade_order_.removeOne(abs_path);
      store_locked(abs_path, b64);
      return b64;
    }
    if (!readable) return {};
    pending = running_.value(abs_path);
  }
  const QString b64 = pending.isValid() ? pending.result() : make_thumb_b64(abs_path);
  std::lock_guard lock(mu_);
  // A prefetch just waited for has put its own copy in `premade_`; it goes, or the picture would
  // be held twice.
  if (premade_.remove(abs_path) > 0) premade_order_.removeOne(abs_path);
  store_locked(abs_path, b64);
  return b64;
}

QStringList ThumbCache::premake(const QStringList& abs_paths) {
  QStringList started;
  QList<QFuture<QString>> futures;
  {
    std::lock_guard lock(mu_);
    for (const QString& p : abs_paths) {
      if (map_.contains(p) || premade_.contains(p) || started.contains(p)) continue;
      started << p;
      futures << (running_.contains(p) ? running_.value(p)
                                        : QtConcurrent::run(QThreadPool::globalInstance(), [p] { return make_thumb_b64(p); }));
    }
  }
  for (QFuture<QString>& f : futures) f.waitForFinished();
  std::lock_guard lock(mu_);
  // `futures` runs parallel to `started`. No bound applies, so a redraw with 50 missing pictures
  // keeps them all.
  for (int i = 0; i < started.size(); ++i) keep_premade_locked(started[i], futures[i].result(), false);
  return started;
}

void ThumbCache::prefetch(const QString& path) {
  const QString key = image_cache_key(path);
  if (!is_readable_chat_image(key)) return;
  std::lock_guard lock(mu_);
  if (map_.contains(key) || premade_.contains(key) || running_.contains(key)) return;
  // `mu_` is held across the insert, so even a quick job cannot remove its key before it is there
  // and leave a finished entry behind.
  running_.insert(key, QtConcurrent::run(QThreadPool::globalInstance(), [this, key] {
    const QString b64 = make_thumb_b64(key);
    std::lock_guard inner(mu_);
    keep_premade_locked(key, b64, true);
    running_.remove(key);
    return b64;
  }));
}

void ThumbCache::drop_premade(const QStringList& abs_paths) {
  std::lock_guard lock(mu_);
  for (const QString& p : abs_paths) {
    if (premade_.remove(p) > 0) premade_order_.removeOne(p);
  }
}

QStringList ThumbCache::keys() const {
  std::lock_guard lock(mu_);
  return order_;
}

QString ThumbCache::cached(const QString& abs_path) const {
  std::lock_guard lock(mu_);
  return map_.value(abs_path);
}

int ThumbCache::size() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(order_.size());
}

}  // namespace vm
