#pragma once
// The save of the pasted intel items the salesperson kept in the preview: each item is
// classified, compared with the stored items of the exhibition by its fingerprint,
// stored, and pushed to the live customers bound to the exhibition in the industry,
// under the daily limit and behind an unread push. One transaction under the write
// lock on the calling thread's pooled connection; for a pooled job, never the GUI thread.
#include <QDate>
#include <QDateTime>
#include <QString>

#include "core/config_store.h"

namespace vm {

// What the save is fixed to when it starts (read once, in the GUI thread).
struct ManualSaveContext {
  QString current_ex;
  QString current_ind;  // the working industry: its customers; the rows go under its intel key
  QDateTime now;  // Beijing time; its date is the save's day
  QString now_date() const { return now.date().toString(QStringLiteral("yyyy-MM-dd")); }
};

// Stores `selected_items` (an array of the preview's item objects, in order) and
// returns the number of pushes written, or -1 when the save failed: then nothing of it
// stays and "[手动入库失败] " with the error is logged. Audit rows of rejected items are
// written once the save has been committed.
int _save_manual_intel(const ojson& selected_items, const ManualSaveContext& ctx);

}  // namespace vm
