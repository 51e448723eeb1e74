/*
 * Reads image and cache files whole and defines what the JSON recognition records count as:
 * failed, useful or blank. The text helpers and both tests rest on `json_truthy`, so null, false,
 * zero and empty values are treated like a missing key. The factory functions build a fresh object
 * on each call, which callers can change freely.
 */
#include "cards/recognition_record.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vm {

std::optional<QByteArray> read_whole_file(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  if (path.startsWith(QLatin1Char(':'))) {  // a file built into the program
    QFile f(path);
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.readAll();
    // `readAll` returns what it got even after an error, so the error state has to be asked for
    // separately.
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
  }
  // Screenshots and cache files: one open, one size, reads into a buffer of that size.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<QByteArray> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
    // Only a regular file has a size to rely on; for anything else the buffer starts empty and the
    // content arrives through `more`.
    QByteArray bytes(S_ISREG(st.st_mode) ? qsizetype(st.st_size) : 0, Qt::Uninitialized);
    qsizetype done = 0;
    bool failed = false;
    char more[4096];  // past the size: the end, or what the file gained meanwhile
    while (true) {
      const bool in_place = done < bytes.size();
      // For a size of 10000, reads of 6000 and 4000 fill the buffer; the next goes to `more` and
      // returns 0, which ends the loop.
      const ssize_t n = in_place ? ::read(fd, bytes.data() + done, size_t(bytes.size() - done))
                                 : ::read(fd, more, sizeof more);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = n < 0;
        break;
      }
      // The append and `done` grow by the same amount, so they stay equal and later reads keep
      // using `more`.
      if (!in_place) bytes.append(more, n);
      done += n;
    }
    if (!failed) {
      // Also cuts off the uninitialised tail: if 10000 bytes were expected and 7000 came, 7000
      // remain.
      bytes.truncate(done);  // the file shrank meanwhile
      out = std::move(bytes);
    }
  }
  ::close(fd);
  return out;
}

QString card_value_text(const ojson& v) {
  if (!json_truthy(v)) return QString();
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  return QString::fromStdString(v.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

QString field_text(const ojson& rec, const char* key) {
  if (!rec.is_object()) return QString();
  const auto it = rec.find(key);
  return it == rec.end() ? QString() : card_value_text(*it);
}

bool is_failed_reading(const ojson& rec) {
  if (!rec.is_object() || rec.empty()) return true;
  const auto it = rec.find("error");
  return it != rec.end() && json_truthy(*it);
}

bool is_useful_record(const ojson& rec) {
  // An error outranks content: a record with a company and a non-empty `error` is not useful.
  if (!rec.is_object() || is_failed_reading(rec)) return false;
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
  // Without an error text the key is absent, and the record is then neither a failed reading nor a
  // useful one.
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
