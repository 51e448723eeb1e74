/*
 * Creates or updates one customer from a payload. The payload is parsed, an existing customer is
 * looked up by company key and contact, and either the update or the insert path writes the row.
 * With no connection given, the call uses a write transaction of its own; otherwise it is a
 * savepoint inside the caller's. An optional index, owned by the caller, carries keys from card to
 * card and is put back when a card fails. Extras such as the chat digest and the research queue
 * catch their own errors, and the timeline entry follows after the commit.
 */
#include "records/upsert_customer.h"

#include <QStringList>
#include <atomic>
#include <optional>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/working_context.h"
#include "records/customer_dedupe.h"
#include "records/customer_events.h"
#include "records/customer_exhibition_links.h"
#include "records/customer_record.h"
#include "records/customer_temperature.h"
#include "db/db.h"
#include "records/facts_ledger.h"
#include "db/schema.h"
#include "core/log.h"
#include "records/records_rules.h"
#include "core/text.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// Counts calls across threads; each thousandth one prunes the customer key log.
std::atomic<int> CALLS{0};

// What the update and insert paths share. The time is taken once per call, so the created_at and
// last_interaction of a new row are equal.
struct Card {
  UpsertPayload parsed;
  QString now;
  QString source;
};

// The timeline entry of a call on its own connection, written once the card is committed.
struct TimelineEntry {
  qint64 id;
  QString type;
  QString content;
};

QString ptext(const Card& card, const char* key) { return payload_text(card.parsed.p, key); }

const QString NO_NAME = QStringLiteral("未记姓名");

// The digest is an extra of the card: a failed write leaves the card stored.
void log_digest_failure(qint64 id, const std::exception& e) {
  log_line(QStringLiteral("[聊天摘要写入失败] cid=") + QString::number(id) + QLatin1Char(' ') + error_text(e));
}

// The stored contact (name and phone, trimmed) of a customer; empty when no row has the id.
std::pair<QString, QString> stored_contact(DbCursor& cur, qint64 id) {
  cur.execute(QStringLiteral("SELECT COALESCE(name,''), COALESCE(phone,'') FROM customers WHERE id = ?"), {id});
  if (auto row = cur.fetchone()) return {py_strip((*row)[0].toString()), py_strip((*row)[1].toString())};
  return {};
}

