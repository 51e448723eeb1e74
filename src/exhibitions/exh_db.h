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

// The calling thread's pooled connection (`get_connection`), as a reader. Throws when the
// database cannot be opened. Set by the program at start; unset, every read fails.
using ExhDbProvider = std::function<std::unique_ptr<ExhDbReader>()>;
void set_exh_db_provider(ExhDbProvider provider);
std::unique_ptr<ExhDbReader> exh_db_connection();

}  // namespace vm
