#pragma once
// What an upload of material files will do, worked out before anything changes: files
// whose names mark internal papers, spreadsheets that are company rosters (buyer and
// visitor lists excepted), and for the rest a plan row each with its name, predicted
// kind, size and action (decompose, overwrite the material of the same title, or skip a
// duplicate by content or a missing file). Headless; the checks that open files run off
// the GUI thread.
#include <QList>
#include <QString>
#include <QStringList>

#include "ai/ai_http.h"
#include "ammo/roster_detection.h"
#include "ammo/source_model.h"

namespace vm {

// Words in a file name that mark a paper that must never become material.
const QStringList& _INTERNAL_WORDS();

// The last component of a path (after its last slash or backslash), extension included.
QString upload_base_name(const QString& path);
bool upload_name_is_internal(const QString& path);

// "%d KB" below 1 MiB (at least 1), "%.1f MB" from 1 MiB on, "未知" when `size` < 0.
QString upload_size_text(qint64 size);

// The MD5 of the whole file, read in 1 MiB chunks, followed by its size in decimal
// digits, as 32 hexadecimal digits; "path|" + the path when the file cannot be read (or
// the job stops).
QString _file_fingerprint(const QString& path, const CancelToken* cancel = nullptr);

// The values of the first six rows of the workbook's first sheet, joined by blanks;
// empty when the workbook cannot be read. Never throws.
QString _excel_preview_text(const QString& path);
// The kind the file will probably be read as, for the preview only.
QString _preview_file_kind(const QString& path);
// A buyer, procurement or visitor list (by its name, else by its name and first rows).
bool _looks_like_buyer_file(const QString& path);

struct UploadPlanRow {
  QString path, name, kind, size, action;
  // The skip actions all end in "跳过".
  bool skipped() const { return action.endsWith(QStringLiteral("跳过")); }
  bool operator==(const UploadPlanRow&) const = default;
};
using UploadPlan = QList<UploadPlanRow>;

// One row per path in order, against the window's materials (their titles and the
// fingerprints of their files as they are on disk now).
UploadPlan build_upload_plan(const QStringList& paths, const QList<SourceEntry>& materials,
                             const CancelToken* cancel = nullptr);

struct RefusedRoster {
  QString name;
  RosterVerdict verdict;
};

// Everything of an upload that reads files: the roster test of each spreadsheet that is
// no buyer list, then the plan of the paths that passed.
struct UploadChecks {
  QStringList passing;
  QList<RefusedRoster> refused;
  UploadPlan plan;
};
UploadChecks run_upload_checks(const QStringList& paths, const QList<SourceEntry>& materials,
                               const CancelToken* cancel = nullptr);

}  // namespace vm
