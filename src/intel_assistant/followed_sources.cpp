/*
 * Stores the followed source names of each industry in one JSON file. Preparing makes the folder
 * and moves an older file in; loading picks one industry's list; saving reads the whole object,
 * replaces one member and writes everything back. Loading treats an unreadable file as empty,
 * while saving copies it aside before replacing it.
 */
#include "intel_assistant/followed_sources.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <optional>

#include "core/config_store.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {

// The file's object; none when it cannot be opened, opens with a byte-order mark, is
// not JSON or holds no object at its top.
std::optional<ojson> read_object(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  // The error test follows the read because readAll() also returns the bytes it got before a
  // failure.
  if (f.error() != QFileDevice::NoError || bytes.startsWith("\xEF\xBB\xBF")) return std::nullopt;
  try {
    ojson parsed = ojson::parse(bytes.constData(), bytes.constData() + bytes.size());
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void make_folder() {
  // mkpath() also succeeds when the folder is already there, so this can run before every save.
  if (!QDir().mkpath(FOLLOWED_SOURCES_DIR))
    throw FollowedSourcesError("cannot make the folder " + to_utf8(FOLLOWED_SOURCES_DIR));
}

// Copies the unreadable file to the first backup name not yet taken.
void keep_aside(const QString& path) {
  QString target = path + QStringLiteral(".bak");
  // The loop has to find a free name, since QFile::copy() does not overwrite an existing file.
  for (int n = 1; QFile::exists(target); ++n) target = path + QStringLiteral(".bak.") + QString::number(n);
  // Throwing here stops the save before the original is replaced.
  if (!QFile::copy(path, target))
    throw FollowedSourcesError("the unreadable file " + to_utf8(path) + " could not be kept aside; nothing was saved");
  log_line(QStringLiteral("[情报源备份] 关注列表文件无法读取，保存前已另存为: ") + target);
}

}  // namespace

QString prepare_followed_sources_file() {
  make_folder();
  // An existing new file wins, so the move cannot replace a list saved since.
  if (QFile::exists(OLD_FOLLOWED_SOURCES_FILE) && !QFile::exists(FOLLOWED_SOURCES_FILE)) {
    QFile old(OLD_FOLLOWED_SOURCES_FILE);
    if (old.rename(FOLLOWED_SOURCES_FILE))
      log_line(QStringLiteral("[自动迁移] 已将情报源文件移入专属文件夹: ") + FOLLOWED_SOURCES_FILE);
    else
      log_line(QStringLiteral("[迁移情报源失败] ") + old.errorString());
  }
  return FOLLOWED_SOURCES_FILE;
}

QStringList load_followed_sources(const QString& path, const QString& industry) {
  const std::optional<ojson> all = read_object(path);
  if (!all) return {};
  const auto it = all->find(to_utf8(industry));
  if (it == all->end() || !it->is_array()) return {};
  QStringList names;
  for (const ojson& v : *it)
    if (v.is_string()) names << from_utf8(v.get<std::string>());
  return names;
}

void save_followed_sources(const QString& path, const QString& industry, const QStringList& sources) {
  make_folder();
  // Stays an empty object when there is no file or it was kept aside; the saved file then holds
  // this industry alone.
  ojson all = ojson::object();
  if (QFile::exists(path)) {
    if (std::optional<ojson> read = read_object(path))
      all = std::move(*read);
    else
      keep_aside(path);
  }
  ojson names = ojson::array();
  for (const QString& s : sources) names.push_back(to_utf8(s));
  all[to_utf8(industry)] = std::move(names);
  const std::string text = all.dump(2);
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
  // write leaves the old list in place.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
      !out.commit())
    throw FollowedSourcesError("cannot write " + to_utf8(path) + ": " + to_utf8(out.errorString()));
}

}  // namespace vm
