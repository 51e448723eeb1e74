/*
 * Gives exhibition tests a clean start and the means to plant schedule files. The constructor and
 * the destructor clear the same process-wide state, so neither a cached schedule nor a pinned day
 * reaches the next test. Tests write their files first and call the loaders afterwards, because a
 * cached result hides later writes.
 */
#pragma once
// A working folder with the schedule caches forgotten, today unpinned and shipped files
// resolved under the working folder.
#include <QDate>
#include <QDir>
#include <QString>

#include "core/config_store.h"
#include "core/config_tables.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/org_schedules.h"
#include "support/work_folder.h"

#include <ostream>
#include <QStringList>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << "[" << l.join(", ").toStdString() << "]"; }

namespace vm::test {

class ExhTest : public WorkFolderTest {
 protected:
  ExhTest() {
    qputenv("VELMORAN_DEV_RUN", "1");
    QDir().mkpath(QStringLiteral("config"));
    _reset_schedule_caches();
    set_exh_today(std::nullopt);
  }
  ~ExhTest() override {
    _reset_schedule_caches();
    set_exh_today(std::nullopt);
  }
  void write_json(const QString& path, const ojson& doc) { wf.write(path, QByteArray::fromStdString(doc.dump())); }
  // Takes the plain file's path and appends .bin itself, so both writers are called with the same
  // constant.
  void write_twin(const QString& path, const ojson& doc) {
    wf.write(path + QStringLiteral(".bin"), encode_cfg_twin(QString::fromStdString(doc.dump())).toLatin1());
  }
  static QDate d(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }
};

inline ojson ev(const char* name, const char* date, const char* city = nullptr) {
  ojson e = {{"name", name}, {"date", date}};
  // Without a city the key is absent, not null.
  if (city) e["city"] = city;
  return e;
}

}  // namespace vm::test
