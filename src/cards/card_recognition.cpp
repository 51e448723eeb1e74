/*
 * Turns the screenshots of one task into (path, record) pairs or into a reported failure. The
 * entry method picks the route by count: several images are read whole in a pool and merged into
 * one record, a single one passes the gate and may be read slice by slice. A reading that fails
 * travels as data (a null, an empty object or a record with an error) until the entry method
 * decides whether it ends the run. Pool tasks share nothing but the stop flag and each write their
 * own result slot; the gate's reason is kept in a member for the final failure text.
 */
#include "cards/card_recognition.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>

#include "ai/ai_http.h"
#include "cards/long_image.h"
#include "cards/multi_screenshot_merge.h"
#include "cards/recognition_merge.h"
#include "cards/screenshot_quality.h"
#include "cards/screenshot_recognition.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "transcript/chat_normalize.h"

namespace vm {
namespace {

// Upper bounds, as a pool starts no more threads than it has tasks. The two pools do not nest:
// slices are read only on the single-image route, so this stage runs at most 5 readings at once,
// not 15.
constexpr int SLICE_THREADS = 5;
constexpr int IMAGE_THREADS = 3;

// The slice files of one image, removed when the processing leaves by any way.
class SliceFiles {
 public:
  SliceFiles(const QString& image, const QStringList& slices) : image_(image), slices_(slices) {}
  ~SliceFiles() {
    // Fewer than two entries means the picture was not cut, so there is no slice file to remove.
    if (slices_.size() < 2) return;
    for (const QString& s : slices_) {
      // The comparison keeps the user's own picture should the list name it among the slices.
      if (s != image_) QFile::remove(s);  // a file that cannot go is left silently
    }
  }
  // A copy would be a second owner and would delete the slices while the first still needs them.
  SliceFiles(const SliceFiles&) = delete;
  SliceFiles& operator=(const SliceFiles&) = delete;

