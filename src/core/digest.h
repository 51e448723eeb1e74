#pragma once
// Digests and encodings of file contents that sit on hot paths (a screenshot's cache key
// and its Base64 for the vision request): the same results as QCryptographicHash and
// QByteArray::toBase64, several times faster on images of hundreds of kilobytes.
#include <QByteArray>
#include <string>

namespace vm {

// The SHA-1 of `data` as 40 lower-case hex digits.
QByteArray sha1_hex(const QByteArray& data);

// Standard Base64 with padding, appended to the text it goes into.
void append_base64(std::string& out, const QByteArray& data);

}  // namespace vm
