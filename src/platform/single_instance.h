#pragma once
// One running program per user: a lock file named after "VelMoran_App_SingleInstance"
// in the user's runtime folder. It is taken before the program writes anything, so a
// second instance changes no file, and released before the program restarts itself.
#include <QString>
#include <memory>

class QLockFile;

namespace vm {

class SingleInstance {
 public:
  enum class State {
    First,        // the lock is ours
    AlreadyRuns,  // another live process holds it
    Unavailable,  // the lock could not be made; the program goes on as a first instance
  };

  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Tries once; a lock left behind by a dead process is taken over.
  State acquire();
  void release();
  bool held() const;

  // $XDG_RUNTIME_DIR (else Qt's runtime folder) + "/VelMoran_App_SingleInstance.lock".
  static QString lock_path();

 private:
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace vm
