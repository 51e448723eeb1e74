#pragma once
// Sample directory files for the tests, written through the database wrapper: a table
// master_companies with the columns asked for, and the layer pointed at the file.
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

#include "core/timings.h"
#include "db/db.h"
#include "public_hub/hub_db.h"
#include "support/work_folder.h"

namespace vm::test {

// The columns of the older layout: the core text columns alone.
inline QStringList hub_old_layout() { return hub_db::_TXT_COLS; }
inline QStringList hub_full_layout() { return hub_db::_TXT_COLS + hub_db::_DISPLAY_COLS; }

// One row by column name; columns not named are NULL.
using HubRow = std::vector<std::pair<QString, QVariant>>;

inline void write_hub_db(const QString& path, const QStringList& cols, const std::vector<HubRow>& rows) {
  QFile::remove(path);
  auto conn = DbConnection::open(path);
  QStringList defs;
  for (const QString& c : cols) defs.append(c + QStringLiteral(" TEXT"));
  conn->execute(QStringLiteral("CREATE TABLE master_companies (%1)").arg(defs.join(QStringLiteral(", "))));
  if (cols.contains(QStringLiteral("company_name"))) {
    conn->execute(QStringLiteral("CREATE INDEX idx_master_companies_name ON master_companies(company_name)"));
  }
  QStringList marks(cols.size(), QStringLiteral("?"));
  const QString sql = QStringLiteral("INSERT INTO master_companies (%1) VALUES (%2)")
                          .arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
  for (const HubRow& r : rows) {
    DbParams params;
    for (const QString& c : cols) {
      QVariant v;
      for (const auto& [k, val] : r) {
        if (k == c) v = val;
      }
      params.append(v);
    }
    conn->execute(sql, params);
  }
  conn->commit();
  conn->close();
}

inline QByteArray file_hash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A working folder with the layer pointed at <work>/public_data_hub/master_data.db.
class HubTest : public WorkFolderTest {
 protected:
  HubTest() {
    wf.write(QStringLiteral("public_data_hub/.keep"), {});
    path = wf.work() + QStringLiteral("/public_data_hub/master_data.db");
    hub_db::set_db_path(path);
    Timings t = timings();
    saved_ = t;
    t.hub_busy_timeout = std::chrono::milliseconds(50);
    set_timings(t);
  }
  ~HubTest() override { set_timings(saved_); }
  void make(const QStringList& cols, const std::vector<HubRow>& rows) { write_hub_db(path, cols, rows); }

  QString path;

 private:
  Timings saved_;
};

}  // namespace vm::test
