#pragma once
// Files the program keeps in its uploads folder (data/uploads of the working folder):
// pasted screenshots, attachments and the slices cut from long images. The program
// deletes files only there.
#include <QString>
#include <QStringList>

namespace vm {

// The absolute, canonical path of the uploads folder (the folder need not exist).
QString uploads_folder();

// True when `path` (absolute or relative to the working folder) names a regular file
// inside the uploads folder once `..` and links are resolved; names compare by case.
bool is_inside_uploads(const QString& path);

// Deletes `path` when it is a regular file inside the uploads folder; true when it went.
bool remove_upload_file(const QString& path);

// Throws away the images of a draft that will not be stored: each listed file inside the
// uploads folder and its long-image slices (base + "_slice_" + 0..11 + extension).
// Never fails; logs the count when anything went. Returns the count.
int _discard_files(const QStringList& paths);

}  // namespace vm
