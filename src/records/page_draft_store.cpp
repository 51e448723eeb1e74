/*
 * Stores one page_drafts row per page key, with the lists held as JSON text, and hands its
 * contents out once. Every write goes through change(), which reads the row, lets a callback edit
 * it in memory and writes it back inside one write transaction. The takes first probe with holds()
 * under a read lease, so an empty page costs no write lock, and return what they removed only when
 * change() reports it stored. The line and pictures are taken apart from the unsaved answers, so
 * either part can outlive the other in the row.
 */
#include "records/page_draft_store.h"

#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// Text that does not parse or is not an array gives an empty list, and elements that are not
// strings are skipped, so a damaged column does not stop the page.
QStringList list_of(const QString& json) {
  QStringList out;
  try {
    const ojson v = ojson::parse(to_utf8(json));
    if (!v.is_array()) return out;
    for (const ojson& e : v)
      if (e.is_string()) out << from_utf8(e.get<std::string>());
  } catch (const std::exception&) {
  }
  return out;
}

// An empty list is written as [], the exact text that the queries on `pictures` and `unsaved`
// compare with to find rows that hold something.
QString json_of(const QStringList& list) {
  ojson v = ojson::array();
  for (const QString& s : list) v.push_back(to_utf8(s));
  return from_utf8(v.dump());
}

std::vector<UnsavedAnswer> answers_of(const QString& json) {
  std::vector<UnsavedAnswer> out;
  try {
    const ojson v = ojson::parse(to_utf8(json));
    if (!v.is_array()) return out;
    for (const ojson& e : v) {
      if (!e.is_object()) continue;
      // A missing member reads as empty text; one of another type throws, which ends the loop and
      // returns the answers read before it.
      out.push_back({from_utf8(e.value("text", std::string())), from_utf8(e.value("error", std::string()))});
    }
  } catch (const std::exception&) {
  }
  return out;
}

QString json_of(const std::vector<UnsavedAnswer>& list) {
  ojson v = ojson::array();
  for (const UnsavedAnswer& a : list) v.push_back({{"text", to_utf8(a.text)}, {"error", to_utf8(a.error)}});
  return from_utf8(v.dump());
}

struct Row {
  QString line;
  QStringList pictures;
  std::vector<UnsavedAnswer> unsaved;
  bool empty() const { return line.isEmpty() && pictures.isEmpty() && unsaved.empty(); }
};

std::optional<Row> read_row(DbCursor& c, qint64 key) {
  c.execute(QStringLiteral("SELECT line, pictures, unsaved FROM page_drafts WHERE customer_id = ?"), {key});
  const auto r = c.fetchone();
  if (!r) return std::nullopt;
  return Row{(*r)[0].toString(), list_of((*r)[1].toString()), answers_of((*r)[2].toString())};
}

