#pragma once
// The private scratch folder of one reading job: data/tmp/<job>, 0700, removed with
// everything in it when the job ends, whichever way it ends. Tiles, scaled pictures and
// page images go here, never beside the user's file.
#include <QString>

namespace vm {

inline const QString AMMO_TMP_ROOT = QStringLiteral("data/tmp");

class AmmoJobFolder {
 public:
  // Makes the folder; throws std::runtime_error when it cannot.
  AmmoJobFolder();
  ~AmmoJobFolder();
  AmmoJobFolder(const AmmoJobFolder&) = delete;
  AmmoJobFolder& operator=(const AmmoJobFolder&) = delete;

  QString path() const { return path_; }
  // A path inside the folder for a file named after `source`'s base name and `suffix`.
  QString file_for(const QString& source, const QString& suffix) const;

 private:
  QString path_;
};

}  // namespace vm
