#pragma once
// The small picture that stands for an image in the chat area, made in memory only.
#include <QString>

namespace vm {

// Base64 (standard alphabet, padded, one line) of a JPEG at quality 88 of the image,
// shrunk with its aspect ratio kept to fit `max_side` wide and 8 x `max_side` high (never
// enlarged); empty when the file is missing, a folder or unreadable. Safe on any thread.
QString make_thumb_b64(const QString& path, int max_side = 160);

}  // namespace vm
