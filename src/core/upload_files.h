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

// Deletes `path` and its long-image slices (base + "_slice_" + 0..11 + extension), each
// only when it is a regular file inside the uploads folder. The slices are looked for
// also when the image itself is gone. Returns the count removed; never fails.
int remove_upload_with_slices(const QString& path);

// --- What stored texts (message contents, image_path values) name of the uploads

// The paths of a text's image markers: what stands between "[IMAGE]" and "[/IMAGE]" on
// one line, unchanged.
QStringList image_marker_paths(const QString& text);
// The local files of a text's "file:" links: from "file:///" to the next double quote,
// read as a file URL (percent escapes decoded).
QStringList file_link_paths(const QString& text);
// Every path into an uploads folder that a text names: its image markers, its file
// links and the paths written bare (absolute with a drive letter or "/", or relative
// such as "data/uploads/a.png", with either separator). Paths come as written; a caller
// resolves them (is_inside_uploads) before it touches a file. A path may come twice.
QStringList upload_references(const QString& text);
// The name of the file a path names directly inside an uploads folder: the text after
// its last "uploads/" or "uploads\" (a "\" further on read as "/"); empty when the
// path names no uploads folder. Two spellings of one upload give one name.
QString upload_name_of(const QString& path);

// Throws away the images of a draft that will not be stored: each listed file inside the
// uploads folder and its long-image slices (base + "_slice_" + 0..11 + extension).
// Never fails; logs the count when anything went. Returns the count.
int _discard_files(const QStringList& paths);

}  // namespace vm
