#pragma once
// The one entry that turns a chat screenshot (or one slice of a long one) into its
// recognition record: the vision race reads the image, a text model extracts the card
// fields, the guards clean them. Around it: a cache file per image (by the SHA-1 of its
// bytes, under config/cache_ocr) and, for a fields-mode record that lost its
// conversation, a second reading in transcribe mode unless the image is a profile card.
//
// Runs on the card pipeline's worker threads, several calls at once; it shares nothing
// and takes no lock. Never raises for engine, network or answer failures: those come back
// as failure records.
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"

namespace vm {

inline const QString OCR_CACHE_DIR = QStringLiteral("config/cache_ocr");
// The error of a failure record whose every engine refused its API key (401).
inline const QString KEY_REFUSED = QStringLiteral("KEY_REFUSED");

// `mode` "fields" asks for the card fields and the chat, "transcribe" for the chat alone.
ojson recognize_screenshot(const QString& image_path, bool is_new_customer = false,
                           const QString& mode = QStringLiteral("fields"));
// Several images: each in fields mode (with its own cache and backfill), merged in order;
// an image whose reading failed adds nothing, and a list none of whose images was read
// carries the first one's `error`. An empty list gives the merged shape with every key
// empty and sends nothing. A list of one is recognised without cache and backfill.
ojson recognize_screenshot(const QStringList& image_paths, bool is_new_customer = false,
                           const QString& mode = QStringLiteral("fields"));

// The same recognition without cache and backfill.
ojson _recognize_screenshot_impl(const QString& image_path, bool is_new_customer = false,
                                 const QString& mode = QStringLiteral("fields"));
ojson _recognize_screenshot_impl(const QStringList& image_paths, bool is_new_customer = false,
                                 const QString& mode = QStringLiteral("fields"));

ojson _ocr_merge_multi(const QStringList& image_paths, bool is_new_customer);

// Reads the image again in transcribe mode when `info` holds no conversation; writes the
// cleaned transcript into `info`. Skipped for a profile card; the entry never calls it for
// a failed reading.
void _ocr_transcribe_backfill(const QString& image_path, bool is_new_customer, ojson& info);

// The cache file of an image, or empty when the file cannot be read. Creates the folder.
QString _ocr_cache_path(const QString& image_path);

// The stored record of a cache file when it is a useful object (never a failure), else
// nothing.
std::optional<ojson> ocr_cache_read(const QString& cache_path);
// Replaces the cache file atomically (a reader sees the old or the new record, whole).
bool ocr_cache_store(const QString& cache_path, const ojson& record);

}  // namespace vm
