#pragma once
// Two small decisions of the card-building flow: the content key of a task (the same
// images and text are the same task across runs), and whether screenshots sent on a
// known customer's page are appended to that customer.
#include <QString>
#include <QStringList>
#include <utility>

#include "cards/recognition_record.h"

namespace vm {

// SHA-1 over the digests of the images (sorted by path, code point order; an unreadable
// file contributes the text after its last "/" or "\"), then the trimmed text; 40 hex digits.
// Reads the files once; cheap enough for the GUI thread when a task is queued.
QString build_task_key(const QStringList& images, const QString& text = QString());

// (append, reason): reason is one of "无客户", "无图", "本轮已追加过", "长图走建档",
// "本轮刚建档", "老客传图".
std::pair<bool, QString> should_route_to_append(long long customer_id, const Recognized& recognized,
                                                long long append_cid = 0, bool created_this_run = false);

}  // namespace vm
