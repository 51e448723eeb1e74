/*
 * Reads one uploaded file on a worker thread and reports either its fact blocks or the reason it
 * failed. A spreadsheet with enough rows is bucketed directly; any other file goes through _read,
 * which picks a reader by extension, and the text it returns is then decomposed. Pictures are
 * either parsed as a booth map, chosen by title, or cut into tiles recognised in parallel and
 * joined again in grid order. One cancel flag is shared by the run, the tile tasks and the
 * recognition calls, so a single request_stop reaches them all.
 */
#include "ammo/ammo_worker.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "ammo/exhibitor_rows.h"
#include "ammo/image_tiles.h"
#include "ammo/ocr_engines.h"
#include "ammo/pdf_review.h"
#include "ammo/product_buckets.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "documents/doc_text.h"
#include "documents/docx_reader.h"

namespace vm {

namespace {

// Goes into the picture's text where a failed tile's words would stand, so the decomposition
// receives it together with the text of the other tiles.
const QString TILE_FAILED = QStringLiteral("[局部识别失败] ");
const QString PICTURE_UNREADABLE = QStringLiteral("打不开图片：文件不是图片或已损坏");

// A text file as strict UTF-8, up to the cap; a byte-order mark stays, line ends become "\n".
QString read_text_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(to_utf8(f.errorString()));
  const QByteArray bytes = f.read(AMMO_MAX_TEXT_BYTES);
  // A failed read can return fewer bytes or none, so the error is checked before the bytes are
  // taken for the file's content.
  if (f.error() != QFileDevice::NoError) throw std::runtime_error(to_utf8(f.errorString()));
  // Tested after the capped read: a file of exactly the cap's size is at its end and counts as
  // whole.
  const bool cut = !f.atEnd();
  // A cut file may end inside a character: a stateful decoder keeps that part back.
  QStringDecoder decoder(QStringDecoder::Utf8, cut ? QStringConverter::Flag::ConvertInitialBom
                                                   : QStringConverter::Flag::ConvertInitialBom |
                                                         QStringConverter::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) throw std::runtime_error("文件不是 UTF-8 编码的文本");
  if (cut)
    log_line(QStringLiteral("[弹药库] 文本文件超过 %1 MiB，只读前面部分：").arg(AMMO_MAX_TEXT_BYTES >> 20) +
             QFileInfo(path).fileName());
  // The pairs go first: replacing single "\r" before them would turn each "\r\n" into two line
  // ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// The body's paragraphs, blank ones as empty lines.
QString read_docx_text(const QString& path) {
  const DocumentCaps caps;
  QStringList paragraphs;
  qint64 chars = 0;
  read_docx_paragraphs(path, [&](const QString& p) {
    paragraphs << p;
    // The extra one stands for the line end that the join adds. The paragraph that reaches the
    // limit has already been kept whole when false is returned.
    chars += p.size() + 1;
    return chars < caps.text_max_chars;
  }, caps);
  return paragraphs.join(QLatin1Char('\n'));
}

}  // namespace

// The worker reaches these three operations only through the slots filled here, so a caller that
// passes its own AmmoReader to the constructor replaces them without touching the worker.
AmmoReader ammo_reader() {
  AmmoReader r;
  r._parse_exhibition_map = [](const QString& p, const AmmoJobFolder& folder, const CancelToken* cancel) {
    return vm::_parse_exhibition_map(p, folder, cancel);
  };
  r._recognize_image_text = [](const QString& p, const CancelToken* cancel) { return vm::_recognize_image_text(p, cancel); };
  r._decompose_to_blocks = [](const QString& text, const CancelToken* cancel) {
    return vm::_decompose_to_blocks(text, cancel);
  };
  return r;
}

// Takes the part from the last dot, provided some character before it is not a dot: "Plan.v2.PDF"
// gives ".pdf", while ".pdf" and "..pdf" give nothing and are therefore read as an unknown type.
QString ammo_extension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  for (qsizetype i = 0; i < dot; ++i)
    if (name[i] != QLatin1Char('.')) return name.mid(dot).toLower();
  return {};
}

