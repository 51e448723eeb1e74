#pragma once
// The common material tag and types (config/ammo_common_types.json): material of a
// common type belongs to no single industry and is filed under the common tag instead.
#include <QString>
#include <QStringList>

namespace vm {

struct AmmoCommonTypes {
  QString tag = QStringLiteral("通用");
  QStringList types;  // in the file's order, repetitions kept
};

inline const QString AMMO_COMMON_TYPES_PATH = QStringLiteral("config/ammo_common_types.json");

// Reads the table afresh on every call; any thread. Never throws: a missing or broken
// table gives the defaults.
AmmoCommonTypes load_ammo_common_types();

}  // namespace vm
