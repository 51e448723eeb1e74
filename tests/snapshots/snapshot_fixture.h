#pragma once
// The snapshot files' tests: the customer database of the real schema run in a working
// folder of its own, the custom edition, a fixed Beijing clock, a short snapshot delay
// and helpers for the lead-file folder.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "cards/lead_files.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/timings.h"
#include "snapshots/snapshot_document.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm::test {

inline QString U(const char* s) { return QString::fromUtf8(s); }

class SnapshotTest : public RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    Timings t = timings();
    t.snapshot_debounce = ms(40);
    set_timings(t);
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC));
  }
  void TearDown() override {
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }

  static QString path_of(const QString& target) { return lead_file_path(target); }
  void put(const QString& target, const QByteArray& bytes) const { wf.write(path_of(target), bytes); }
  QByteArray raw(const QString& target) const { return wf.read(path_of(target)); }
  bool has_file(const QString& target) const { return QFileInfo(path_of(target)).isFile(); }
  static ojson parse(const QByteArray& b) { return ojson::parse(b.constData(), b.constData() + b.size()); }
  ojson json(const QString& target) const { return parse(raw(target)); }
  static QStringList keys_of(const ojson& o) {
    QStringList out;
    for (auto it = o.begin(); it != o.end(); ++it) out << QString::fromStdString(it.key());
    return out;
  }
  static unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
  }
  static QStringList lead_files() {
    return QDir(LEAD_FILES_DIR).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  }
  qint64 exec(const QString& sql, const DbParams& params = {}) {
    auto c = conn();
    DbCursor cur = c->execute(sql, params);
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  qint64 customer(const QString& full_name, const QString& company = {}) {
    return add_customer({{U("full_name"), full_name}, {U("company"), company}});
  }

  LogCapture log;
};

}  // namespace vm::test