// A plain substring test: "HALL 3" matches but "Hall 3" does not, and "Mapping" matches through
// "Map".
bool ammo_title_is_booth_map(const QString& title) {
  static const QStringList words = {QStringLiteral("展位"), QStringLiteral("地图"), QStringLiteral("平面"),
                                    QStringLiteral("Map"),  QStringLiteral("HALL"), QStringLiteral("布局"),
                                    QStringLiteral("展馆")};
  for (const QString& w : words)
    if (title.contains(w, Qt::CaseSensitive)) return true;
  return false;
}

AmmoWorker::AmmoWorker(int idx_, const QString& path_, const QString& title_, AmmoReader reader, QObject* parent)
    : QThread(parent), idx(idx_), path(path_), title(title_), reader_(std::move(reader)) {
  setObjectName(QStringLiteral("AmmoWorker"));
}

// The wait has to happen here: run() uses reader_ and cancel_, which are destroyed before the
// QThread base, and a QThread must not be destroyed while it is running.
AmmoWorker::~AmmoWorker() {
  request_stop();
  wait();
}

void AmmoWorker::run() {
  const CancelScope scope(&cancel_);
  try {
    // A missing file has size 0 and passes this test; the reader that tries to open it gives the
    // reason.
    if (QFileInfo(path).size() > AMMO_MAX_FILE_BYTES) {
      Q_EMIT fail(idx, title, AMMO_FILE_TOO_LARGE);
      return;
    }
    const QString ext = ammo_extension(path);
    if (ext == QLatin1String(".xlsx") || ext == QLatin1String(".xls")) {
      std::vector<ExhibitorRow> rows;
      try {
        rows = parse_excel_rows(path);
      } catch (const std::exception& e) {
        Q_EMIT fail(idx, title, QStringLiteral("读 Excel 失败：") + error_text(e));
        return;
      }
      // A shorter sheet falls through and is read as text by _read. A sheet that could not be
      // parsed has already ended in fail and does not get that second route.
      if (rows.size() >= std::size_t(BUCKET_THRESHOLD)) {
        BucketBlocks buckets;
        try {
          buckets = build_bucket_blocks(rows);
        } catch (const BucketDictError& e) {
          Q_EMIT fail(idx, title, e.message());
          return;
        }
        if (buckets.blocks.empty()) {
          Q_EMIT fail(idx, title, QStringLiteral("分桶后无弹药"));
          return;
        }
        ojson blocks = ojson::array();
        for (const PeerBlock& b : buckets.blocks) blocks.push_back(b.to_json());
        Q_EMIT done(idx, title, blocks, buckets.buckets, QString(), std::nullopt);
        return;
      }
    }
    QString text;
    try {
      // The scratch folder lives only inside this block, so it is gone before the decomposition
      // starts; nothing but the text may be carried out.
      const AmmoJobFolder folder;
      text = _read(path, folder);
    } catch (const std::exception& e) {
      // Nothing is sent for a file that could not be read: the reason is the outcome.
      Q_EMIT fail(idx, title, is_cancelled(&cancel_) ? AMMO_STOPPED : error_text(e));
      return;
    }
    // Must come before the empty test: read_picture returns an empty text when stopped, which
    // would otherwise be reported as a file without words.
    if (is_cancelled(&cancel_)) {
      Q_EMIT fail(idx, title, AMMO_STOPPED);
      return;
    }
    // Also the outcome for an extension that _read does not know.
    if (text.isEmpty()) {
      Q_EMIT fail(idx, title, QStringLiteral("读不出文字"));
      return;
    }
    Decomposition d = reader_._decompose_to_blocks(text, &cancel_);
    // The stop flag is consulted only when there are no blocks. If blocks came back despite a
    // stop, done is still sent, and the window's take_report drops it for a job that was taken
    // back.
    if (!d.blocks.is_array() || d.blocks.empty()) {
      const QString why = d.failure.isEmpty() ? QStringLiteral("拆解失败") : d.failure;
      Q_EMIT fail(idx, title, is_cancelled(&cancel_) ? AMMO_STOPPED : why);
      return;
    }
    Q_EMIT done(idx, title, d.blocks, ojson::object(), d.exhibition, d.resolution);
  } catch (const std::exception& e) {
    // The last catches keep an exception from leaving run(), which would end the whole program,
    // and still give the window its one report.
    Q_EMIT fail(idx, title, error_text(e));
  } catch (...) {
    Q_EMIT fail(idx, title, QStringLiteral("未知错误"));
  }
}

