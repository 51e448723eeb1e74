#include "core/install_settings.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "platform/app_paths.h"

namespace vm {

QString install_setting(const QString& name, const QString& fallback) {
  const QByteArray env_name = "VELMORAN_" + name.toUpper().toUtf8();
  const QString env = qEnvironmentVariable(env_name.constData());
  if (!env.isEmpty()) return env;
  QFile f(install_dir() + QStringLiteral("/velmoran_install.json"));
  if (f.open(QIODevice::ReadOnly)) {
    const auto doc = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    if (doc.is_object()) {
      auto it = doc.find(name.toStdString());
      if (it != doc.end() && it->is_string()) return from_utf8(it->get<std::string>());
    }
  }
  return fallback;
}

}  // namespace vm
