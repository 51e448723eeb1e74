#pragma once
// The one rule by which every door that removes uploads decides: an upload stays while a
// stored row names it, a customer's card image or a message by any form the collector of
// upload references reads (markers, file links, paths written bare, either separator,
// relative or absolute). Uploads compare by their name inside the uploads folder.
//
// Each call reads every customer and every message that mentions an upload: run it in a
// pooled job after the rows that went are committed, never on the GUI thread and never on
// a thread with an uncommitted write (it reads on the thread's pooled connection).
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QThreadPool;

namespace vm {

// The names (as upload_name_of gives them) of the uploads the stored rows name. Throws
// when a read fails: nothing may be removed without them.
QSet<QString> upload_names_in_use();

// The paths of `paths`, in order and as given, whose upload no stored row names. Paths
// that name no uploads folder are left out. Throws as above.
QStringList unused_uploads(const QStringList& paths);

// Tells, as a job of `pool`, which of `paths` no stored row names, and hands a non-empty
// answer to `discard` on `context`'s thread (dropped once `context` has gone). A failed
// read logs `fail_tag` with the error and hands nothing. The job closes its thread's
// connection. Whoever owns `pool` waits for it before `context` goes.
void discard_unused_uploads_later(QThreadPool& pool, QObject* context, const QStringList& paths,
                                  const QString& fail_tag, std::function<void(const QStringList&)> discard);

struct UploadRemoval {
  int files = 0;       // listed files removed
  int slices = 0;      // their long-image slices removed
  QStringList failed;  // listed files that no row names and that could not be removed
};

// Removes each distinct file of `paths` inside the uploads folder, with its long-image
// slices, that no stored row names. Throws as above, before anything is removed.
UploadRemoval remove_unused_uploads(const QStringList& paths);

}  // namespace vm
