#pragma once
// The rules of attached files, without widgets: which files are taken, the name a stored
// copy gets in the uploads folder, the size text, the text read from a document and the
// file message that carries it into a conversation.
#include <QDateTime>
#include <QString>
#include <functional>

namespace vm {

// Documents above this many bytes are refused; images have no limit.
inline constexpr qint64 MAX_DOCUMENT_BYTES = 52428800;
// A file message keeps this many characters of the document's text.
inline constexpr qsizetype FILE_MESSAGE_MAX_CHARS = 20000;

// The text after the last dot of the whole chosen path, lower-cased; empty without a dot.
QString decision_extension(const QString& path);
bool is_image_extension(const QString& ext);     // png, jpg, jpeg, bmp
bool is_document_extension(const QString& ext);  // pdf, docx, txt, xlsx, xls

// A byte count as short text: "1023 B", "1.5 KB", "50.0 MB" (one decimal, ties to even).
QString format_size(qint64 b);

// The name of the chosen file reduced to a safe base name: its last component (either
// separator), with control characters and \ / : * ? " < > | written as "_".
QString safe_upload_base_name(const QString& path);
// The stored copy's name: stem + "_" + stamp ("yyyyMMdd_HHmmss" of `now`) [+ "_" + n] +
// "." + extension, the first one `taken` refuses not, shortened in its stem so that it
// stays within 255 bytes.
QString stored_upload_name(const QString& picked_path, const QDateTime& now,
                           const std::function<bool(const QString&)>& taken);

// The whole text of a text document: UTF-8 with invalid byte sequences dropped and line
// ends made "\n"; empty (and logged) when the file cannot be read.
QString parse_txt(const QString& path);
// The text of a stored document by its extension (pdf, docx, txt, xlsx, xls; any other
// gives empty text). A document that cannot be read throws its reason: no failure text
// ever stands for the file's content.
QString document_text(const QString& path, const QString& ext);

// The content of a file message: the header with the type, the link to the stored copy
// (a percent-encoded file URL of its absolute path, the name escaped) and the size, two
// line breaks and the text, cut to FILE_MESSAGE_MAX_CHARS characters with a note.
QString file_message_content(const QString& file_path, const QString& filename, const QString& size_str,
                             const QString& file_type, const QString& text_content, const QString& link_colour);

}  // namespace vm
