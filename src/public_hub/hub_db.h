#pragma once
// The public company directory's data layer: a read-only view of a separate company
// database, public_data_hub/master_data.db, prepared outside the program. Every
// operation opens its own read-only connection and closes it before it returns, never
// writes, never logs, and answers any failure (a missing file, table or column, a
// damaged or locked file) with its empty result.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <utility>
#include <vector>

#include "db/db.h"

namespace vm::hub_db {

// The core text columns, in the order a record keeps them.
inline const QStringList _TXT_COLS = {
    QStringLiteral("company_name"),      QStringLiteral("identity_type"),      QStringLiteral("industry_category"),
    QStringLiteral("core_black_words"),  QStringLiteral("capital_and_scale"),  QStringLiteral("downstream_industries"),
    QStringLiteral("recent_moves"),      QStringLiteral("bottleneck"),         QStringLiteral("past_exhibitions"),
    QStringLiteral("competitors"),       QStringLiteral("origin_label_risk"),  QStringLiteral("overseas_cert_gap"),
    QStringLiteral("source_urls"),       QStringLiteral("opening_hook"),       QStringLiteral("updated_at")};
// The display columns of the newer layout; they follow the text columns in a record.
inline const QStringList _DISPLAY_COLS = {
    QStringLiteral("product_lines"),   QStringLiteral("main_business"),   QStringLiteral("product_families"),
    QStringLiteral("registration"),    QStringLiteral("address"),         QStringLiteral("industry_raw"),
    QStringLiteral("decision_makers"), QStringLiteral("city"),            QStringLiteral("province"),
    QStringLiteral("export_ready"),    QStringLiteral("export_markets"),  QStringLiteral("export_mode"),
    QStringLiteral("export_certs"),    QStringLiteral("key_customers")};

// One company: column name to text, in the order of _TXT_COLS then _DISPLAY_COLS.
// A column the table lacks has no entry; NULL and empty values are the empty text.
class Record {
 public:
  bool empty() const { return fields_.empty(); }
  bool has(const QString& column) const;
  // The stored text; the empty text for an absent entry.
  QString value(const QString& column) const;
  QStringList keys() const;
  const std::vector<std::pair<QString, QString>>& fields() const { return fields_; }
  // Adds or replaces an entry (records made by hand, in tests and by callers).
  void set(const QString& column, const QString& text);

 private:
  friend Record _row_to_dict(const QStringList& cols, const QVariantList& row);
  std::vector<std::pair<QString, QString>> fields_;
};

// <folder>/public_data_hub/master_data.db for the working folder, then for `base_dir`.
QStringList _candidates(const QString& cwd, const QString& base_dir);
// The first candidate that is an existing regular file (a folder of that name does not
// count); the last candidate when none is.
QString _choose_path(const QStringList& candidates);
// The folder that holds the program (the install folder).
QString BASE_DIR();
// The database file, settled on first use from the working folder and BASE_DIR.
QString DB_PATH();
// Points the layer at another file (tests, tools).
void set_db_path(const QString& path);

// The read-only "file:" URI of `path`: backslashes become slashes, and "%", "#" and "?"
// are percent-encoded so that any folder name opens.
QString _uri(const QString& path);
// A read-only connection to DB_PATH, or none when the file is missing or does not open.
std::shared_ptr<DbConnection> _connect();
// Whether the database opens now; the table is not looked at.
bool db_ready();
// The column names of master_companies; empty when the table is missing or the read fails.
QSet<QString> _cols(DbConnection& conn);
// The record of one row, `cols` naming the selected columns in the order of `row`.
Record _row_to_dict(const QStringList& cols, const QVariantList& row);
// Runs `fn` on a fresh connection and closes it on every path. No file, no connection
// or any error gives `empty`; an error while closing is ignored.
template <class T, class F>
T _with_connection(F&& fn, T empty) {
  auto conn = _connect();
  if (!conn) return empty;
  T out = empty;
  try {
    out = fn(*conn);
  } catch (const std::exception&) {
    out = std::move(empty);
  }
  try {
    conn->close();
  } catch (const std::exception&) {
  }
  return out;
}
// Of `wanted`, in its order, the columns that `have` holds.
QStringList _present(const QStringList& wanted, const QSet<QString>& have);

}  // namespace vm::hub_db
