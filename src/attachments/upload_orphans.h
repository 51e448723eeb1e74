#pragma once
// Old images of the uploads folder that nothing refers to any more: no customer's card
// image, no message (the rule of records/upload_uses), no slice of a referenced image,
// and no image still waiting to be sent or drafted. Reads the database on the calling
// thread's pooled connection without the write lock: run it in a pooled job, never on a
// thread with an uncommitted write.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace vm {

// Removes the images directly inside the uploads folder (png, jpg, jpeg, webp, bmp) that
// are not referenced, not among `keep` and last modified at least `days` days before
// `now` (default: the computer's clock). Returns the count; 0 without the folder or
// after a failure, which is logged.
int _cleanup_upload_orphans(int days = 7, const QStringList& keep = {},
                            std::optional<QDateTime> now = std::nullopt);

}  // namespace vm
