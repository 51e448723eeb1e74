#pragma once
// The directory files of the public company directory benchmarks.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstdlib>
#include <string>

namespace vm::bench {

// The file of `rows` companies, written once by scripts/make-hub-db and then reused: with
// the filter columns' indexes, or `bare` without them (as an import may write it).
inline QString hub_data_file(int rows, bool bare = false) {
  const QString dir = QDir::current().absoluteFilePath(QStringLiteral("bench_public_hub_data"));
  QDir().mkpath(dir);
  const QString path = dir + QStringLiteral("/hub_%1%2.db").arg(rows).arg(bare ? QStringLiteral("_bare") : QString());
  if (!QFileInfo::exists(path)) {
    const std::string script = std::string(VM_SOURCE_DIR) + "/scripts/make-hub-db";
    const std::string cmd = "python3 '" + script + "' rows " + std::to_string(rows) + " '" + path.toStdString() + "'" +
                            (bare ? " --bare" : "") + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  return path;
}

}  // namespace vm::bench