// Writes the whole entry of `key`, or removes it when nothing is left in it.
void write_row(DbCursor& c, qint64 key, const Row& row) {
  if (row.empty()) {
    c.execute(QStringLiteral("DELETE FROM page_drafts WHERE customer_id = ?"), {key});
    return;
  }
  // The row is replaced as a whole, so all three parts are written even when the edit touched one.
  // The Row must therefore come from read_row in the same transaction.
  c.execute(QStringLiteral("INSERT OR REPLACE INTO page_drafts (customer_id, line, pictures, unsaved, updated_at) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {key, row.line, json_of(row.pictures), json_of(row.unsaved),
             get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
}

// Changes the entry of `key` under the write lock; a customer's only while he exists.
KeepResult change(qint64 key, const char* what, const std::function<bool(Row&)>& edit) {
  try {
    // Opened before the read, so no other writer can change the row between read_row and
    // write_row.
    WriteTransaction tx;
    DbCursor c = tx.cursor();
    // The new-card page has no customers row to look for.
    if (key != NEW_CARD_DRAFT) {
      c.execute(QStringLiteral("SELECT 1 FROM customers WHERE id = ?"), {key});
      if (!c.fetchone()) return KeepResult::nothing;
    }
    Row row = read_row(c, key).value_or(Row{});
    // An edit that returns false has nothing to store; its changes to `row` are dropped unwritten.
    if (!edit(row)) return KeepResult::nothing;
    write_row(c, key, row);
    c.close();
    tx.commit();
    return KeepResult::stored;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[草稿] ") + QString::fromUtf8(what) + QStringLiteral("失败：") + error_text(e));
    return KeepResult::failed;
  }
}

// Whether `text` holds `line` as whole lines: where it starts and ends a line of `text`.
bool holds_as_lines(const QString& text, const QString& line) {
  // Hits inside a longer line are passed over: for line b in the text ab, newline, b, the hit at 1
  // follows an a and fails, while the hit at 3 follows the newline and ends the text.
  for (qsizetype at = text.indexOf(line); at >= 0; at = text.indexOf(line, at + 1)) {
    const qsizetype end = at + line.size();
    if ((at == 0 || text[at - 1] == QLatin1Char('\n')) && (end == text.size() || text[end] == QLatin1Char('\n')))
      return true;
  }
  return false;
}

// Whether `key` has an entry with something in `what` (a read: most drawings find none and
// take no lock).
bool holds(qint64 key, const QString& what) {
  try {
    // `what` is pasted into the SQL, so it must stay a fixed condition from the code, never user
    // text. An error counts as nothing held, which leaves the entry for a later take.
    ReadLease lease;
    return lease->execute(QStringLiteral("SELECT 1 FROM page_drafts WHERE customer_id = ? AND (") + what +
                              QStringLiteral(")"),
                          {key})
        .fetchone()
        .has_value();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[草稿] 读取失败：") + error_text(e));
    return false;
  }
}

}  // namespace

QString line_before(const QString& line, const QString& text) {
  if (py_strip(line).isEmpty() || holds_as_lines(text, line)) return text;
  // A blank `text` is dropped, so the result does not end in an empty line.
  return py_strip(text).isEmpty() ? line : line + QLatin1Char('\n') + text;
}

KeepResult keep_page_text(qint64 key, const QString& line, const QStringList& pictures) {
  if (key < 0) return KeepResult::nothing;
  return change(key, "保留文字和截图", [&](Row& row) {
    bool kept = false;
    if (!py_strip(line).isEmpty()) {
      // Kept before what was kept already: the newer line comes first.
      row.line = line_before(line, row.line);
      // Set even when line_before found the line there already: the caller then hears stored, as
      // the line is kept. A picture that is already listed counts the same way.
      kept = true;
    }
    for (const QString& p : pictures) {
      if (p.isEmpty()) continue;
      if (!row.pictures.contains(p)) row.pictures << p;
      kept = true;
    }
    return kept;
  });
}

KeepResult keep_unsaved_answer(qint64 cid, const QString& text, const QString& error) {
  // Unlike page text, an answer needs a real customer, so key 0 is refused too.
  if (cid <= 0 || py_strip(text).isEmpty()) return KeepResult::nothing;
  return change(cid, "保留未保存的回复", [&](Row& row) {
    row.unsaved.push_back({text, error});
    return true;
  });
}

KeptText take_page_text(qint64 key) {
  KeptText out;
  if (key < 0 || !holds(key, QStringLiteral("line <> '' OR pictures <> '[]'"))) return out;
  const KeepResult taken = change(key, "取回文字和截图", [&](Row& row) {
    // Asked again under the write lock, since another take may have emptied the row after the
    // probe.
    if (row.line.isEmpty() && row.pictures.isEmpty()) return false;
    out = {row.line, row.pictures};
    // Unsaved answers stay in `row`; write_row deletes the entry only when there are none.
    row.line.clear();
    row.pictures.clear();
    return true;
  });
  // What stays in the database comes at the next take, not now as well.
  return taken == KeepResult::stored ? out : KeptText{};
}

std::vector<UnsavedAnswer> take_unsaved_answers(qint64 cid) {
  std::vector<UnsavedAnswer> out;
  if (cid <= 0 || !holds(cid, QStringLiteral("unsaved <> '[]'"))) return out;
  const KeepResult taken = change(cid, "取回未保存的回复", [&](Row& row) {
    if (row.unsaved.empty()) return false;
    // The swap leaves row.unsaved empty, and write_row stores that.
    out.swap(row.unsaved);
    return true;
  });
  return taken == KeepResult::stored ? out : std::vector<UnsavedAnswer>{};
}

QStringList kept_pictures_of(DbCursor& cur, qint64 cid) {
  const auto row = read_row(cur, cid);
  return row ? row->pictures : QStringList();
}

QStringList kept_pictures(DbCursor& cur) {
  QStringList out;
  try {
    // A picture kept for two pages appears twice.
    cur.execute_each(QStringLiteral("SELECT pictures FROM page_drafts WHERE pictures <> '[]'"), {},
                     [&out](const DbRowView& r) { out << list_of(r.text(0)); });
  } catch (const DbError& e) {
    // Only a missing table or column reads as no pictures; other database errors reach the caller,
    // who must not take them for an empty list.
    if (!e.is_missing_table_or_column()) throw;
  }
  return out;
}

}  // namespace vm
