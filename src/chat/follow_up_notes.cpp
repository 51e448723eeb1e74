#include "chat/follow_up_notes.h"

#include <exception>

#include "chat/message_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {
const QString TAGS[] = {QStringLiteral("#跟进"), QStringLiteral("#电话"), QStringLiteral("#拜访")};
}

bool is_offline_note(const QString& trimmed_text) {
  for (const QString& tag : TAGS)
    if (trimmed_text.startsWith(tag)) return true;
  return false;
}

QString offline_note_text(const QString& text) {
  QString note = text;
  for (const QString& tag : TAGS) note.remove(tag);
  return py_strip(note);
}

bool store_offline_note(qint64 cid, const QString& note_text) {
  try {
    store_message_now(cid, QStringLiteral("system"), QStringLiteral("【线下跟进记录】") + note_text);
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[线下跟进记录保存失败] ") + error_text(e));
    return false;
  }
}

}  // namespace vm
