/*
 * Works out which upload files the database no longer names, and removes them or hands them on.
 * The names in use are collected from customer images, message texts and pictures kept for pages,
 * and the given paths are filtered against that set. One entry point does this in a pool job and
 * passes the answer to a callback, the other deletes the files itself. Both rest on the same
 * filter, so they decide alike.
 */
#include "records/upload_uses.h"

#include <QDir>
#include <QMetaObject>
#include <QThreadPool>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/upload_files.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/page_draft_store.h"

namespace vm {

namespace {

// The path as the program resolves it: "\" read as "/", relative to the working folder.
QString local_path(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QDir::cleanPath(QDir::current().absoluteFilePath(p));
}

}  // namespace

QSet<QString> upload_names_in_use() {
  QSet<QString> used;
  const auto add = [&used](const QString& path) {
    if (const QString name = upload_name_of(path); !name.isEmpty()) used.insert(name);
  };
  ReadLease lease;
  DbCursor cur = lease.cursor();
  cur.execute_each(QStringLiteral("SELECT image_path FROM customers WHERE instr(image_path, 'uploads') > 0"), {},
                   [&add](const DbRowView& r) { add(r.text(0)); });
  cur.execute_each(QStringLiteral("SELECT content FROM messages WHERE instr(content, 'uploads') > 0"), {},
                   [&add](const DbRowView& r) {
                     for (const QString& p : upload_references(r.text(0))) add(p);
                   });
  // Pictures kept for a page until it shows them.
  for (const QString& p : kept_pictures(cur)) add(p);
  return used;
}

QStringList unused_uploads(const QStringList& paths) {
  // Answers before the table reads, which an empty list does not need.
  if (paths.isEmpty()) return {};
  const QSet<QString> used = upload_names_in_use();
  QStringList out;
  for (const QString& path : paths) {
    const QString name = upload_name_of(path);
    if (!name.isEmpty() && !used.contains(name)) out << path;
  }
  return out;
}

void discard_unused_uploads_later(QThreadPool& pool, QObject* context, const QStringList& paths,
                                  const QString& fail_tag, std::function<void(const QStringList&)> discard) {
  if (paths.isEmpty()) return;
  pool.start([context, paths, fail_tag, discard = std::move(discard)] {
    QStringList unused;
    try {
      unused = unused_uploads(paths);
    } catch (const std::exception& e) {
      // The list is still empty after a failed read, so the discard step below is skipped.
      log_line(fail_tag + error_text(e));
    }
    _db_pool_close_thread();  // a pool thread keeps no connection between jobs
    if (!unused.isEmpty())
      QMetaObject::invokeMethod(context, [discard, unused] { discard(unused); }, Qt::QueuedConnection);
  });
}

UploadRemoval remove_unused_uploads(const QStringList& paths) {
  UploadRemoval out;
  QSet<QString> done;
  for (const QString& path : unused_uploads(paths)) {
    const QString local = local_path(path);
    // Different spellings of one file, such as with "\" and with "/", resolve to the same local
    // path and are handled and counted once.
    if (done.contains(local)) continue;
    done.insert(local);
    // The same test before and after the removal tells the outcome: true then false is a removed
    // file, true twice is a failure.
    const bool there = is_inside_uploads(local);
    const int removed = remove_upload_with_slices(local);
    const bool stayed = there && is_inside_uploads(local);
    if (stayed) out.failed << path;
    const int file = there && !stayed ? 1 : 0;
    out.files += file;
    // The removal count covers the file and its slices: 4 with the file gone means 1 file and 3
    // slices. If the file was missing beforehand, all of the count goes to slices.
    out.slices += removed - file;
  }
  return out;
}

}  // namespace vm
