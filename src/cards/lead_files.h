#pragma once
// Lead files: one JSON object per company in config/company_dicts/customer_leads of the
// working folder, named after the full company name. The same folder holds the
// customers' snapshot files; a lead file and a snapshot file are one file when their
// names coincide, so a write here keeps every key it does not own, in its order.
//
// The folder is 0700 and the files 0600: they hold customer data. Every writer of a
// lead or snapshot file takes `lock_lead_file` of its path around read, merge and
// replace and writes through `write_lead_file`, so two writers never interleave and
// never lose each other's keys.
#include <QByteArray>
#include <QString>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/config_store.h"
#include "db/write_lock.h"

namespace vm {

// The folder, relative to the working folder.
inline const QString LEAD_FILES_DIR = QStringLiteral("config/company_dicts/customer_leads");

// The file of a full name: the nine characters \ / : * ? " < > | become "_", nothing
// else changes, so the file always lies directly in the folder.
QString lead_file_path(const QString& full_name);

// Creates the folder (and missing parents) and keeps it 0700. Throws when it cannot.
void ensure_lead_files_dir();

// The in-process lock of one lead file (by its path as `lead_file_path` forms it).
std::unique_lock<std::recursive_mutex> lock_lead_file(const QString& path);

// The JSON value a lead file holds; throws when it cannot be read or parsed.
ojson read_lead_json(const QString& path);

// A failed `write_lead_file`: `replaced` is false when the temporary file could not be
// written, true when the written text could not replace the file.
struct LeadWriteError : std::runtime_error {
  LeadWriteError(bool replace_step, const QString& reason);
  bool replaced;
};

// Writes the whole text through a temporary file of a unique name beside the file and
// replaces the file in one rename, so a reader sees the old or the new text whole; the
// file is 0600; `replace_lock`, when given, is held around the rename alone. The caller
// holds `lock_lead_file` of the path. Throws LeadWriteError.
void write_lead_file(const QString& path, const QByteArray& text, TimedWriteLock* replace_lock = nullptr);

// The card run's fast evidence: (true, "【系统极速读取：本地企业资产库】" and one line per
// known non-empty key) when the file of the full name exists, reads as an object and
// holds more than the names `_save_company_dict` writes (`company`, `alias`); (false, "")
// otherwise, with "[本地资产库读取失败] " printed for a damaged file.
std::pair<bool, QString> _try_local_leads(const QString& full_name);

// Records the full name as `company`, adds `company_hint` to `alias` and makes sure of
// `industries`, keeping the rest of the file. Names under 4 characters write nothing.
// Never raises; every failure prints its own line and leaves the file as it was.
void _save_company_dict(const QString& full_name, const QString& company_hint);

}  // namespace vm
