#pragma once
// The recognition stage of a card run: the screenshots of one task become the recognised
// list. Several images are read together (3 at a time) into one record; a single image
// passes the quality gate and, when it is a long chat capture, is cut into slices: the
// first read for the card fields, the rest (5 at a time) for their chat lines only, then
// merged into one record with one transcript.
//
// A file that is no picture is refused before anything is sent.
//
// Runs in the worker thread of the run. Pool threads only read the stop flag and call the
// recogniser, under the worker thread's cancel scope; results are taken in submission
// order once every pool thread has ended.
// Only the worker thread reports through the hooks.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "cards/recognition_record.h"

namespace vm {

struct RecognitionHooks {
  std::function<qint64()> cid;                      // the run's customer id, 0 for none
  std::function<bool()> stopped;                    // read by pool threads too
  std::function<void(const QString&)> progress;     // a status line for the window
  std::function<void(const QString&)> failed;       // ends the run
  std::function<void(const QString&)> partly_read;  // which parts of the pictures were not read
};

// The failure of a run whose screenshots no engine can read: no key is set.
inline const QString NO_KEY_TEXT =
    QStringLiteral("未配置 API Key：识图需要 deepseek_api_key 或 zhipu_api_key，请在「设置」中填写后重试（截图未上传）");
// The failure of a run whose every engine refused its key (401).
inline const QString KEY_REFUSED_TEXT =
    QStringLiteral("API Key 被拒绝（401）：请在「设置」中检查 deepseek_api_key / zhipu_api_key 是否正确、未过期");

class CardRecognition {
 public:
  CardRecognition(QStringList pending_images, RecognitionHooks hooks);

  // The recognised list, empty for a task without images; nothing when the run was
  // stopped, when no API key is set (nothing is sent then), when every engine refused
  // its key, or, on a customer's page, when nothing could be read (the failure is
  // reported then). Pictures of which nothing was read give their failed reading.
  // Parts of the pictures that could not be read are told through `partly_read`.
  std::optional<Recognized> _recognize_all_images();

  // False refuses an image too small to read (and tells the user why).
  bool _rec_quality_gate(const QString& img_path);

  // One screenshot: whole, or by slices; the record is empty when the gate refused it,
  // and the first slice's failed reading when that slice could not be read.
  // Slice files are removed on every way out; the image itself never is.
  std::pair<QString, ojson> _rec_process_single_image(const QString& img_path);
  // The first slice in fields mode, then the others in transcribe mode; a skipped or
  // failed slice is null or its failure record. A first slice that failed is read alone.
  std::vector<ojson> _rec_slice_ocr(const QStringList& sub_images);
  // One record with one transcript: the slice lines deduplicated and role-tagged. The
  // lines a customer already has on record are left out only where it is written.
  ojson _rec_finish_long(ojson base_info, const QStringList& all_chats);

  // Several screenshots of one chat: at most one pair (first path, merged record, or the
  // first failed reading when nothing was read).
  Recognized _rec_many_images();
  // One result per image, null for a skipped or failed one, in the order of `imgs`.
  std::vector<ojson> _rec_recognize_many(const QStringList& imgs);
  // Each image on its own; nothing when the run was stopped.
  std::optional<Recognized> _rec_single_images();

 private:
  qint64 cid() const { return hooks_.cid ? hooks_.cid() : 0; }
  bool stopped() const { return hooks_.stopped && hooks_.stopped(); }
  void progress(const QString& msg) const {
    if (hooks_.progress) hooks_.progress(msg);
  }
  void fail(const QString& msg) const {
    if (hooks_.failed) hooks_.failed(msg);
  }
  void partly(const QString& msg) const {
    if (hooks_.partly_read) hooks_.partly_read(msg);
  }
  ojson _rec_one(const QString& path);
  ojson _ocr_one(const QString& path);

  QStringList pending_images_;
  RecognitionHooks hooks_;
  QString gate_reason_;  // why the quality gate last refused an image
};

// Runs `fn` on every index below `count` with at most `threads` threads at once and
// returns the results by index. Returns once every thread has ended; throws when a
// thread cannot be started (after the started ones have ended).
std::vector<ojson> run_in_pool(int threads, int count, const std::function<ojson(int)>& fn);

}  // namespace vm