 private:
  QString image_;
  QStringList slices_;
};

// Used for log lines only: an empty field shows as a visible word instead of a gap between the
// brackets.
QString or_blank(const ojson& rec, const char* key) {
  const QString v = field_text(rec, key);
  return v.isEmpty() ? QStringLiteral("空") : v;
}

// Why a failed reading gave nothing, as the salesperson reads it.
QString failure_reason(const ojson& rec, const QString& gate_reason) {
  // A record without an error never reached an engine's verdict: it is the empty object of a
  // refused picture, or there is no record. The gate's reason is told then, and only without one
  // the text about an unreadable file.
  const QString error = field_text(rec, "error");
  if (error.isEmpty())
    return gate_reason.isEmpty() ? QStringLiteral("文件不是可读的图片（为空或已损坏），请重传截图") : gate_reason;
  if (error == FIELDS_FAILED) return QStringLiteral("识别出的文字没能整理成客户信息，请稍后重新发送");
  if (error == OCR_FAILED_NEED_MANUAL) return QStringLiteral("识图服务返回了空结果，请稍后重新发送");
  if (error == OCR_ERROR) return QStringLiteral("读取截图时出错，请稍后重新发送");
  return QStringLiteral("识图服务没有给出完整结果，请稍后重新发送");
}

// For example {2, 4} becomes "2、4".
QString numbers(const QList<int>& list) {
  QStringList out;
  for (const int n : list) out << QString::number(n);
  return out.join(QStringLiteral("、"));
}

}  // namespace

// Threads draw the next index from one shared counter, so a slow task holds up only its own
// thread: with 5 threads and 7 tasks, the first two threads to finish take indexes 5 and 6. No
// lock is needed, because each slot is written by one thread and read after the joins.
std::vector<ojson> run_in_pool(int threads, int count, const std::function<ojson(int)>& fn) {
  // Sized before the threads start, so the vector never reallocates under them. A negative count
  // gives an empty result.
  std::vector<ojson> results(size_t(std::max(count, 0)));
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  // Fetched here on the caller's thread; asked for inside the lambda it would be the pool thread's
  // own.
  const CancelToken* cancel = thread_cancel_token();  // the pool works for the caller
  auto work = [&] {
    const CancelScope scope(cancel);
    // The increment hands out each index once. Every thread ends by drawing one number at or past
    // `count`, so the counter finishes above it.
    for (int i = next++; i < count; i = next++) {
      // An exception that left a thread's function would end the whole process through
      // std::terminate.
      try {
        results[size_t(i)] = fn(i);
      } catch (...) {
        results[size_t(i)] = nullptr;  // a task's own failure costs only its result
      }
    }
  };
  try {
    for (int k = 0; k < std::min(threads, count); ++k) pool.emplace_back(work);
  } catch (...) {
    next = count;  // what was not started is not started now
    // Destroying a joinable std::thread also terminates the process, and the threads use this
    // frame's locals by reference, so the started ones must end before the rethrow unwinds it.
    for (std::thread& t : pool) t.join();
    throw;
  }
  for (std::thread& t : pool) t.join();
  return results;
}

CardRecognition::CardRecognition(QStringList pending_images, RecognitionHooks hooks)
    : pending_images_(std::move(pending_images)), hooks_(std::move(hooks)) {}

std::optional<Recognized> CardRecognition::_recognize_all_images() {
  // Tested before the keys: a task without images needs no engine and yields an empty list even
  // when no key is set.
  if (pending_images_.isEmpty()) return Recognized{};
  // Either key is enough to go on.
  if (CONFIG.get_string("deepseek_api_key").isEmpty() && CONFIG.get_string("zhipu_api_key").isEmpty()) {
    log_line(QStringLiteral("[识图跳过] 未配置任何 API Key，截图未上传"));
    fail(NO_KEY_TEXT);
    return std::nullopt;
  }
  progress(QStringLiteral("正在识别截图..."));
  Recognized recognized;
  if (pending_images_.size() > 1) {
    recognized = _rec_many_images();
  } else {
    std::optional<Recognized> single = _rec_single_images();
    // The stop has been reported by `_rec_single_images`; reporting it here too would call the
    // failed hook twice.
    if (!single) return std::nullopt;
    recognized = std::move(*single);
  }
  // What a stopped reading gave is not a card: nothing of it is stored.
  if (stopped()) {
    fail(QStringLiteral("已停止"));
    return std::nullopt;
  }
  // Holds with or without a customer, unlike the check below, since every later run would fail the
  // same way until the key is changed.
  if (!recognized.empty() && field_text(recognized.front().second, "error") == KEY_REFUSED) {
    fail(KEY_REFUSED_TEXT);
    return std::nullopt;
  }
  // On a customer's page nothing read is nothing to file: the screenshot may show anybody.
  const bool nothing_read = recognized.empty() || std::all_of(recognized.begin(), recognized.end(), [](const auto& r) {
                              return is_failed_reading(r.second);
                            });
  // With customer id 0 failed readings go on to the caller as part of the list. On a customer's
  // page one readable record is enough to continue.
  if (cid() != 0 && nothing_read) {
    const QString why = failure_reason(recognized.empty() ? ojson() : recognized.front().second, gate_reason_);
    log_line(QStringLiteral("[识图失败] 截图没能识别，不追加到客户记录：") + why);
    fail(QStringLiteral("截图没能识别：%1。本次没有追加到客户记录。").arg(why));
    return std::nullopt;
  }
  try {
    // A merge that throws costs only the merge: the readings are still returned, one pair per
    // image.
    return merge_multi_screenshots(recognized);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[多图合并跳过] ") + error_text(e));
    return recognized;
  }
}

bool CardRecognition::_rec_quality_gate(const QString& img_path) {
  try {
    const ImageQualityResult q = image_quality_check(img_path);
    if (!q.ok) {
      log_line(QStringLiteral("[图片质量闸] ") + q.reason);
      progress(QStringLiteral("⚠️ ") + q.reason);
      // The caller returns an empty record for a refused image, which has no place for the reason;
      // `failure_reason` gets it from this member.
      gate_reason_ = q.reason;
      return false;
    }
    // Blur is only logged; it does not refuse the picture.
    if (q.blurry) log_line(QStringLiteral("[图片质量闸] 图片可能偏模糊，继续尝试识别"));
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[图片质量闸异常] ") + error_text(e));
    // A check that throws says nothing about the picture, so the recogniser gets to try it.
    return true;
  }
}

std::pair<QString, ojson> CardRecognition::_rec_process_single_image(const QString& img_path) {
  if (!_rec_quality_gate(img_path)) return {img_path, ojson::object()};
  const QStringList slices = split_long_image_by_messages(img_path);
  // Built before the first reading, so the slices go on the early returns and on an exception too,
  // yet exist for as long as they are being read.
  const SliceFiles cleanup(img_path, slices);
  if (slices.size() < 2) return {img_path, recognize_screenshot(img_path)};
  const std::vector<ojson> results = _rec_slice_ocr(slices);
  // The card fields come from the first slice: without them whose screenshot it is was
  // never read, and the image is a failed reading.
  if (is_failed_reading(results.front()))
    return {img_path, results.front().is_object() ? results.front() : ocr_failure_record(OCR_ERROR)};
  auto [base_info, all_chats] = _rec_merge_slice_fields(results);
  // Slices are numbered from 1 for the user, and the first is known to be good here. `results` can
  // be shorter than `slices`: when the pool could not run it holds the first reading alone, and of
  // 4 slices 2, 3 and 4 are then listed as unread.
  QList<int> unread;
  for (qsizetype i = 1; i < slices.size(); ++i)
    if (size_t(i) >= results.size() || is_failed_reading(results[size_t(i)])) unread << int(i + 1);
  // After a stop the missing slices were skipped on request, so they are not told as unreadable.
  if (!unread.isEmpty() && !stopped()) {
    log_line(QStringLiteral("[长图] 共 %1 片，第 %2 片没能识别").arg(slices.size()).arg(numbers(unread)));
    partly(QStringLiteral("长图共 %1 段，第 %2 段没能识别，这部分对话没有录入；稍后重新发送这张截图可补齐")
               .arg(slices.size())
               .arg(numbers(unread)));
  }
  return {img_path, _rec_finish_long(std::move(base_info), all_chats)};
}

ojson CardRecognition::_ocr_one(const QString& path) {
  try {
    // Tested at the start of each task, so after a stop the slices still waiting end at once as
    // null.
    if (stopped()) return nullptr;
    ojson rec = recognize_screenshot(path, false, QStringLiteral("transcribe"));
    log_line(QStringLiteral("[转写] %1 → chat %2 字").arg(QFileInfo(path).fileName()).arg(cp_len(field_text(rec, "chat"))));
    return rec;
  } catch (const std::exception& e) {
    // Caught here although the pool catches as well, because the pool would drop the reason
    // without logging it.
    log_line(QStringLiteral("[长图分片识别失败] ") + error_text(e));
    return nullptr;
  }
}

std::vector<ojson> CardRecognition::_rec_slice_ocr(const QStringList& sub_images) {
  progress(QStringLiteral("长图分段解析：先识别首片…"));
  // Read alone on the calling thread, outside any try: an exception here passes through
  // `_rec_process_single_image` and is logged in `_rec_single_images`, which then leaves the image
  // out.
  ojson first = recognize_screenshot(sub_images.front());
  if (first.is_object()) {
    log_line(QStringLiteral("[长图] 首片识别：公司=「") + or_blank(first, "company") + QStringLiteral("」全称=「") +
             or_blank(first, "full_name") + QStringLiteral("」"));
  }
  // The caller gives up the image without the first slice's fields, so reading the rest would
  // spend requests for nothing.
  if (is_failed_reading(first)) {
    log_line(QStringLiteral("[长图] 首片没能识别，其余分片不再识别"));
    return {std::move(first)};
  }
  const QStringList rest = sub_images.mid(1);
  progress(QStringLiteral("正在转写其余 %1 片对话…").arg(rest.size()));
  std::vector<ojson> results{std::move(first)};
  try {
    std::vector<ojson> more =
        run_in_pool(SLICE_THREADS, int(rest.size()), [&](int i) { return _ocr_one(rest[i]); });
    // `rest[0]` is the second slice, so appending in order keeps `results[i]` the reading of
    // `sub_images[i]`; the caller's slice numbers rely on it.
    for (ojson& r : more) results.push_back(std::move(r));
  } catch (const std::exception& e) {
    // The first reading is kept; the caller counts the absent ones as unread.
    log_line(QStringLiteral("[长图并行识别异常] ") + error_text(e));
  }
  return results;
}

ojson CardRecognition::_rec_finish_long(ojson base_info, const QStringList& all_chats) {
  // Whole: the lines a record already holds are left out by the write to that record,
  // and whose record it is is decided only after this.
  const QString chat = normalize_chat_roles(_rec_dedup_chat_lines(all_chats));
  // Replaces the chat of the first slice with the transcript of all slices; the other card fields
  // stay as read.
  base_info["chat"] = to_utf8(chat);
  // `should_route_to_append` looks for this flag and sends a record that has it to card building.
  base_info["is_long_image"] = true;
  return base_info;
}

// Runs in pool threads, and on the worker thread when `_rec_recognize_many` falls back to reading
// one by one.
ojson CardRecognition::_rec_one(const QString& path) {
  try {
    if (stopped()) return nullptr;
    return recognize_screenshot(path);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[多图识别失败] ") + error_text(e));
    return nullptr;
  }
}

std::vector<ojson> CardRecognition::_rec_recognize_many(const QStringList& imgs) {
  try {
    return run_in_pool(IMAGE_THREADS, int(imgs.size()), [&](int i) { return _rec_one(imgs[i]); });
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[多图并行异常] ") + error_text(e));
    // The pool's results are lost with its exception, so every image is read from the start here,
    // in order, on the calling thread.
    std::vector<ojson> results;
    for (const QString& path : imgs) results.push_back(_rec_one(path));
    return results;
  }
}

Recognized CardRecognition::_rec_many_images() {
  const qsizetype n = pending_images_.size();
  progress(QStringLiteral("正在并行解析 %1 张图...").arg(n));
  Recognized recognized;
  try {
    // A file that is no picture is left out: its bytes are never sent.
    QStringList imgs;
    QList<int> numbers_of;          // each image's place among the task's, from 1
    std::map<int, ojson> failures;  // by place: what each picture not read gave
    // `imgs` and `numbers_of` grow together. With pictures 1 and 3 readable and 2 broken they hold
    // {1, 3} while `failures` holds 2; if the second reading then fails (j = 1), `numbers_of`
    // gives its place as 3, the number the user knows it by.
    for (qsizetype i = 0; i < pending_images_.size(); ++i) {
      const QString& p = pending_images_[i];
      if (image_readable(p)) {
        imgs << p;
        numbers_of << int(i + 1);
      } else {
        log_line(QStringLiteral("[图片质量闸] 不是可读的图片，已跳过：") + QFileInfo(p).fileName());
        failures[int(i + 1)] = ojson::object();  // refused, as by the gate
      }
    }
    // What failed adds nothing to the card.
    std::vector<ojson> read;
    if (!imgs.isEmpty()) {
      std::vector<ojson> results = _rec_recognize_many(imgs);
      for (size_t j = 0; j < results.size(); ++j) {
        if (is_failed_reading(results[j]))
          failures[numbers_of.value(qsizetype(j))] = results[j].is_object() ? results[j] : ocr_failure_record(OCR_ERROR);
        else
          read.push_back(std::move(results[j]));
      }
    }
    // The map walks its places in ascending order, so the message lists them sorted, and
    // `failures.begin()` further down is the earliest picture that failed.
    QList<int> unread;
    for (const auto& [number, rec] : failures) unread << number;
    ojson merged = _rec_merge_multi(read);
    // A merged record with none of these three counts as nothing read, whatever other fields it
    // has.
    if (has_present(merged, "name") || has_present(merged, "company") || has_present(merged, "chat")) {
      // Lists every readable picture, also one whose recognition failed: `upload_image_paths`
      // takes the images of the stored message from here, as the pair itself names only the first.
      ojson all = ojson::array();
      for (const QString& p : imgs) all.push_back(to_utf8(p));
      merged["all_images"] = std::move(all);
      recognized.emplace_back(imgs.front(), std::move(merged));
      log_line(QStringLiteral("[多图合并] 成功合并 %1 张图的数据，提取到信息。").arg(n));
      if (!unread.isEmpty() && !stopped())
        partly(QStringLiteral("%1 张截图中第 %2 张没能识别，这部分内容没有录入；稍后重新发送可补齐")
                   .arg(n)
                   .arg(numbers(unread)));
    } else {
      log_line(QStringLiteral("[多图合并] 警告：%1 张图均未提取到有效信息，可能全糊了。").arg(n));
      // Pictures that could not be read are a failed reading (the first one's), not a
      // task without pictures.
      if (!failures.empty()) recognized.emplace_back(pending_images_.front(), failures.begin()->second);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[多图联合解析失败] ") + error_text(e));
  }
  return recognized;
}

std::optional<Recognized> CardRecognition::_rec_single_images() {
  Recognized recognized;
  for (const QString& path : pending_images_) {
    // Tested between images; a stop during the last one is caught by the caller.
    if (stopped()) {
      fail(QStringLiteral("已停止"));
      return std::nullopt;
    }
    try {
      recognized.push_back(_rec_process_single_image(path));
    } catch (const std::exception& e) {
      // The image is left out, so the list can be shorter than the task's. For a single image it
      // is then empty, which the caller treats as nothing read.
      log_line(QStringLiteral("[单图处理异常] ") + error_text(e));
    }
  }
  return recognized;
}

}  // namespace vm