// A company may have several contacts, each a customer of its own: every customer that
// shares the card's key (the index's first, then the lookup's, best first) is asked in
// turn, and the first with the card's contact is the hit. Phones are compared as
// written here, unlike the lookup.
std::pair<qint64, QString> _upsert_find_existing(DbConnection& c, DbCursor& cur, DedupeIndex* index,
                                                 const QString& key, const UpsertPayload& u) {
  // Candidates in order of preference: the index's customer first, then those of the lookup
  // without a second copy of the first one.
  std::vector<DedupeHit> hits;
  if (index && !key.isEmpty()) {
    auto it = index->constFind(key);
    // A customer deleted since the index was read is no hit: the card would go nowhere.
    if (it != index->constEnd()) {
      if (customer_row_exists(cur, it.value()))
        hits.push_back({it.value(), QStringLiteral("索引命中")});
      else
        index->remove(key);
    }
  }
  // A card with neither name nor phone cannot tell contacts apart, so the first hit is taken for
  // it.
  const bool check_contact = !u.name.isEmpty() || !u.phone.isEmpty();
  // The lookup is spared just when the index gave a hit and there is no contact to check. With a
  // contact, the right person may be another customer of the same company.
  if (hits.empty() || check_contact) {
    try {
      for (const DedupeHit& h : find_customer_candidates(u.company, u.full_name, u.phone, &c))
        if (hits.empty() || h.id != hits.front().id) hits.push_back(h);
    } catch (const std::exception& e) {
      // After a failed lookup an index hit is still used. Without one the list is empty and the
      // card becomes a new customer.
      log_line(QStringLiteral("[查重失败] ") + error_text(e));
    }
  }
  if (hits.empty()) return {0, QString()};
  // The origin is recognised by the reason text, so this must stay the same text as the one pushed
  // for the index hit above.
  const bool from_index = hits.front().reason == QStringLiteral("索引命中");
  // Points the key at the chosen customer for later cards, unless the index already led there.
  auto remember = [&](const DedupeHit& h) {
    if (index && !key.isEmpty() && !(from_index && h.id == hits.front().id)) index->insert(key, h.id);
  };
  if (!check_contact) {
    remember(hits.front());
    return {hits.front().id, hits.front().reason};
  }
  QString first_name;
  // Say a company has contact A as id 5 and contact B as id 9. A card for B with another phone
  // passes 5, returns 9, and the index then maps the key to 9.
  for (size_t i = 0; i < hits.size(); ++i) {
    try {
      const auto [old_name, old_phone] = stored_contact(cur, hits[i].id);
      if (i == 0) first_name = old_name;
      // Name or phone alone is enough, but empty values match nothing: two contacts without a
      // phone are not the same person for that reason.
      const bool same_person = !u.name.isEmpty() && !old_name.isEmpty() && u.name == old_name;
      const bool same_phone = !u.phone.isEmpty() && !old_phone.isEmpty() && u.phone == old_phone;
      if (same_person || same_phone) {
        remember(hits[i]);
        return {hits[i].id, hits[i].reason};
      }
    } catch (const std::exception& e) {
      // The hit stands when its contact cannot be read.
      log_line(QStringLiteral("[查重联系人校验失败] ") + error_text(e));
      remember(hits[i]);
      return {hits[i].id, hits[i].reason};
    }
  }
  log_line(QStringLiteral("[查重] 同公司不同联系人：已有「%1」，本次「%2」→ 新建，不合并")
               .arg(first_name.isEmpty() ? NO_NAME : first_name, u.name.isEmpty() ? NO_NAME : u.name));
  // The id 0 sends the card to the insert path, although the company is already known.
  return {0, hits.front().reason};
}

UpsertResult _upsert_apply_update(DbCursor& cur, std::optional<TimelineEntry>* entry, qint64 exist_id,
                                  const QString& why, const Card& card) {
  const UpsertPayload& u = card.parsed;
  cur.execute(QStringLiteral("SELECT COALESCE(status,'') FROM customers WHERE id = ?"), {exist_id});
  QString old_status;
  if (auto row = cur.fetchone()) old_status = (*row)[0].toString();
  // Status is worked out from the stored one and then written in any case, as is the time of last
  // interaction. The other fields below are written just where the row is blank.
  const QString status = decide_customer_status(u.has_chat, old_status);

  BlankFill f;
  f.status = status;
  f.last_interaction = card.now;
  f.name = u.name;
  f.company = u.company;
  f.full_name = u.full_name;
  f.phone = u.phone;
  f.registration = ptext(card, "registration");
  f.role = ptext(card, "role");
  f.product_line = ptext(card, "product_line");
  f.product_subline = ptext(card, "product_subline");
  f.note = ptext(card, "note");
  f.industry = ptext(card, "industry");
  f.exhibition_ids = bound_after_renames(ptext(card, "exhibition_ids"));
  f.customer_grade = ptext(card, "grade");
  fill_customer_blanks(cur, exist_id, f);

  const QString d = py_strip(ptext(card, "digest"));
  if (!d.isEmpty()) {
    try {
      cur.execute(QStringLiteral("SELECT COALESCE(chat_digest,'') FROM customers WHERE id = ?"), {exist_id});
      QString stored;
      if (auto row = cur.fetchone()) stored = (*row)[0].toString();
      // The new digest goes last and the cut keeps the end, so the oldest text is lost first. With
      // 790 stored characters, the separator and 30 new ones, 821 are cut to 800 and the first 21
      // go.
      const QString joined = stored.isEmpty() ? d : stored + QStringLiteral("；") + d;
      update_customer(cur, exist_id, {{QStringLiteral("chat_digest"), cp_right(joined, 800)}});
    } catch (const std::exception& e) {
      log_digest_failure(exist_id, e);
    }
  }
  if (entry)
    entry->emplace(TimelineEntry{exist_id, QStringLiteral("建档更新"),
                                 card.source + QStringLiteral("：命中已有客户（") + why + QStringLiteral("），已补空字段")});
  return {exist_id, QStringLiteral("updated")};
}

