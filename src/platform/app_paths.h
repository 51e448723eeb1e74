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

}  // namespace vm
