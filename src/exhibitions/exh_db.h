#pragma once
// The reads this area makes on the customer database. The database layer lives
// elsewhere; the program hands this area an adapter over its pooled connection.
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vm {

class ExhDbReader {
 public:
  virtual ~ExhDbReader() = default;  // gives the connection back (an open read is rolled back)
  using Row = std::vector<std::optional<QString>>;  // cells as text, nullopt for NULL
  // Runs one read statement with its parameters bound (QString or integer values).
  // Throws std::exception on any failure, a missing table included.
  virtual std::vector<Row> query(const QString& sql, const QVariantList& params) = 0;
};

// Where this area's reads go: by default the calling thread's pooled connection
// (`get_connection`); a test may set another provider, and nullptr restores the default.
// Throws when the database cannot be opened.
using ExhDbProvider = std::function<std::unique_ptr<ExhDbReader>()>;
void set_exh_db_provider(ExhDbProvider provider);
// A reader over the calling thread's pooled connection; `close`d when destroyed.
std::unique_ptr<ExhDbReader> pooled_exh_db_reader();
std::unique_ptr<ExhDbReader> exh_db_connection();

}  // namespace vm
