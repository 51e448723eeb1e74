#pragma once
// The reader of one uploaded material, on a thread of its own: a long exhibitor list
// becomes product buckets on the spot; every other file is read into text (PDF, pictures
// and booth maps, Word, text and small spreadsheets) and cut into fact blocks; a file that
// cannot be read fails with the reason before anything is sent. Each run ends in exactly
// one `done` or `fail`, sent before `finished`; nothing is stored here.
//
// The user's file is read where it lies and never written to; tiles, scaled maps and page
// images go to the job's own scratch folder, removed however the run ends. A stop asks
// the reading to end between pages and tiles and cuts off the request in flight.
#include <QMetaType>
#include <QString>
#include <QThread>
#include <functional>
#include <optional>

#include "ai/ai_http.h"
#include "ammo/ammo_decompose.h"
#include "ammo/ammo_job_folder.h"
#include "ammo/ammo_resolve.h"
#include "core/config_store.h"

namespace vm {

// Files larger than this are not read at all; text files are read up to the second cap.
inline constexpr qint64 AMMO_MAX_FILE_BYTES = qint64(200) << 20;
inline constexpr qint64 AMMO_MAX_TEXT_BYTES = qint64(8) << 20;
inline constexpr int AMMO_TILE_THREADS = 4;

inline const QString AMMO_FILE_TOO_LARGE = QStringLiteral("文件过大，未拆解");
inline const QString AMMO_STOPPED = QStringLiteral("已停止");

// The three reading operations the worker calls on its own thread. The pictures' call
// runs on up to four threads at once.
struct AmmoReader {
  std::function<QString(const QString& path, const AmmoJobFolder& folder, const CancelToken* cancel)>
      _parse_exhibition_map;
  std::function<QString(const QString& path, const CancelToken* cancel)> _recognize_image_text;
  std::function<Decomposition(const QString& text, const CancelToken* cancel)> _decompose_to_blocks;
};
// The operations of the landed recognisers and the decomposition.
AmmoReader ammo_reader();

// The file's extension in lower case, dot included; empty when the name has no dot but
// leading ones.
QString ammo_extension(const QString& path);

// Words in a title that mark a picture as a booth map (matched with their case).
bool ammo_title_is_booth_map(const QString& title);

class AmmoWorker : public QThread {
  Q_OBJECT
 public:
  AmmoWorker(int idx, const QString& path, const QString& title, AmmoReader reader = ammo_reader(),
             QObject* parent = nullptr);
  // Asks a running job to stop and waits for it.
  ~AmmoWorker() override;

  const int idx;
  const QString path;
  const QString title;

  // Thread-safe: the reading ends at its next check and the request in flight is cut off.
  void request_stop() { cancel_.store(true); }

  // The file's text by type; throws with the reason when the file cannot be read (a
  // picture that is none before anything is sent), or a picture gave no text at all
  // (OCR_FAILED and why). Worker thread.
  QString _read(const QString& path, const AmmoJobFolder& folder);

 Q_SIGNALS:
  // `buckets` is an empty object on the text route, `detected_ex` empty on the bucket
  // route; `resolution` is the decomposition's attribution (none for buckets).
  void done(int idx, const QString& title, const vm::ojson& blocks, const vm::ojson& buckets,
            const QString& detected_ex, const std::optional<vm::Resolution>& resolution);
  void fail(int idx, const QString& title, const QString& reason);

 protected:
  void run() override;

 private:
  QString read_picture(const QString& path, const AmmoJobFolder& folder);

  AmmoReader reader_;
  CancelToken cancel_{false};
};

}  // namespace vm

Q_DECLARE_METATYPE(std::optional<vm::Resolution>)
