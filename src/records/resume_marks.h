#pragma once
// Resume marks of card-building tasks (`build_tasks`): under the key of a task's
// material, how far it got ("saved", "reported") and which customer it produced, so the
// same screenshots sent again open that customer instead of building it twice.
#include <QString>
#include <optional>

#include "core/config_store.h"

namespace vm {

struct BuildMark {
  QString stage;
  qint64 cid = 0;
  bool operator==(const BuildMark&) const = default;
};

// The mark of a key; nullopt for an empty key, no mark or any failure.
std::optional<BuildMark> build_task_get(const QString& key);

// Writes (or replaces) the mark of a key; `cid` is a number or a text holding one.
// Never throws; a failure is logged and leaves an earlier mark as it was.
void build_task_set(const QString& key, const QString& stage, const ojson& cid = 0);

}  // namespace vm
