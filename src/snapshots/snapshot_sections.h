#pragma once
// The sections of a customer's snapshot file that do not come from its row: the key
// lines of its latest "企业底牌" report, its quality, its newest events and radar pushes,
// its last sent script and the edition's organizer. Headless: the snapshot writer's
// thread and the tests call them.
//
// The five customer readers run one bounded query each on the caller's cursor, take no
// lock, write nothing and return their empty value on any failure, so an odd stored
// value or a missing table never stops a snapshot.
#include <QString>
#include <utility>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// {main_attack (≤40), wechat_copy (≤400), phone_script (≤200), evidence_count,
// generated_at}; an empty object without a report message.
ojson _sync_read_report(DbCursor& cur, qint64 cid, const QString& last_interaction);
// The report block cut from one report text (the reader's pattern work).
ojson snapshot_report_block(const QString& content, const QString& last_interaction);

// (score, reason) of the customer's enrichment row; (0, "") without one.
std::pair<int, QString> _sync_read_quality(DbCursor& cur, qint64 cid);

// The 5 newest events, newest first: [{type, text (≤120), at}].
ojson _sync_read_events(DbCursor& cur, qint64 cid);

// The 3 newest pushes whose intel item still exists, newest first: [{date, text (≤120)}].
ojson _sync_read_radar(DbCursor& cur, qint64 cid);

// The most recently sent script (≤200), "" when none.
QString _sync_read_sent(DbCursor& cur, qint64 cid);

// {id, code, name} of the current edition's organizer. Makes sure its row exists and
// carries the host company's name (briefly under DB_WRITE_LOCK).
ojson _sync_read_organizer();

}  // namespace vm
