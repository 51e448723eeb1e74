/*
 * Describes the columns of `customers` in one table and derives from it how rows are read and
 * which fields may be written. A row is turned into a Customer by looking up its column names in
 * that table, and an update is checked against the same entries before its statement is built. The
 * functions run on the caller's cursor and leave the commit to the caller. An update that sets the
 * show list also brings the customer's show links into step, so both changes belong to the same
 * transaction.
 */
#include "records/customer_record.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <array>

#include "records/customer_exhibition_links.h"
#include "db/db.h"
#include "core/log.h"

namespace vm {

namespace {

// The member name doubles as the column name, so the two must be spelled alike. Each entry sets
// one of the two member pointers and leaves the other null; readers test `text` to tell which one
// to use.
#define VM_TXT(col, def, reads, up) \
  CustomerColumn { #col, ColumnType::Text, def, reads, up, &Customer::col, nullptr }
#define VM_INT(col, def, up) \
  CustomerColumn { #col, ColumnType::Integer, def, "0", up, nullptr, &Customer::col }

constexpr bool W = true;   // writable through update_customer
constexpr bool R = false;  // written only by the card write path or its owner's own statement

// The default is SQL text, so a string default carries its own quotes. It is separate from what
// NULL reads as: a NULL status reads as empty although its default is '待破冰', while a NULL grade
// reads as "B". Change the array size along with the entries: one too many does not compile, one
// too few leaves an empty entry at the end.
const std::array<CustomerColumn, 47> COLUMNS = {{
    VM_INT(id, nullptr, R),
    VM_TXT(name, nullptr, "", W),
    VM_TXT(company, nullptr, "", W),
    VM_TXT(product_line, nullptr, "", W),
    VM_TXT(status, "'待破冰'", "", W),
    VM_TXT(note, nullptr, "", W),
    VM_TXT(created_at, nullptr, "", R),
    VM_TXT(last_interaction, nullptr, "", W),
    VM_TXT(image_path, nullptr, "", R),
    VM_TXT(full_name, nullptr, "", W),
    VM_TXT(search_confidence, nullptr, "", W),
    VM_TXT(anchor_name, nullptr, "", R),
    VM_TXT(search_evidence, nullptr, "", R),
    VM_TXT(history_summary, nullptr, "", R),
    VM_INT(summary_until_id, "0", R),
    VM_TXT(phone, nullptr, "", W),
    VM_TXT(role, nullptr, "", R),
    VM_TXT(focus, nullptr, "", W),
    VM_TXT(registration, nullptr, "", W),
    VM_TXT(temperature, nullptr, "", W),
    VM_INT(is_pinned, "0", R),
    VM_TXT(exhibition_ids, "''", "", W),
    VM_TXT(role_type, nullptr, "", R),
    VM_TXT(exhibition_profiles, "'{}'", "", R),
    VM_TXT(product_subline, nullptr, "", R),
    VM_INT(ignored_count, "0", W),
    VM_TXT(industry, "''", "", W),
    VM_INT(private_radar_done, "0", R),
    VM_TXT(customer_grade, "'B'", "B", W),
    VM_TXT(time_window, "''", "", R),
    VM_TXT(time_logic, "''", "", R),
    VM_TXT(customer_type, "''", "", R),
    VM_TXT(target_country, "''", "", R),
    VM_TXT(overseas_gaps, "''", "", R),
    VM_TXT(booth_need, "''", "", R),
    VM_TXT(budget, "''", "", R),
    VM_TXT(import_batch_id, "''", "", R),
    VM_INT(is_activated, "0", R),
    VM_TXT(time_logic_at, "''", "", R),
    VM_TXT(time_basis, "''", "", R),
    VM_TXT(chat_digest, "''", "", W),
    VM_INT(temperature_locked, "0", R),
    VM_INT(grade_locked, "0", R),
    VM_INT(organizer_id, "0", R),
    VM_TXT(downstream, "''", "", R),
    VM_TXT(segment_key, "''", "", R),
    VM_TXT(tenant_id, "''", "", R),
}};

#undef VM_TXT
#undef VM_INT

// Null counts as a scalar, so a column can be set to NULL. Types not named here, such as lists,
// maps and byte arrays, are refused.
bool is_scalar(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return true;
  switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Bool:
    case QMetaType::Double:
      return true;
    default:
      return false;
  }
}

// Whether a value fits the column: any scalar fits a text column; an integer column
// takes integers and texts that read as one (SQLite's affinity stores those as numbers).
bool fits(const CustomerColumn& col, const QVariant& v) {
  if (!is_scalar(v)) return false;
  if (col.type == ColumnType::Text || !v.isValid() || v.isNull()) return true;
  const int t = v.metaType().id();
  // A double passes when it survives the trip through qint64: 3.0 fits an integer column, 3.5 does
  // not.
  if (t == QMetaType::Double) {
    const double d = v.toDouble();
    return d == static_cast<double>(static_cast<qint64>(d));
  }
  // Blanks around the number are allowed: " 12 " fits, "12a" and an empty text do not. This is a
  // check only; the value is bound as it was given.
  if (t == QMetaType::QString) {
    bool ok = false;
    v.toString().trimmed().toLongLong(&ok);
    return ok;
  }
  return true;
}

}  // namespace

std::span<const CustomerColumn> customer_columns() { return COLUMNS; }

// The index is built at the first call and points into the constant table, so the pointers stay
// valid for the whole run and one column yields the same pointer each time. The test for repeated
// columns in update_customer relies on that.
const CustomerColumn* find_customer_column(const QString& name) {
  static const QHash<QString, const CustomerColumn*> by_name = [] {
    QHash<QString, const CustomerColumn*> h;
    for (const CustomerColumn& c : COLUMNS) h.insert(QString::fromLatin1(c.name), &c);
    return h;
  }();
  return by_name.value(name, nullptr);
}

// Taken from the flags of the table, so marking a column W there is all it takes to admit it.
const std::set<QString>& _CUSTOMER_UPDATABLE_COLS() {
  static const std::set<QString> cols = [] {
    std::set<QString> s;
    for (const CustomerColumn& c : COLUMNS)
      if (c.updatable) s.insert(QString::fromLatin1(c.name));
    return s;
  }();
  return cols;
}

// nullopt means that the name is unknown; an empty text or a 0 is a real value of the customer.
std::optional<QVariant> customer_field(const Customer& c, const QString& column) {
  const CustomerColumn* col = find_customer_column(column);
  if (!col) return std::nullopt;
  if (col->text) return QVariant(c.*(col->text));
  return QVariant(c.*(col->integer));
}

// Matched by name, so the order of the columns in the database does not matter. Columns the table
// does not know are ignored, and members whose column is absent from the row keep the defaults of
// Customer.
Customer customer_from_row(const DbRow& row) {
  Customer c;
  const QStringList names = row.columns();
  for (int i = 0; i < names.size(); ++i) {
    const CustomerColumn* col = find_customer_column(names[i]);
    if (!col) continue;
    const QVariant v = row[i];
    const bool null = !v.isValid() || v.isNull();
    if (col->text)
      c.*(col->text) = null ? QString::fromLatin1(col->null_reads) : v.toString();
    else
      c.*(col->integer) = null ? 0 : v.toLongLong();
  }
  return c;
}

std::optional<Customer> read_customer(DbCursor& cursor, qint64 cid) {
  cursor.execute(QStringLiteral("SELECT * FROM customers WHERE id = ?"), {cid});
  const std::optional<DbRow> row = cursor.fetchone();
  if (!row) return std::nullopt;
  return customer_from_row(*row);
}

bool customer_row_exists(DbCursor& cursor, qint64 cid) {
  cursor.execute(QStringLiteral("SELECT 1 FROM customers WHERE id = ?"), {cid});
  return cursor.fetchone().has_value();
}

// All checks come before the statement runs, so an exception from them leaves the row as it was.
// Returns the number of rows matched: 0 for no fields or an unknown id.
int update_customer(DbCursor& cursor, qint64 cid, const CustomerFields& fields) {
  if (fields.empty()) return 0;

  // Collected over all fields first, so that one message names every refused column. A null
  // pointer may enter `cols` meanwhile, but the throw below comes before it is used.
  QStringList refused;
  std::vector<const CustomerColumn*> cols;
  cols.reserve(fields.size());
  for (const auto& [name, value] : fields) {
    const CustomerColumn* col = find_customer_column(name);
    if (!col || !col->updatable) {
      if (!refused.contains(name)) refused << name;
    }
    cols.push_back(col);
  }
  if (!refused.isEmpty()) {
    std::sort(refused.begin(), refused.end());
    const QString msg = QStringLiteral("update_customer 不允许写未登记的列：%1（先加到 _CUSTOMER_UPDATABLE_COLS）")
                            .arg(refused.join(QStringLiteral(", ")));
    log_line(msg);
    throw std::invalid_argument(msg.toStdString());
  }

  // Column names go into the text from the table, values are bound. Phone and note give "UPDATE
  // customers SET phone = ?, note = ? WHERE id = ?", with the id as the last parameter.
  QString sql = QStringLiteral("UPDATE customers SET ");
  DbParams params;
  params.reserve(static_cast<qsizetype>(fields.size()) + 1);
  bool has_exhibitions = false;
  QString exhibition_ids, industry;
  for (size_t i = 0; i < fields.size(); ++i) {
    const CustomerColumn* col = cols[i];
    const QVariant& value = fields[i].second;
    const QLatin1String col_name(col->name);
    // Looks for the same column among the fields before this one; reaching position i means that
    // there is none.
    if (std::find(cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(i), col) != cols.begin() + static_cast<std::ptrdiff_t>(i)) {
      const QString msg = QStringLiteral("update_customer 同一列给了两次：%1").arg(QString(col_name));
      log_line(msg);
      throw std::invalid_argument(msg.toStdString());
    }
    if (!fits(*col, value)) {
      const QString msg = QStringLiteral("update_customer 列 %1 的值类型不对（%2）")
                              .arg(QString(col_name), QString::fromLatin1(value.typeName()));
      log_line(msg);
      throw std::invalid_argument(msg.toStdString());
    }
    if (i > 0) sql += QLatin1String(", ");
    sql += col_name;
    sql += QLatin1String(" = ?");
    params << value;
    // Both are kept for the link sync after the update. A NULL list is passed on as empty and so
    // removes the customer's links.
    if (col_name == QLatin1String("exhibition_ids")) {
      has_exhibitions = true;
      exhibition_ids = value.isNull() ? QString() : value.toString();
    } else if (col_name == QLatin1String("industry")) {
      industry = value.isNull() ? QString() : value.toString();
    }
  }
  params << cid;

  sql += QLatin1String(" WHERE id = ?");
  cursor.execute(sql, params);
  // Read before the sync, which runs its own statements on this cursor. SQLite counts a matched
  // row even when its values stay the same.
  const int matched = static_cast<int>(std::max<qint64>(0, cursor.rowcount()));
  // Comes after the update because the sync, given no industry, reads the stored one. A change of
  // industry alone does not get here, so existing links keep theirs.
  if (has_exhibitions) sync_customer_exhibitions(cursor, cid, exhibition_ids, industry);
  return matched;
}

}  // namespace vm
