#include "cards/screenshot_recognition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "ai/vision_race.h"
#include "cards/answer_merge.h"
#include "cards/card_echo.h"
#include "cards/recognition_record.h"
#include "cards/screenshot_answer.h"
#include "cards/screenshot_prompts.h"
#include "core/digest.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "transcript/chat_normalize.h"

namespace vm {
namespace {

QString file_name_of(const QString& path) { return QFileInfo(path).fileName(); }

// Phones and chats live here: the folder is the user's alone.
bool ensure_cache_dir() {
  static const QByteArray dir = QFile::encodeName(OCR_CACHE_DIR);
  // Mostly there already: one call tells; the parents are made only when missing.
  if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST && !QDir().mkpath(OCR_CACHE_DIR)) return false;
  ::chmod(dir.constData(), 0700);
  return true;
}

QString cache_path_of(const QByteArray& image_bytes) {
  ensure_cache_dir();
  return OCR_CACHE_DIR + QLatin1Char('/') + QString::fromLatin1(sha1_hex(image_bytes)) + QStringLiteral(".json");
}

// The recognition of one image; `bytes` holds the file's bytes when the caller has read
// them already, else the file is read here.
ojson recognize_one(const QString& image_path, std::optional<QByteArray> bytes, bool is_new_customer,
                    const QString& mode) {
  std::pair<std::optional<ojson>, QString> extracted;
  try {
    const ojson content = bytes ? ocr_content_list(*bytes, mode) : _ocr_build_content_list(image_path, mode);
    bytes.reset();
    bool key_refused = false;
    const std::optional<ojson> answer = _ocr_engines(content, mode, &key_refused);
    if (!answer) return ocr_failure_record(key_refused ? KEY_REFUSED : ALL_API_FAILED);
    extracted = _ocr_extract_text(*answer, mode);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[OCR网络异常] ") + error_text(e));
    return ocr_failure_record(OCR_ERROR);
  }
  if (extracted.first) return std::move(*extracted.first);
  return _ocr_second_stage(extracted.second, is_new_customer);
}

ojson finish(const ojson& result, const QString& mode) {
  log_line(QStringLiteral("[识图] mode=%1 chat=%2 字").arg(mode).arg(cp_len(field_text(result, "chat"))));
  return result;
}

}  // namespace

QString _ocr_cache_path(const QString& image_path) {
  const auto bytes = read_whole_file(image_path);
  return bytes ? cache_path_of(*bytes) : QString();
}

