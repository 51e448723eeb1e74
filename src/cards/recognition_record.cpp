#include "cards/recognition_record.h"

#include <QFile>
#include <QFileInfo>

namespace vm {

std::optional<QByteArray> read_whole_file(const QString& path) {
  if (path.isEmpty() || QFileInfo(path).isDir()) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

QString record_value_text(const ojson& v) {
  if (!json_truthy(v)) return QString();
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

QString field_text(const ojson& rec, const char* key) {
  if (!rec.is_object()) return QString();
  const auto it = rec.find(key);
  return it == rec.end() ? QString() : record_value_text(*it);
}

bool is_useful_record(const ojson& rec) {
  if (!rec.is_object()) return false;
  for (const char* key : {"company", "name", "chat"}) {
    const auto it = rec.find(key);
    if (it != rec.end() && json_truthy(*it)) return true;
  }
  return false;
}

ojson ocr_failure_record(const QString& error) {
  ojson rec = ojson::object();
  rec["name"] = "";
  rec["company"] = "";
  rec["chat"] = "";
  if (!error.isEmpty()) rec["error"] = error.toStdString();
  return rec;
}

ojson empty_second_stage_result() {
  ojson rec = ojson::object();
  for (const char* key : {"name", "company", "full_name", "phone", "chat", "sent_reply"}) rec[key] = "";
  return rec;
}

ojson empty_list_record() {
  ojson rec = ojson::object();
  for (const char* key : {"name", "company", "full_name", "phone", "chat", "sent_reply", "wechat", "tags", "brand"})
    rec[key] = "";
  rec["entities"] = ojson::array();
  return rec;
}

}  // namespace vm
