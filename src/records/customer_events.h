#pragma once
// The customer timeline (`customer_events`), the cooperation entries at most once per
// customer and exhibition, and the conversation event log (`message_events`) that the
// live progress skeleton replays. Writers commit their own row in a write transaction
// (a part of the caller's, when the thread has one open); readers hand the connection
// back untouched.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace vm {

class DbCursor;

// Appends one timeline entry (content cut to 200 characters, empty type stored as
// "事件"). Nothing for customer id 0, nor for a customer that no longer exists (one
// deleted while its run still reported). Returns whether the row was written; never throws.
bool log_customer_event(qint64 customer_id, const QString& event_type, const QString& content = {});

// The same entry written on the caller's cursor, committed with the caller's other rows:
// the new row's id, 0 when none was written. Throws what the statement throws.
qint64 log_customer_event(DbCursor& cur, qint64 customer_id, const QString& event_type, const QString& content);

// The timeline entry of a change the salesperson made to the customer by hand (a field, a
// move, a pin, a show binding), written on the caller's cursor so that it is committed
// with the change itself: the undo of an import keeps every customer that carries one.
// Throws what the statement throws.
inline const QString HAND_EDIT_EVENT = QStringLiteral("手动修改");
void log_hand_edit(DbCursor& cur, qint64 customer_id, const QString& content);
// Its text for a value set by hand: "联系电话 改为 13800000000", "备注 已清空".
QString hand_edit_text(const QString& label, const QString& value);
// The labels of the hand edits that file a customer under a product line: a move in the
// tree (a menu or a drop) and the profile's product-line edit.
inline const QString HAND_EDIT_GROUP = QStringLiteral("分组");
inline const QString HAND_EDIT_PRODUCT_LINE = QStringLiteral("产品线");
// Whether the salesperson has filed the customer under its product line by hand: an AI
// pick then leaves the line alone. Throws what the statement throws.
bool product_line_set_by_hand(DbCursor& cur, qint64 customer_id);

// Records that the customer agreed to cooperate at an exhibition (the argument, else
// the exhibition in focus). True when a new entry was written; false when one exists
// for that exhibition, for id 0, or when the write failed.
bool record_cooperation_event(qint64 cid, const QString& exhibition = {});

// The exhibitions of the customer's cooperation entries, newest first, each once.
QStringList get_cooperation_exhibitions(qint64 cid);

// Stores one conversation event; a "progress" event within `min_gap` seconds of the
// customer's last accepted event is dropped, and a customer that no longer exists gets
// none. Never throws.
void log_message_event(qint64 customer_id, const QString& kind, const QString& payload = {},
                       qint64 msg_id = 0, double min_gap = 2.0);

using MessageEvent = std::pair<QString, QString>;  // kind, payload
// The customer's newest `limit` events, oldest first; empty on any failure.
std::vector<MessageEvent> load_message_events(qint64 customer_id, int limit = 40);

// Test access: the clock of the progress throttle (seconds since the epoch) and its map.
void _set_event_clock(std::function<double()> clock);
void _reset_event_throttle();

}  // namespace vm
