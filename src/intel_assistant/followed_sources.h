#pragma once
// The user's followed intel sources per industry: one JSON object in the working folder
// (industry → names in the user's order), its one-time move from the older place, the
// silent load and the save that keeps every other industry's list where it was.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace vm {

inline const QString FOLLOWED_SOURCES_DIR = QStringLiteral("config/company_dicts/sales_sources");
inline const QString FOLLOWED_SOURCES_FILE = FOLLOWED_SOURCES_DIR + QStringLiteral("/my_sources.json");
inline const QString OLD_FOLLOWED_SOURCES_FILE = QStringLiteral("config/company_dicts/my_sources.json");

// The folder cannot be made, the file cannot be written or replaced, or an unreadable
// file cannot be kept aside before a save.
struct FollowedSourcesError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Makes the folder (throws when it cannot), moves a file from the older place when the
// new one is missing (a failed move is logged), and returns the file's path.
QString prepare_followed_sources_file();
// The names stored for the industry; empty when the file is missing or unreadable, has
// no such member, or the member is not a list (names that are not text are skipped).
QStringList load_followed_sources(const QString& path, const QString& industry);
// Stores the industry's list in place (or at the end) and leaves every other member as
// it was. A file that exists but cannot be read as an object is copied aside first, to
// the first free name of "<file>.bak", "<file>.bak.1" …, and that is logged. Throws
// FollowedSourcesError when nothing could be written.
void save_followed_sources(const QString& path, const QString& industry, const QStringList& sources);

}  // namespace vm
