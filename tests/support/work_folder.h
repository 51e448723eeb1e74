#pragma once
// Every test runs in a temporary working folder of its own, with APPDATA and
// XDG_CONFIG_HOME pointed inside it, so nothing touches the user's real folders.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vm::test {

class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  QString root() const { return dir_.path(); }
  // The current folder of the test.
  QString work() const { return dir_.path() + QStringLiteral("/work"); }
  QString appdata() const { return dir_.path() + QStringLiteral("/appdata"); }
  QString xdg_config() const { return dir_.path() + QStringLiteral("/xdg"); }

  // Writes a file (relative paths lie in the work folder), making its folders.
  void write(const QString& path, const QByteArray& bytes) const;
  QByteArray read(const QString& path) const;
  // Copies the shipped tables (resources/config of the source tree: VM_SOURCE_DIR, else
  // the tree this file lies in) into the work folder's "config", as the first start
  // does. Returns the folder copied from.
  QString copy_shipped_config() const;

 private:
  QTemporaryDir dir_;
  QString old_cwd_;
  QByteArray old_appdata_, old_xdg_;
  bool had_appdata_ = false, had_xdg_ = false;
};

// A GoogleTest fixture that gives each test its own working folder, an empty CONFIG and
// no show renamed before it.
class WorkFolderTest : public ::testing::Test {
 protected:
  WorkFolderTest();
  ~WorkFolderTest() override;
  WorkFolder wf;
};

}  // namespace vm::test
