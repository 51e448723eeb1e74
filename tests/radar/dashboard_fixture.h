/*
 * Turns short lists of column and value pairs into INSERT statements, so a test names just the
 * columns its case depends on. Most row writers lay the caller's extra columns over their own
 * defaults with merged and hand the result to insert, which commits and gives back the new row id.
 * Links, pool entries and messages take ids that earlier calls returned, so a test writes its
 * customers and intel items first. Between the cases of a table, wipe clears the rows while the
 * settings made in SetUp stay.
 */
#pragma once
// A database built by the real schema run with Beijing's today pinned, and small writers
// of the rows the dashboard reads: customers, intel items, links, pool entries, messages.
#include <QPair>
#include <algorithm>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "core/config_store.h"
#include "intel/intel_fixture.h"

namespace vm::test {

using Cols = QList<QPair<QString, QVariant>>;

// `base` with the columns of `more` added or replaced.
inline Cols merged(Cols base, const Cols& more) {
  for (const auto& m : more) {
    // The match is by exact column name and a hit is overwritten in place, so customer("A",
    // {{"status", "x"}}) still sends two columns, name and status, with status "x". If `more`
    // names a column twice, the later value wins.
    auto it = std::find_if(base.begin(), base.end(), [&](const auto& p) { return p.first == m.first; });
    if (it != base.end()) it->second = m.second;
    else base << m;
  }
  return base;
}

class DashboardTest : public IntelDbTest {
 protected:
  void SetUp() override {
    IntelDbTest::SetUp();
    CONFIG.set("view_mode", "project");
    CONFIG.set("sales_name", "");
  }

  // Empties the tables the dashboard reads, for the next case of a table.
  void wipe() {
    auto c = conn();
    // A table name cannot be bound as a parameter, so it is joined into the text from this fixed
    // list.
    for (const char* t : {"customers", "daily_intel", "customer_intel", "intel_pool", "messages", "radar_feedback"})
      c->execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
    c->commit();
  }

  qint64 insert(const QString& table, const Cols& cols) {
    QStringList names, marks;
    DbParams values;
    for (const auto& [name, value] : cols) {
      names << name;
      marks << QStringLiteral("?");
      values << value;
    }
    auto c = conn();
    // Two columns a and b give "(a,b) VALUES (?,?)": names go into the text and values are bound
    // in the same order. An empty `cols` would give an empty column list, which is a syntax error.
    DbCursor cur = c->execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(table, names.join(QStringLiteral(",")), marks.join(QStringLiteral(","))),
                              values);
    c->commit();
    return cur.lastrowid();
  }
  // A live customer; `more` adds or replaces columns.
  qint64 customer(const QString& name, const Cols& more = {}) {
    return insert(QStringLiteral("customers"),
                  merged({{QStringLiteral("name"), name}, {QStringLiteral("status"), QStringLiteral("跟进中")}}, more));
  }
  qint64 intel(const QString& content, const QString& date, const Cols& more = {}) {
    return insert(QStringLiteral("daily_intel"),
                  merged({{QStringLiteral("content"), content}, {QStringLiteral("intel_date"), date}}, more));
  }
  qint64 link(qint64 cid, qint64 iid, const QString& date, const Cols& more = {}) {
    return insert(QStringLiteral("customer_intel"), merged({{QStringLiteral("customer_id"), cid},
                                                            {QStringLiteral("intel_id"), iid},
                                                            {QStringLiteral("intel_date"), date},
                                                            {QStringLiteral("status"), QStringLiteral("unread")}},
                                                           more));
  }
  void pool(qint64 iid, const QString& last_seen, const Cols& more = {}) {
    insert(QStringLiteral("intel_pool"),
           merged({{QStringLiteral("intel_id"), iid}, {QStringLiteral("last_seen"), last_seen}}, more));
  }
  void message(qint64 cid, const QString& role, const QString& at) {
    insert(QStringLiteral("messages"), {{QStringLiteral("customer_id"), cid},
                                        {QStringLiteral("role"), role},
                                        {QStringLiteral("created_at"), at}});
  }
};

}  // namespace vm::test