std::optional<ojson> ocr_cache_read(const QString& cache_path) {
  if (cache_path.isEmpty()) return std::nullopt;
  const auto bytes = read_whole_file(cache_path);
  if (!bytes) return std::nullopt;
  try {
    ojson rec = ojson::parse(bytes->constBegin(), bytes->constEnd());
    if (rec.is_object() && is_useful_record(rec)) return rec;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool ocr_cache_store(const QString& cache_path, const ojson& record) {
  try {
    const std::string text = record.dump(-1, ' ', false, ojson::error_handler_t::replace);
    // A hidden file beside the target, named after it.
    const qsizetype slash = cache_path.lastIndexOf(QLatin1Char('/'));
    const QByteArray target = QFile::encodeName(cache_path);
    QByteArray tmpl = QFile::encodeName(cache_path.left(slash + 1) + QLatin1Char('.') + cache_path.mid(slash + 1) +
                                        QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());  // a new file of its own, mode 0600
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    // No fsync: after a power cut a broken file is only a cache miss.
    const bool written = done == text.size();
    ::close(fd);
    if (!written || ::rename(tmpl.constData(), target.constData()) != 0) {
      ::unlink(tmpl.constData());
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

ojson recognize_screenshot(const QString& image_path, bool is_new_customer, const QString& mode) {
  // The bytes are read once, for the cache key and for the request.
  std::optional<QByteArray> bytes = read_whole_file(image_path);
  const QString cache_path = bytes ? cache_path_of(*bytes) : QString();
  if (auto cached = ocr_cache_read(cache_path)) {
    log_line(QStringLiteral("[识图缓存] 命中，跳过识图：") + file_name_of(image_path));
    return std::move(*cached);
  }
  ojson result = recognize_one(image_path, std::move(bytes), is_new_customer, mode);
  // A reading that failed has no conversation to backfill: a chat read in its place
  // would stand for a screenshot of which whose it is was never read.
  if (mode == QLatin1String("fields") && result.is_object() && !is_failed_reading(result) &&
      py_strip(field_text(result, "chat")).isEmpty())
    _ocr_transcribe_backfill(image_path, is_new_customer, result);
  finish(result, mode);
  // A failure is never stored: the same picture is read again next time.
  if (!cache_path.isEmpty() && is_useful_record(result)) ocr_cache_store(cache_path, result);
  return result;
}

ojson recognize_screenshot(const QStringList& image_paths, bool is_new_customer, const QString& mode) {
  // A list has no cache file and no backfill of its own: each of its images had both.
  return finish(_recognize_screenshot_impl(image_paths, is_new_customer, mode), mode);
}

ojson _recognize_screenshot_impl(const QStringList& image_paths, bool is_new_customer, const QString& mode) {
  if (image_paths.size() == 1) return _recognize_screenshot_impl(image_paths.front(), is_new_customer, mode);
  return _ocr_merge_multi(image_paths, is_new_customer);
}

ojson _recognize_screenshot_impl(const QString& image_path, bool is_new_customer, const QString& mode) {
  return recognize_one(image_path, std::nullopt, is_new_customer, mode);
}

ojson _ocr_merge_multi(const QStringList& image_paths, bool is_new_customer) {
  ojson merged = empty_list_record();
  QString failure;  // the first image's failure, kept while no image was read
  bool read_any = false;
  for (const QString& path : image_paths) {
    const ojson res = recognize_screenshot(path, is_new_customer);
    if (is_failed_reading(res)) {
      if (failure.isEmpty()) failure = field_text(res, "error");
      continue;
    }
    read_any = true;
    _ocr_merge_fields(merged, res);
    _ocr_merge_entities(merged, res);
    const QString chat = field_text(res, "chat");
    if (!chat.isEmpty()) {
      const QString before = field_text(merged, "chat");
      merged["chat"] = (before.isEmpty() ? chat : before + QLatin1Char('\n') + chat).toStdString();
    }
    if (const QString reply = field_text(res, "sent_reply"); !reply.isEmpty()) merged["sent_reply"] = res["sent_reply"];
  }
  // A list none of whose images was read is a failed reading, not an empty one.
  if (!read_any && !image_paths.isEmpty()) merged["error"] = to_utf8(failure.isEmpty() ? ALL_API_FAILED : failure);
  return merged;
}

void _ocr_transcribe_backfill(const QString& image_path, bool is_new_customer, ojson& info) {
  try {
    if (_ocr_card_like(info)) {
      log_line(QStringLiteral("[转写补刀] 已抽出资料卡字段（电话/微信/标签），判定为资料卡，跳过补刀"));
      return;
    }
    log_line(QStringLiteral("[转写补刀] 字段模式 chat 为空，改用纯文本模式重抓：") + file_name_of(image_path));
    const ojson again = _recognize_screenshot_impl(image_path, is_new_customer, QStringLiteral("transcribe"));
    const QString text = py_strip(field_text(again, "chat"));
    if (text.isEmpty()) {
      log_line(QStringLiteral("[转写补刀] 仍然为空（这张图可能确实没有对话）"));
      return;
    }
    const QString normalized = normalize_chat_roles(text);
    const auto [kept, dropped] = _ocr_card_echo_filter(ojson(normalized.toStdString()), info);
    if (dropped > 0) log_line(QStringLiteral("[转写补刀] 丢弃资料卡回显 %1 行").arg(dropped));
    if (!py_strip(kept).isEmpty()) {
      info["chat"] = kept.toStdString();
      log_line(QStringLiteral("[转写补刀] 补回 %1 字").arg(cp_len(kept)));
    } else {
      log_line(QStringLiteral("[转写补刀] 清完全为资料卡回显，按无对话处理"));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[转写补刀失败] ") + error_text(e));
  }
}

}  // namespace vm
