#pragma once
// Settings of the installation, read before config.json: the built-in salts and the
// like. A value comes from the environment variable VELMORAN_<NAME> (name upper-cased),
// else from the member <name> of velmoran_install.json beside the program, else the
// fallback.
#include <QString>

namespace vm {

QString install_setting(const QString& name, const QString& fallback);

}  // namespace vm
