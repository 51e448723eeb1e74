#pragma once
// The working folder and the files shipped with the program.
#include <QString>
#include <stdexcept>

namespace vm {

// A packaged run works in VelMoran under the application-data folder; a development
// run (installation setting `dev_run` = "1") works where it was started.
bool is_packaged();

// The working folder of a packaged run: <app-data>/VelMoran.
QString working_folder();

// The working folder cannot be made or entered; `reason` is the system's own words.
struct WorkingFolderError : std::runtime_error {
  WorkingFolderError(QString folder, QString reason);
  QString folder;
  QString reason;
};

// Makes the working folder (0700, as every folder it releases) the current folder and
// releases the shipped folders into it. Throws WorkingFolderError when the working
// folder cannot be made or entered.
void init_app_env();
// The same with the kind of run and the install folder given (tests).
void init_app_env(bool packaged, const QString& install_folder);

// A file shipped with the program: in the install folder (packaged run) or under the
// current folder (development run). An absolute path comes back unchanged.
QString get_resource_path(const QString& relative_path);

}  // namespace vm
