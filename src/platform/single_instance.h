#pragma once
// One running program per working folder: a lock file named after
// "VelMoran_App_SingleInstance" and a hash of the working folder's path in the user's
// runtime folder, and a second lock file inside the working folder itself, so two
// starts with different runtime folders still meet. It is taken before the program
// writes anything, so a second instance changes no file, and released before the
// program restarts itself.
#include <QString>
#include <memory>

class QLockFile;

namespace vm {

class SingleInstance {
 public:
  enum class State {
    First,        // the lock is ours (in the runtime folder, the working folder or both)
    AlreadyRuns,  // another live process holds one of the locks
    Unavailable,  // neither lock could be made: the start must be refused (see reason())
  };

  explicit SingleInstance(QString working_folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Tries once; a lock left behind by a dead process is taken over. A missing working
  // folder is made (0700) first, so its lock can be held from the first start on.
  State acquire();
  void release();
  bool held() const;
  // After Unavailable: why, in words for the user.
  const QString& reason() const { return reason_; }

  // $XDG_RUNTIME_DIR (else Qt's runtime folder) + "/VelMoran_App_SingleInstance_<hash>.lock".
  static QString lock_path(const QString& working_folder);
  // <working folder>/.VelMoran_App_SingleInstance.lock
  static QString folder_lock_path(const QString& working_folder);

 private:
  QString folder_;
  QString reason_;
  std::unique_ptr<QLockFile> runtime_lock_;
  std::unique_ptr<QLockFile> folder_lock_;
};

}  // namespace vm
