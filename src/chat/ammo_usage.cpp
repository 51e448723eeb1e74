/*
 * Records which blocks were sent to a customer, in the ammo_usage table and in the library's
 * used_by lists. _record_ammo_usage takes the ids from the caller or from the hidden comment of a
 * stored message, writes the missing rows, and only then queues the library change made by
 * mark_blocks_used. refresh_list redraws the list after the change is queued, and again if saving
 * it fails. Database errors are logged or read as "no ids".
 */
#include "chat/ammo_usage.h"

#include <QRegularExpression>
#include <algorithm>

#include "chat/answer_ops.h"
#include "chat/reply_controller.h"
#include "chat/script_extract.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// The ids of the message's hidden comment; empty on any failure.
QStringList bids_of_message(std::optional<qint64> msg_id) {
  try {
    auto conn = get_connection();
    QString content;
    {
      auto c = conn->cursor();
      // Without a message id this binds NULL, which equals no id in SQL, so no row is found.
      c.execute(QStringLiteral("SELECT content FROM messages WHERE id = ?"), {msg_id ? QVariant(*msg_id) : QVariant()});
      if (const auto row = c.fetchone()) content = (*row)[0].toString();
    }
    conn->close();
    return content.isEmpty() ? QStringList() : extract_ammo_bids(content);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

QStringList extract_ammo_bids(const QString& content) {
  // Only the first such comment is read, and its list cannot contain ">". The lazy group leaves
  // trailing white space outside, so "ammo: a1, b2" gives a1 and b2.
  static const QRegularExpression comment = uregex(QStringLiteral("<!--\\s*ammo:\\s*([^>]+?)\\s*-->"));
  const auto m = comment.match(content);
  if (!m.hasMatch()) return {};
  QStringList out;
  for (const QString& piece : m.captured(1).split(QLatin1Char(','))) {
    const QString id = py_strip(piece);
    if (!id.isEmpty()) out << id;
  }
  return out;
}

// Returns true only if some block gained the customer. With used_by [5] and customer 7 the list
// becomes [5, 7]; a second run changes nothing and returns false. Missing levels are never
// created, and ids unknown to this exhibition are skipped.
bool mark_blocks_used(nlohmann::ordered_json& library, const QString& exhibition, const QStringList& bids, qint64 cid) {
  if (!library.is_object()) return false;
  auto exs = library.find("exhibitions");
  if (exs == library.end() || !exs->is_object()) return false;
  auto ex = exs->find(to_utf8(exhibition));
  if (ex == exs->end() || !ex->is_object()) return false;
  auto blocks = ex->find("blocks");
  if (blocks == ex->end() || !blocks->is_object()) return false;
  bool changed = false;
  for (const QString& bid : bids) {
    auto block = blocks->find(to_utf8(bid));
    if (block == blocks->end() || !block->is_object()) continue;
    auto used = block->find("used_by");
    // A missing used_by, or one that is not a list, is replaced by a list of this customer alone.
    if (used == block->end() || !used->is_array()) {
      (*block)["used_by"] = nlohmann::ordered_json::array({cid});
      changed = true;
      continue;
    }
    const bool listed = std::any_of(used->begin(), used->end(), [cid](const nlohmann::ordered_json& v) {
      return v.is_number_integer() && v.get<qint64>() == cid;
    });
    if (listed) continue;
    used->push_back(cid);
    changed = true;
  }
  return changed;
}

void AmmoUsageRecorder::_record_ammo_usage(std::optional<qint64> msg_id, const QString& content,
                                           const std::optional<QString>& direct_bid, std::optional<qint64> customer) {
  const QStringList bids = direct_bid ? QStringList{*direct_bid} : bids_of_message(msg_id);
  if (bids.isEmpty()) return;
  const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  QString saying = _extract_saying(content);
  // If no script can be extracted, the start of the answer is stored in its place.
  if (saying.isEmpty() || saying.contains(QStringLiteral("未提取到话术"))) saying = cp_left(content, 500);
  const QString exhibition = current_show(DEFAULT_SHOW);

  // The rows first; the shared library takes its marks only once they are committed.
  std::optional<qint64> cid;
  QStringList newly_used;
  if (direct_bid) {
    // The send record has written the block's row for the customer it was made for.
    if (!customer) return;
    cid = customer;
    newly_used = bids;
  } else {
    WriteTransaction tx(WriteTransaction::lock_only);
    try {
      auto c = tx.open()->cursor();
      c.execute(QStringLiteral("SELECT customer_id FROM messages WHERE id = ?"), {msg_id ? QVariant(*msg_id) : QVariant()});
      if (const auto row = c.fetchone()) {
        const qint64 customer = (*row)[0].toLongLong();
        for (const QString& bid : bids) {
          c.execute(QStringLiteral("SELECT id FROM ammo_usage WHERE block_id = ? AND customer_id = ?"), {bid, customer});
          // A block already recorded for the customer keeps its first time and script. An id
          // repeated in the message also stops here, since this connection sees its own insert.
          if (c.fetchone()) continue;
          c.execute(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES (?, ?, ?, ?)"),
                    {bid, customer, now, saying});
          newly_used << bid;
        }
        tx.commit();
        // Set only after the commit, so a missing message or a failed write leaves it empty and
        // the function stops before touching the library.
        cid = customer;
      }
    } catch (const std::exception& e) {
      tx.end();
      log_line(QStringLiteral("[记录弹药使用失败] ") + error_text(e));
      cid.reset();
    }
  }
  if (!cid) return;

  // The marks show at once; a save that fails takes them back, and the list follows.
  AmmoChangeOptions when;
  when.context = &alive_;
  // Copies the customer id because the answer may come after this call has returned.
  when.answered = [this, customer = *cid](bool stored) {
    if (!stored) refresh_list(customer);
  };
  // This function uses the locals by reference, so it has to run before the call returns.
  // newly_used may be empty when all rows existed; the library then stays unchanged.
  queue_ammo_library_change(
      [&](nlohmann::ordered_json& library) { return mark_blocks_used(library, exhibition, newly_used, *cid); },
      std::move(when));
  refresh_list(*cid);
}

void AmmoUsageRecorder::refresh_list(qint64 cid) {
  // The user may have opened another customer before a save is answered, and that customer's list
  // must not be overwritten.
  if (s_.current_customer_id != cid) return;
  try {
    ReadLease lease;
    QString product_line;
    {
      auto c = lease.cursor();
      c.execute(QStringLiteral("SELECT product_line FROM customers WHERE id = ?"), {cid});
      if (const auto row = c.fetchone()) product_line = (*row)[0].toString();
    }
    // Ended before the redraw, so the read connection is not held while the list is rebuilt.
    lease.end();
    ops_._refresh_ammo_list(product_line, cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[刷新弹药UI读取失败] ") + error_text(e));
  }
}

}  // namespace vm