// An absent or falsy value means the current organizer. Fractions are cut, and text must hold a
// whole number; otherwise the exception fails the whole card and not just this field.
qint64 organizer_from_payload(const ojson& p, DbConnection& c) {
  auto it = p.find("organizer_id");
  if (it == p.end() || !json_truthy(*it)) return current_organizer_id(&c);
  if (it->is_number_integer()) return it->get<qint64>();
  if (it->is_number_float()) return static_cast<qint64>(it->get<double>());
  // A false value has already left through the falsy branch, so a boolean here is true.
  if (it->is_boolean()) return 1;
  if (it->is_string()) {
    bool ok = false;
    const qint64 v = py_strip(QString::fromStdString(it->get<std::string>())).toLongLong(&ok);
    if (ok) return v;
  }
  throw std::invalid_argument("organizer_id is not a whole number: " + it->dump());
}

UpsertResult _upsert_insert_new(DbConnection& c, DbCursor& cur, std::optional<TimelineEntry>* entry,
                                DedupeIndex* index, const QString& key, const Card& card) {
  const UpsertPayload& u = card.parsed;
  QString status = decide_customer_status(u.has_chat);
  const QString hint = py_strip(ptext(card, "status_hint"));
  // These three hints replace the computed status; other hints are ignored. This comes before the
  // temperature, whose floor depends on the final status.
  if (hint == QStringLiteral("合作客户") || hint == QStringLiteral("已关闭") || hint == QStringLiteral("休眠"))
    status = hint;
  const QString base = decide_customer_temperature(ptext(card, "digest"), card.now);
  const QString floor = temperature_floor(status, {}, current_show());
  const QString temperature = apply_temperature_floor(base, floor);

  QString product_line = ptext(card, "product_line");
  if (product_line.isEmpty()) product_line = QStringLiteral("未分类");
  QString grade = ptext(card, "grade");
  if (grade.isEmpty()) grade = QStringLiteral("B");
  const qint64 organizer = organizer_from_payload(u.p, c);
  const QString exhibition_ids = bound_after_renames(ptext(card, "exhibition_ids"));
  const QString industry = ptext(card, "industry");

  // The values follow the column list by position: 18 columns but 17 values, because
  // product_subline is the literal ''. A card without a short company name stores its full name in
  // both columns.
  cur.execute(QStringLiteral("INSERT INTO customers (name, company, product_line, product_subline, status, "
                             "temperature, note, created_at, last_interaction, image_path, full_name, exhibition_ids, "
                             "industry, phone, role, registration, customer_grade, organizer_id) "
                             "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {u.name, u.company.isEmpty() ? u.full_name : u.company, product_line, status, temperature,
               ptext(card, "note"), card.now, card.now, ptext(card, "image_path"), u.full_name, exhibition_ids,
               industry, u.phone, ptext(card, "role"), ptext(card, "registration"), grade, organizer});
  // Must be read before another INSERT on this connection replaces it.
  const qint64 id = cur.lastrowid();
  sync_customer_exhibitions(cur, id, exhibition_ids, industry);
  // A later card with the same key then finds this customer through the index.
  if (index && !key.isEmpty()) index->insert(key, id);

  const QString d = py_strip(ptext(card, "digest"));
  if (!d.isEmpty()) {
    try {
      // A new row has no older digest to keep, so the cut keeps the beginning, unlike on the
      // update path.
      update_customer(cur, id, {{QStringLiteral("chat_digest"), cp_left(d, 800)}});
    } catch (const std::exception& e) {
      log_digest_failure(id, e);
    }
  }
  if (py_strip(card.source) == QLatin1String("Excel")) {
    // The grade as the card gives it decides here, not the default "B" stored above.
    const int priority = grade_to_priority(ptext(card, "grade"));
    if (priority <= 2) {
      try {
        // A customer that is already queued is passed over by OR IGNORE and does not count as a
        // failure.
        cur.execute(QStringLiteral("INSERT OR IGNORE INTO enrich_queue (customer_id, priority, status) "
                                   "VALUES (?, ?, 'pending')"),
                    {id, priority});
      } catch (const std::exception& e) {
        // The card stays; the customer is then researched only when asked for.
        log_line(QStringLiteral("[自动补全入队失败] cid=") + QString::number(id) + QLatin1Char(' ') + error_text(e));
      }
    }
  }
  if (entry)
    entry->emplace(TimelineEntry{id, QStringLiteral("建档"),
                                 card.source + QStringLiteral("：新建客户（状态 ") + status + QStringLiteral("｜温度 ") +
                                     temperature + QStringLiteral("）")});
  return {id, QStringLiteral("created")};
}

}  // namespace

