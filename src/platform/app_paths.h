#pragma once
// Where the program's folders are on this platform.
#include <QString>

namespace vm {

// The user's application-data folder: $APPDATA when set and not empty, else the home folder.
QString app_data_dir();
// The folder that holds the running executable (the install folder).
QString install_dir();
// The folder for the user's private key material: $XDG_CONFIG_HOME/VelMoran,
// else ~/.config/VelMoran. Not created here.
QString user_secret_dir();

// Makes `path` and every missing folder above it, each new folder 0700 (the user's
// alone); folders that already exist keep their mode. Returns whether `path` is a folder.
bool make_private_dirs(const QString& path);

}  // namespace vm
