#pragma once
// A finished material filed in the library: under the exhibition it was attributed to
// (registering a show the edition lacks), its blocks' industries settled, one source and
// one block per fact with fresh ids, and what it replaces taken out, all in one change of
// the library; then the attribution audit. GUI thread only.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "ammo/ammo_resolve.h"
#include "ammo/ammo_window_ops.h"
#include "core/config_store.h"

namespace vm {

inline const QString AMMO_SAVE_FAILED = QStringLiteral("数据库写入失败，请检查磁盘空间或权限！");

// The name material naming this show is filed under: the show the user has under that name
// by the comparison key (exhibitions/user_shows.h), under the name it has now, or else the
// name as the lists hold it (trimmed, a trailing date note taken off), now registered in the
// settings and the selector, keeping any dates and details the settings hold for it. Empty
// for a blank name. A settings value of the wrong kind throws.
QString _register_custom_exhibition(const QString& name, const AmmoWindowOps& ops);

// An industry name without its one trailing bracketed note: "机械（MT）" gives "机械".
QString _norm_ind(const QString& s);

// A stored cut a new one takes the place of: its source and its exhibition.
struct StoredCut {
  QString source_id;
  QString exhibition;
  bool operator==(const StoredCut&) const = default;
};

struct StoredMaterial {
  QString source_id;
  QString exhibition;     // the exhibition key, UNASSIGNED_EX when none
  bool new_show = false;  // the show was registered for this material
};

// Stores one material. `blocks` (a list of block objects) gets each block's settled
// industry written back. `buckets` (bucket name -> companies) is null or empty for a
// decomposed material; `resolution` is that job's attribution, none for bucket material.
// The material takes the place of the cuts `replaces` names (the cut it was decomposed
// again from, or the listed materials an upload of its title overwrites), and their
// blocks' usage rows go; no other material is touched, whatever its title. A failed
// save throws std::runtime_error(AMMO_SAVE_FAILED) and leaves the library as it was; an
// error before the save reaches the caller unchanged.
StoredMaterial _save_decomposed(const QString& title, const QString& path, ojson& blocks, const ojson& buckets = nullptr,
                                const QString& exhibition = {}, const std::optional<Resolution>& resolution = std::nullopt,
                                const AmmoWindowOps& ops = {}, const QList<StoredCut>& replaces = {});

// Tests: where new ids take their eight random digits from (null: a fresh UUID4).
void _set_ammo_id_source_for_tests(std::function<QString()> source);

}  // namespace vm