QString AmmoWorker::_read(const QString& file, const AmmoJobFolder& folder) {
  const QString ext = ammo_extension(file);
  if (ext == QLatin1String(".pdf")) {
    const PageRecognizer recognize = [this](const QString& img) { return reader_._recognize_image_text(img, &cancel_); };
    return _read_pdf(file, folder, recognize, &cancel_);
  }
  if (ext == QLatin1String(".png") || ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg"))
    return read_picture(file, folder);
  if (ext == QLatin1String(".txt") || ext == QLatin1String(".md")) return read_text_file(file);
  if (ext == QLatin1String(".docx")) return read_docx_text(file);
  if (ext == QLatin1String(".xlsx") || ext == QLatin1String(".xls")) return read_excel_text(file);
  return {};
}

QString AmmoWorker::read_picture(const QString& file, const AmmoJobFolder& folder) {
  // A file that is no picture is never sent whole in place of its tiles or its map.
  if (!QImageReader(file).size().isValid()) throw std::runtime_error(to_utf8(PICTURE_UNREADABLE));
  if (ammo_title_is_booth_map(title)) {
    log_line(QStringLiteral("[弹药库识别] 检测到疑似展位图，启动全局空间解析模式..."));
    return reader_._parse_exhibition_map(file, folder, &cancel_);
  }
  // Each tile's recognition starts as soon as the tile is written, four at a time. Each
  // task writes only its own place; the texts are read once the pool has ended.
  constexpr int rows = 4, cols = 4;
  // Sized in full before any task starts, 16 places for 4 by 4, because the tasks hold references
  // into it and a later growth would move the elements under them.
  std::vector<QString> texts(std::size_t(rows * cols));
  std::vector<std::optional<QString>> failures(texts.size());  // a failed tile's reason
  std::atomic<bool> whole{false};  // the cutting gave up: tiles not yet read are dropped
  QStringList tiles;
  {
    // Declared after the vectors and the flag the tasks refer to: if the cutting throws, the
    // pool's destructor waits for its tasks while those still exist.
    QThreadPool pool;
    pool.setMaxThreadCount(AMMO_TILE_THREADS);
    const auto recognize = [this, &texts, &failures, &whole](int place, const QString& tile) {
      const CancelScope scope(&cancel_);
      std::optional<QString>& failure = failures[std::size_t(place)];
      try {
        // Thrown inside the try so that a stopped tile is recorded as failed and its file is still
        // removed below.
        if (is_cancelled(&cancel_)) throw std::runtime_error(to_utf8(AMMO_STOPPED));
        // A tile dropped here leaves an empty text and no failure, which does no harm: the
        // single-tile branch returns before either vector is read.
        if (!whole.load()) texts[std::size_t(place)] = reader_._recognize_image_text(tile, &cancel_);
      } catch (const std::exception& e) {
        failure = error_text(e);
      } catch (...) {
        failure = QStringLiteral("未知错误");
      }
      QFile::remove(tile);
    };
    tiles = slice_image_grid(file, folder, rows, cols, 0.1, &cancel_, [&pool, recognize](int place, const QString& tile) {
      // The task takes its own copy of recognize, since the local one is destroyed before the pool
      // when the cutting throws.
      pool.start([recognize, place, tile] { recognize(place, tile); });
    });
    // Set before the wait, so that tasks still queued skip their recognition call.
    if (tiles.size() == 1) whole.store(true);
    pool.waitForDone();
  }
  if (is_cancelled(&cancel_)) return {};  // the run reports the stop
  if (tiles.size() == 1) {
    try {
      return reader_._recognize_image_text(tiles.first(), &cancel_);
    } catch (const std::exception& e) {
      throw std::runtime_error(to_utf8(OCR_FAILED + error_text(e)));
    }
  }
  // A picture none of whose tiles was read fails; a failed tile leaves its reason in its place.
  if (std::all_of(failures.begin(), failures.end(), [](const auto& f) { return f.has_value(); }))
    throw std::runtime_error(to_utf8(OCR_FAILED + *failures.front()));
  QStringList joined;
  // Places follow the grid, not the order in which tasks finished. If only place 5 failed, the
  // sixth piece is the marker with its reason and the other 15 are texts.
  for (std::size_t i = 0; i < texts.size(); ++i) joined << (failures[i] ? TILE_FAILED + *failures[i] : texts[i]);
  return deduplicate_text_lines(joined.join(QStringLiteral("\n\n")));
}

}  // namespace vm
