#pragma once
// Reading a whole table fast: each row's columns as views of their stored UTF-8 text,
// for readers that count or filter every row and keep next to nothing of it.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <type_traits>

#include "db/db.h"

namespace vm {

// Reads `SELECT <columns> <from>` on `conn` and hands every row to `fn` as an array of
// views, one per column, valid only during the call: the text of a TEXT value, a null view
// for NULL, numbers and blobs. The rows are visited inside SQLite's own loop, without
// stepping out per row. Errors throw DbError; an exception thrown by `fn` ends the read
// and reaches the caller.
void scan_text_rows(DbConnection& conn, const QStringList& columns, const QString& from,
                    void (*fn)(void* ctx, const QByteArrayView* cols), void* ctx);

template <class F>
void scan_text_rows(DbConnection& conn, const QStringList& columns, const QString& from, F&& fn) {
  using Fn = std::remove_reference_t<F>;
  scan_text_rows(
      conn, columns, from, [](void* ctx, const QByteArrayView* cols) { (*static_cast<Fn*>(ctx))(cols); },
      const_cast<void*>(static_cast<const void*>(&fn)));
}

}  // namespace vm
