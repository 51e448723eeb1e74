#include "imports/excel_batch_saver.h"

#include <QHash>
#include <algorithm>
#include <optional>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db.h"
#include "db/write_slices.h"
#include "db/write_transaction.h"
#include "exhibitions/classification.h"
#include "records/company_names.h"
#include "records/customer_dedupe.h"
#include "records/customer_grade.h"
#include "records/customer_rules.h"

namespace vm {

namespace {

const QString UNCLASSIFIED = QStringLiteral("未分类");
const QString BAR = QStringLiteral("｜");
QString field(const ExcelImportRow& row, const char* name) { return py_strip(row.value(QLatin1String(name))); }

bool is_mobile(const QString& phone) {
  static const QRegularExpression re = uregex(QRegularExpression::anchoredPattern(QStringLiteral("1\\d{10}")));
  return re.match(phone).hasMatch();
}

struct ProductLine {
  QString line = UNCLASSIFIED;
  QString sub;
};

ProductLine classify(const QString& company, const QString& hint, const QString& product,
                     std::optional<QStringList>& all_lines) {
  ProductLine out;
  QStringList parts;
  if (!hint.isEmpty()) parts << hint;
  if (!product.isEmpty()) parts << product;
  const QString text = parts.join(QLatin1Char(' '));
  if (!text.isEmpty()) {
    try {
      const ClassifyResult r = strict_classify_by_dict(company, text, QString(), true);
      if (!r.first.isEmpty()) {
        out.line = r.first;
        out.sub = r.second;
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[导入分类失败] ") + company + QStringLiteral(": ") + error_text(e));
    }
    if ((out.line.isEmpty() || out.line == UNCLASSIFIED) && !hint.isEmpty()) {
      try {
        if (!all_lines) all_lines = get_all_product_lines();
        if (all_lines->contains(hint)) {
          out.line = hint;
          out.sub = cp_left(product, 100);
        }
      } catch (const std::exception&) {
      }
    }
  }
  out.sub = _excel_pick_subline(out.line, out.sub, product);
  return out;
}

constexpr qsizetype DETAIL_NAMES = 500;

QString json_string(const QString& s) {
  return from_utf8(ojson(to_utf8(s)).dump(-1, ' ', false, ojson::error_handler_t::replace));
}

QString json_list(const QStringList& names) {
  QStringList items;
  for (qsizetype i = 0; i < names.size() && i < DETAIL_NAMES; ++i) items << json_string(names[i]);
  return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A failure after which the import stops; its text is the user's.
class ImportStop : public std::runtime_error {
 public:
  explicit ImportStop(const QString& text) : std::runtime_error(text.toStdString()), text(text) {}
  QString text;
};

// The user's text of a failure that stops the import (the disk or the database file
// failed, or the record could not be written); empty for a failure of its own rows.
QString stop_text(const std::exception& e) {
  if (const auto* stop = dynamic_cast<const ImportStop*>(&e)) return stop->text;
  if (const auto* db = dynamic_cast<const DbError*>(&e); db && db->is_storage_failure())
    return storage_failure_text(db->code());
  return QString();
}

}  // namespace

QString _excel_row_note(const ExcelImportRow& row) {
  QStringList parts;
  const QString wechat = row.value(QStringLiteral("wechat"));
  const QString source = row.value(QStringLiteral("source"));
  const QString stage = field(row, "stage");
  const QString history = row.value(QStringLiteral("history"));
  if (!wechat.isEmpty()) parts << QStringLiteral("微信：") + wechat;
  if (!source.isEmpty()) parts << QStringLiteral("来源：") + source;
  if (!stage.isEmpty()) parts << QStringLiteral("原阶段：") + stage;
  if (!history.isEmpty()) parts << QStringLiteral("历史：") + cp_left(history, 200);
  return cp_left(parts.join(BAR), 400);
}

QString _excel_row_grade(const ExcelImportRow& row) {
  const QString own = cp_left(field(row, "grade").toUpper(), 1);
  if (own == u"A" || own == u"B" || own == u"C" || own == u"D") return own;
  QStringList values;
  for (const auto& [f, v] : row.fields)
    if (!v.isEmpty()) values << v;
  return decide_customer_grade(values.join(BAR)).grade;
}

ExcelPreparedChunk _excel_prepare_chunk(const std::vector<ExcelImportRow>& batch_data, ExcelImportState& state) {
  ExcelPreparedChunk chunk;
  QSet<QString> seen_phones;
  std::optional<QStringList> all_lines;  // read once per chunk, when the dictionary misses a hint
  for (std::size_t at = 0; at < batch_data.size(); ++at) {
    const ExcelImportRow& row = batch_data[at];
    const QString company = field(row, "company");
    const QString product = field(row, "product");
    const QString contact = field(row, "contact");
    const QString phone = field(row, "phone");
    if (cp_len(company) < 2) {
      ++chunk.bad_rows;
      continue;
    }
    if (!phone.isEmpty()) {
      if (!is_mobile(phone)) {
        if (++chunk.bad_phone <= 5)
          log_line(QStringLiteral("[Excel校验] 手机号格式异常：") + company + QStringLiteral(" / ") + phone);
      } else if (seen_phones.contains(phone)) {
        if (++chunk.bad_phone <= 5)
          log_line(QStringLiteral("[Excel校验] 批次内手机号重复：") + company + QStringLiteral(" / ") + phone);
      } else {
        seen_phones.insert(phone);
      }
    }
    const QString core = normalize_company_for_key(company);
    if (!core.isEmpty() && state.existing_core_names.contains(core)) {
      chunk.skipped.emplace_back(at, company);
      continue;
    }
    if (!core.isEmpty()) state.existing_core_names.insert(core);

    const QString full_name = is_archivable_full_name(company) ? company : QString();
    const ProductLine pl = classify(company, field(row, "product_line_hint"), product, all_lines);
    const QString stage = field(row, "stage");
    const QString status_hint = stage.contains(QStringLiteral("合作客户")) ? QStringLiteral("合作客户")
                                                                         : QStringLiteral("待破冰");
    ExcelPreparedRow rec;
    rec.row = at;
    rec.company_text = company;
    rec.grade = _excel_row_grade(row);
    rec.product_subline = pl.sub;
    const QString last_contact = cp_left(field(row, "last_contact"), 20);
    rec.last_interaction = last_contact.isEmpty() ? state.now : last_contact;
    rec.time_window = cp_left(field(row, "next_plan"), 120);
    const QString short_company = py_strip(_short_company(full_name.isEmpty() ? company : full_name));
    const QString stored_phone = py_strip(cp_left(phone, 40));
    rec.dedupe_key = effective_dedupe_key(short_company, full_name, stored_phone);
    ojson& p = rec.payload;
    p["name"] = to_utf8(contact);
    p["company"] = to_utf8(short_company);
    p["full_name"] = to_utf8(full_name);
    p["product_line"] = to_utf8(pl.line);
    p["product_subline"] = to_utf8(pl.sub);
    p["note"] = to_utf8(_excel_row_note(row));
    p["status_hint"] = to_utf8(status_hint);
    p["exhibition_ids"] = to_utf8(state.current_ex);
    p["industry"] = to_utf8(state.current_ind);
    p["phone"] = to_utf8(stored_phone);
    p["role"] = to_utf8(cp_left(field(row, "role"), 40));
    p["registration"] = to_utf8(cp_left(field(row, "registration"), 120));
    p["grade"] = to_utf8(rec.grade);
    rec.missing_full = full_name.isEmpty();
    chunk.records.push_back(std::move(rec));
  }
  return chunk;
}

void _excel_build_dedupe_index(ExcelImportState& state) {
  state.dedupe_index_built = true;
  try {
    ReadLease lease;
    try {
      DbCursor cur = lease.cursor();
      cur.execute_each(QStringLiteral("SELECT id, COALESCE(full_name,''), COALESCE(company,''), COALESCE(phone,'') "
                                      "FROM customers"),
                       {}, [&](const DbRowView& r) {
                         const QString key = company_dedupe_key(r.text(2), r.text(1), r.text(3));
                         if (!key.isEmpty()) state.dedupe_index.insert(key, r.integer(0).value_or(0));
                       });
    } catch (const std::exception&) {
      // What was read stands; the write path's own lookup finds the rest.
    }
  } catch (const std::exception&) {
  }
}

namespace {

// The detail's opening with its two lists, and its end with the note when there is one.
QString detail_lists(const QStringList& skipped, const QStringList& missing) {
  return QStringLiteral("{\"skipped\": ") + json_list(skipped) + QStringLiteral(", \"missing_full\": ") + json_list(missing);
}
QString detail_end(const QString& note) {
  return (note.isEmpty() ? QString() : QStringLiteral(", \"unread\": ") + json_string(note)) + QLatin1Char('}');
}

}  // namespace

QString _excel_import_detail(const QStringList& skipped, const QStringList& missing, const QString& note) {
  return detail_lists(skipped, missing) + detail_end(note);
}

void _excel_write_import_record(DbConnection& c, ExcelImportState& state, int success, int merged,
                                const QStringList& skipped_pending, const QStringList& missing_pending) {
  // The lists stop growing in the detail at 500 names: they are written out again only while they grow.
  const qsizetype skipped =
      std::min<qsizetype>(state.skipped_companies.size() + skipped_pending.size(), DETAIL_NAMES);
  const qsizetype missing =
      std::min<qsizetype>(state.missing_companies.size() + missing_pending.size(), DETAIL_NAMES);
  if (skipped != state.detail_skipped || missing != state.detail_missing) {
    const auto both = [](const QStringList& stored, const QStringList& pending) {
      return pending.isEmpty() || stored.size() >= DETAIL_NAMES ? stored : stored + pending;
    };
    state.detail_lists = detail_lists(both(state.skipped_companies, skipped_pending),
                                      both(state.missing_companies, missing_pending));
    state.detail_skipped = skipped;
    state.detail_missing = missing;
  }
  const DbParams values{state.file_name,       state.now,        state.total, qint64(success),
                        qint64(state.skipped_companies.size()) + qint64(skipped_pending.size()),
                        qint64(state.missing_full_count) + qint64(missing_pending.size()),
                        qint64(merged), state.detail_lists + detail_end(state.record_note), state.batch_no};
  DbCursor cur = c.execute(QStringLiteral("UPDATE import_batches SET file_name = ?, created_at = ?, total = ?, "
                                          "success = ?, skipped = ?, missing_full = ?, merged = ?, detail = ? "
                                          "WHERE batch_no = ?"),
                           values);
  if (cur.rowcount() > 0) return;
  c.execute(QStringLiteral("INSERT INTO import_batches (file_name, created_at, total, success, skipped, missing_full, "
                           "merged, detail, batch_no) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            values);
}

QString _excel_unfinished_note(const ExcelRowPlace& last_stored) {
  return QStringLiteral("导入没有正常结束：") + excel_place_text(last_stored) + QStringLiteral("之后的行没有导入。");
}

void _save_batch(const std::vector<ExcelImportRow>& batch_data, ExcelImportState& state, SliceWriter& writer,
                 const std::vector<ExcelRowPlace>& places) {
  ExcelPreparedChunk chunk;
  try {
    chunk = _excel_prepare_chunk(batch_data, state);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[导入落库失败] ") + error_text(e));
    return;
  }
  if (chunk.bad_rows || chunk.bad_phone)
    log_line(QStringLiteral("[Excel校验] 本批：无公司/空行 %1 条；手机号异常或重复 %2 条（已全部保留，仅提示）")
                 .arg(chunk.bad_rows)
                 .arg(chunk.bad_phone));
  // The companies of the rows left out as known, before the chunk's row `to`.
  const auto skipped_before = [&chunk](std::size_t to) {
    QStringList names;
    for (const auto& [row, company] : chunk.skipped)
      if (row < to) names << company;
    return names;
  };
  // A chunk whose rows were all left out writes nothing.
  if (chunk.records.empty()) {
    state.skipped_companies += skipped_before(batch_data.size());
    return;
  }
  if (!state.dedupe_index_built) _excel_build_dedupe_index(state);
  prepare_dedupe_memo();

  // What each row became; customers created, with their ids.
  enum class Outcome : char { None, Created, Merged };
  const std::vector<ExcelPreparedRow>& records = chunk.records;
  std::vector<Outcome> outcome(records.size(), Outcome::None);
  std::vector<qint64> created_id(records.size(), 0);
  const auto count_before = [&outcome](Outcome o, std::size_t to) {
    return int(std::count(outcome.begin(), outcome.begin() + std::ptrdiff_t(to), o));
  };
  // The companies of the customers created without a full name, of the rows before `to`.
  const auto missing_before = [&](std::size_t to) {
    QStringList names;
    for (std::size_t i = 0; i < to; ++i)
      if (outcome[i] == Outcome::Created && records[i].missing_full) names << records[i].company_text;
    return names;
  };
  bool abandoned = false;  // a row failed in a way no later row of the chunk would escape
  // The rows are written in slices of the import's writer: each a transaction under the
  // lock, committed once its work and commit have taken the writer's budget, whose commit
  // never starts the journal afresh (the writer does that in short holds of its own). The
  // writer's first connection is opened and keyed before the lock.
  const auto write_rows = [&](DbCursor& cur, std::size_t from, std::size_t to) {
    DbConnection& c = cur.connection();
    for (std::size_t i = from; i < to && !abandoned; ++i) {
      const ExcelPreparedRow& rec = records[i];
      try {
        // The customer and its batch mark stand or fall together: a customer the records
        // and the undo cannot see is never left behind.
        const QString& key = rec.dedupe_key;
        std::optional<qint64> key_before;
        if (!key.isEmpty()) {
          auto it = state.dedupe_index.constFind(key);
          if (it != state.dedupe_index.constEnd()) key_before = it.value();
        }
        Savepoint row(c);
        const UpsertResult r = upsert_customer(rec.payload, &c, QStringLiteral("Excel"), &state.dedupe_index);
        // The disk or the file failed: no later row would fare better.
        if (r.storage_failure) throw ImportStop(storage_failure_text(r.storage_failure));
        if (r.id != 0 && r.action == QStringLiteral("created")) {
          try {
            DbCursor mark = c.execute(
                QStringLiteral("UPDATE customers SET import_batch_id=?, last_interaction=?, time_window=?, "
                               "product_subline=? WHERE id=?"),
                {state.batch_no, rec.last_interaction, rec.time_window, rec.product_subline, r.id});
            if (mark.rowcount() != 1) throw std::runtime_error("the new customer's row was not marked");
            row.release();
            outcome[i] = Outcome::Created;
            created_id[i] = r.id;
          } catch (const std::exception& e) {
            if (!stop_text(e).isEmpty()) throw;
            row.end();
            if (!key.isEmpty()) {
              if (key_before)
                state.dedupe_index.insert(key, *key_before);
              else
                state.dedupe_index.remove(key);
            }
            ++state.failed_count;
            log_line(QStringLiteral("[导入标记失败] ") + rec.company_text + QStringLiteral(": ") + error_text(e));
          }
        } else {
          row.release();
          if (r.action == QStringLiteral("updated")) outcome[i] = Outcome::Merged;
        }
      } catch (const std::exception& e) {
        if (!stop_text(e).isEmpty()) throw;
        log_line(QStringLiteral("[批量导入拦截] 批次插入失败: ") + error_text(e));
        abandoned = true;
      }
    }
  };
  // Last in each slice: the events and queue places of the customers it created, and the
  // import record, which stands or falls with them: none is stored without it.
  const auto end_slice = [&](DbCursor& cur, std::size_t from, std::size_t to) {
    DbConnection& c = cur.connection();
    try {
      std::vector<DbParams> events;
      std::vector<DbParams> queue;
      for (std::size_t i = from; i < to; ++i) {
        if (outcome[i] != Outcome::Created) continue;
        const QString grade = records[i].grade.isEmpty() ? QStringLiteral("B") : records[i].grade;
        events.push_back({created_id[i], QStringLiteral("批次导入"),
                          QStringLiteral("Excel 批次 ") + state.batch_no + QStringLiteral(" 导入（等级 ") + grade +
                              QStringLiteral("）"),
                          get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
        const int priority = grade_to_priority(grade);
        if (priority <= 2) queue.push_back({created_id[i], priority});
      }
      if (!events.empty())
        c.executemany(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) "
                                     "VALUES (?, ?, ?, ?)"),
                      events);
      if (!queue.empty())
        c.executemany(QStringLiteral("INSERT OR IGNORE INTO enrich_queue (customer_id, priority, status) "
                                     "VALUES (?, ?, 'pending')"),
                      queue);
    } catch (const std::exception& e) {
      if (!stop_text(e).isEmpty()) throw;
      log_line(QStringLiteral("[导入事件/队列失败] ") + error_text(e));
    }
    if (count_before(Outcome::Created, to) == count_before(Outcome::Created, from)) return;
    // What the record says should the program end before the import does.
    if (to > 0 && records[to - 1].row < places.size()) state.record_note = _excel_unfinished_note(places[records[to - 1].row]);
    try {
      // The rows after the slice's last one are not imported yet.
      _excel_write_import_record(c, state, state.success_count + count_before(Outcome::Created, to),
                                 state.merged_count + count_before(Outcome::Merged, to),
                                 skipped_before(records[to - 1].row), missing_before(to));
    } catch (const std::exception& e) {
      if (!stop_text(e).isEmpty()) throw;
      throw ImportStop(QStringLiteral("导入记录写不进数据库（") + error_text(e) + QStringLiteral("）"));
    }
  };
  std::size_t stored = 0;
  try {
    writer.write(records.size(), write_rows, &stored, end_slice);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[导入落库失败] ") + error_text(e));
    state.storage_error = stop_text(e);
    // The rows of the chunk before the first one not stored, for the summary.
    state.rows_before_failure = stored < records.size() ? records[stored].row : batch_data.size();
  }
  // The customers of a slice that was rolled back are gone again: the index must not find them.
  if (stored < records.size()) {
    QSet<qint64> gone;
    for (std::size_t i = stored; i < records.size(); ++i)
      if (outcome[i] == Outcome::Created) gone.insert(created_id[i]);
    for (auto it = state.dedupe_index.begin(); it != state.dedupe_index.end();)
      it = gone.contains(it.value()) ? state.dedupe_index.erase(it) : std::next(it);
    // The detail written last may name them: the next record writes it afresh.
    state.detail_skipped = state.detail_missing = -1;
  }
  // Counted once they are stored.
  const int created = count_before(Outcome::Created, stored), merged = count_before(Outcome::Merged, stored);
  log_line(QStringLiteral("[导入写库] 新增 %1｜合并已有 %2").arg(created).arg(merged));
  state.success_count += created;
  state.merged_count += merged;
  state.skipped_companies += skipped_before(stored < records.size() ? records[stored].row : batch_data.size());
  const QStringList missing = missing_before(stored);
  state.missing_full_count += int(missing.size());
  state.missing_companies += missing;
  state.longest_holds = writer.longest();
}

}  // namespace vm