DedupeHit find_card_customer(DbConnection& conn, const QString& name, const QString& company,
                             const QString& full_name, const QString& phone) {
  try {
    ojson p = ojson::object();
    p["name"] = to_utf8(name);
    p["company"] = to_utf8(company);
    p["full_name"] = to_utf8(full_name);
    p["phone"] = to_utf8(phone);
    // The four values take the same parsing as a real card, so this check and a later upsert
    // compare the same cleaned texts.
    const UpsertPayload u = _upsert_parse_payload(p);
    DbCursor cur = conn.cursor();
    // Without an index and key the search rests on the table lookup alone, and no index is
    // changed.
    const auto [id, why] = _upsert_find_existing(conn, cur, nullptr, QString(), u);
    // A new contact of a known company also ends here as an empty hit, because it would become a
    // customer of its own.
    if (id == 0) return {};
    return {id, why};
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[查重跳过] ") + error_text(e));
    return {};
  }
}

void install_records_startup() {
  // The work runs when the registered hook is called, not at registration. The inner handler
  // covers the preparation and its commit, the outer one a transaction that cannot be opened.
  register_pending_facts_drain([] {
    try {
      WriteTransaction tx;
      try {
        ensure_customer_key_log(tx->raw());
        tx.commit();
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[查重索引准备失败] ") + error_text(e));
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[查重索引准备失败] ") + error_text(e));
    }
    // Outside the handlers above, so pending facts are drained even if the preparation failed.
    drain_pending_facts();
  });
}

void fill_customer_blanks(DbCursor& cursor, qint64 cid, const BlankFill& f) {
  // Built once and reused. The placeholders follow the order in which the columns are added here,
  // and the value list below must keep that order: a column added to one needs its value at the
  // same place in the other.
  static const QString sql = [] {
    QStringList sets;
    for (const char* col : {"name", "company", "full_name", "phone", "registration", "role"})
      sets << QStringLiteral("%1 = CASE WHEN %1 IS NULL OR %1 = '' THEN ? ELSE %1 END").arg(QLatin1String(col));
    // "未分类" counts as blank because a new card without a product line is stored with it; a real
    // product line may replace it.
    sets << QStringLiteral(
        "product_line = CASE WHEN product_line IS NULL OR product_line = '' OR product_line = '未分类' "
        "THEN ? ELSE product_line END");
    for (const char* col : {"product_subline", "note", "industry", "exhibition_ids", "customer_grade"})
      sets << QStringLiteral("%1 = CASE WHEN %1 IS NULL OR %1 = '' THEN ? ELSE %1 END").arg(QLatin1String(col));
    sets << QStringLiteral("status = ?") << QStringLiteral("last_interaction = ?");
    return QStringLiteral("UPDATE customers SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?");
  }();
  cursor.execute(sql, {f.name, f.company, f.full_name, f.phone, f.registration, f.role, f.product_line,
                       f.product_subline, f.note, f.industry, f.exhibition_ids, f.customer_grade, f.status,
                       f.last_interaction, cid});
  try {
    // The stored ids are read back because the update may have kept older ones instead of those in
    // `f`. The links must follow what the row now holds.
    cursor.execute(QStringLiteral("SELECT COALESCE(exhibition_ids,'') FROM customers WHERE id = ?"), {cid});
    QString stored;
    if (auto row = cursor.fetchone()) stored = (*row)[0].toString();
    // An error in this step is swallowed, and the columns filled above stay as written.
    sync_customer_exhibitions(cursor, cid, stored);
  } catch (const std::exception&) {
  }
}

UpsertResult upsert_customer(const ojson& payload, DbConnection* conn, const QString& source, DedupeIndex* index) {
  // The key with its earlier customer; an inner nullopt means that the index did not have the key.
  std::optional<std::pair<QString, std::optional<qint64>>> index_before;  // restored on failure
  std::optional<TimelineEntry> entry;
  UpsertResult result;
  prepare_dedupe_memo();
  try {
    // The caller's connection: the call is a part of the caller's transaction. Else the
    // thread's own, committed here (a part of the thread's open write, if there is one).
    const bool own = conn == nullptr;
    std::optional<WriteTransaction> tx;
    std::optional<WriteGuard> lock;
    if (own) {
      tx.emplace();
      // From here on both cases work through the same pointer, whoever owns the connection.
      conn = &tx->conn().raw();
    } else {
      lock.emplace();
    }
    Card card;
    card.parsed = _upsert_parse_payload(payload);
    card.now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    card.source = source;
    DbConnection& c = *conn;
    try {
      ensure_customer_key_log(c);
    } catch (const std::exception&) {
      // The lookup then reads the whole table.
    }
    // Declared after the lock: a failure is undone before the lock goes.
    std::optional<Savepoint> part;
    // On the caller's connection a failed card is undone by itself, and the caller's earlier
    // writes remain. The key log is prepared before this point, so undoing the card does not undo
    // it.
    if (!own) part.emplace(c);
    if (++CALLS % 1000 == 0) {
      try {
        prune_customer_key_log(c);
      } catch (const std::exception&) {
      }
    }

    DbCursor cur = c.cursor();
    const QString key = effective_dedupe_key(card.parsed.company, card.parsed.full_name, card.parsed.phone);
    if (index && !key.isEmpty()) {
      auto it = index->constFind(key);
      // Taken before the lookup, since the lookup may already remove a stale entry or point the
      // key elsewhere.
      index_before.emplace(key, it == index->constEnd() ? std::nullopt : std::optional<qint64>(it.value()));
    }
    const auto [exist_id, why] = _upsert_find_existing(c, cur, index, key, card.parsed);
    // On the caller's connection no timeline entry is prepared, so none is written for such a
    // call.
    std::optional<TimelineEntry>* own_entry = own ? &entry : nullptr;
    result = exist_id != 0 ? _upsert_apply_update(cur, own_entry, exist_id, why, card)
                           : _upsert_insert_new(c, cur, own_entry, index, key, card);
    if (own) tx->commit();
    else part->release();
  } catch (const std::exception& e) {
    // The transaction or savepoint has been left without a commit by now. The index lives in
    // memory and is not covered by that, so it is reset by hand; otherwise it could name a
    // customer whose row was undone.
    if (index && index_before) {
      if (index_before->second)
        index->insert(index_before->first, *index_before->second);
      else
        index->remove(index_before->first);
    }
    log_line(QStringLiteral("[唯一写入口失败] ") + error_text(e));
    UpsertResult failed;
    // Marks a storage failure with the database's code, so the caller can tell it from a card that
    // failed for another reason.
    if (const auto* db = dynamic_cast<const DbError*>(&e); db && db->is_storage_failure()) failed.storage_failure = db->code();
    return failed;
  }
  // A transaction of its own, after the card's: its failure leaves the card stored.
  if (entry) log_customer_event(entry->id, entry->type, entry->content);
  return result;
}

}  // namespace vm
