/*
 * Keeps style rules free of near duplicates and hands out the samples they are learned from.
 * _save_style_rule compares a new rule with each stored one through _style_rules_similar, which
 * works on normalized text, and then blocks, merges or inserts it. The sample functions count,
 * take, delete or mark waiting rows. They all run on the caller's cursor and never commit, so
 * transaction and lock belong to the caller.
 */
#include "chat/style_store.h"

#include <QStringList>
#include <stdexcept>

#include "chat/gestalt_ratio.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db.h"

namespace vm {

namespace {

// Blanks, brackets, quotes and common punctuation carry no meaning for the comparison, so
// "【逼单】别客气！" and "逼单，别客气" become equal.
bool removed_from_style_text(char32_t c) {
  if (is_py_space(c)) return true;
  switch (c) {
    case U'【': case U'】': case U'[': case U']': case U'（': case U'）': case U'(': case U')':
    case U'「': case U'」':
    case U'“': case U'”': case U'"': case U'\'': case U'’': case U'‘':
    case U'，': case U'。': case U'！': case U'？': case U'、': case U'：':
    case U';': case U',': case U'.': case U'!': case U'?':
    case U'…': case U'—': case U'-':
      return true;
    default:
      return false;
  }
}

// One statement "... WHERE id IN (?, ?, ...)" per 900 ids; a failure is ignored.
void update_ids(DbCursor& cursor, const QString& sql_with_list, const QList<qint64>& ids) {
  // Bounds the number of parameters in one statement: 2000 ids go as 900, 900 and 200. A failed
  // group does not stop the next.
  for (qsizetype from = 0; from < ids.size(); from += 900) {
    QStringList marks;
    DbParams params;
    for (const qint64 id : ids.mid(from, 900)) {
      marks << QStringLiteral("?");
      params << id;
    }
    try {
      cursor.execute(sql_with_list.arg(marks.join(QLatin1Char(','))), params);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

QString _normalize_style_text(const QString& text) {
  if (text.isEmpty()) return {};
  const QString lower = text.toLower();
  QString out;
  out.reserve(lower.size());
  // Going by whole code points keeps a character outside the basic plane, such as an emoji, from
  // being split into surrogates.
  for (const char32_t c : lower.toUcs4())
    if (!removed_from_style_text(c)) out += QString::fromUcs4(&c, 1);
  return out;
}

bool _style_rules_similar(const QString& a, const QString& b) {
  const QString na = _normalize_style_text(a);
  const QString nb = _normalize_style_text(b);
  // Texts of nothing but punctuation match no rule, not even each other; an empty string would
  // otherwise be contained in every text.
  if (na.isEmpty() || nb.isEmpty()) return false;
  if (na == nb) return true;
  // Lengths bound the ratio cheaply: 10 and 15 characters can reach 20/25 = 0.8 and are compared
  // in full, while 10 and 16 reach at most 20/26 = 0.77 and stop early.
  const qsizetype la = cp_len(na), lb = cp_len(nb);
  if (la >= 6 && (na.contains(nb) || nb.contains(na))) return true;
  // The ratio cannot pass when the shorter text, matched whole, would not reach it.
  if (2.0 * double(std::min(la, lb)) / double(la + lb) < 0.78) return false;
  return gestalt_ratio(na, nb) >= 0.78;
}

// Returns "blocked", "merged", "pending_merged", "inserted" or "error". The first similar row that
// is not passed over decides, and only a rule without one is inserted.
QString _save_style_rule(DbCursor& cursor, const QString& rule_text, const QString& dim, const QString& situation) {
  // Brand words go before the comparison, so the text compared is the text stored; a rule left
  // empty by this is refused.
  const QString rule = py_strip(scrub_brand_words(rule_text));
  if (rule.isEmpty()) return QStringLiteral("error");
  std::vector<DbRow> rows;
  try {
    cursor.execute(QStringLiteral("SELECT id, rule, COALESCE(is_active, 1), COALESCE(source_count, 1), "
                                  "COALESCE(dimension, '') FROM style_preferences"));
    rows = cursor.fetchall();
  } catch (const std::exception&) {
    // Without readable rows there is nothing to compare with, and the rule goes on to the insert.
    rows.clear();
  }
  for (const DbRow& row : rows) {
    if (!_style_rules_similar(rule, row[1].toString())) continue;
    bool ok = false;
    const int state = row[2].toInt(&ok);
    // A state that cannot be read must not pass as 0, which would count the rule as rejected.
    if (!ok) throw std::runtime_error("style rule state is not a number: " + row[2].toString().toStdString());
    const qint64 id = row[0].toLongLong();
    // Rejected rules are tested before the dimension, so a rule turned down under "表达" stays
    // blocked when it returns under "意图".
    if (state <= 0) {
      try {
        cursor.execute(QStringLiteral("UPDATE style_preferences SET blocked_count = COALESCE(blocked_count, 0) + 1 "
                                      "WHERE id = ?"),
                       {id});
      } catch (const std::exception&) {
      }
      log_line(QStringLiteral("[驯化拦截] 命中黑名单，已拒绝入库：") + cp_left(rule, 30));
      return QStringLiteral("blocked");
    }
    const QString row_dim = row[4].toString();
    // The same wording under another dimension is a rule of its own; an empty dimension on either
    // side matches any.
    if (!row_dim.isEmpty() && !dim.isEmpty() && row_dim != dim) continue;
    // The count is secondary: if raising it fails, the rule still counts as merged and no
    // duplicate is inserted.
    try {
      cursor.execute(QStringLiteral("UPDATE style_preferences SET source_count = COALESCE(source_count, 1) + 1 WHERE id = ?"),
                     {id});
    } catch (const std::exception&) {
    }
    return state == 2 ? QStringLiteral("pending_merged") : QStringLiteral("merged");
  }
  // State 2 is pending: the learning prompt lists neither such a rule as known nor as rejected, so
  // a repeat is caught by the merge above.
  try {
    cursor.execute(QStringLiteral("INSERT INTO style_preferences (rule, dimension, source_count, is_active, situation) "
                                  "VALUES (?, ?, 1, 2, ?)"),
                   {rule, dim, situation.isEmpty() ? QStringLiteral("all") : situation});
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[驯化规则入库失败] ") + error_text(e));
    return QStringLiteral("error");
  }
  return QStringLiteral("inserted");
}

int _style_pending_count(DbCursor& cursor) {
  try {
    // A null mark counts as waiting, here as in the batch query, so both see the same rows.
    cursor.execute(QStringLiteral("SELECT COUNT(*) FROM style_samples WHERE COALESCE(processed, 0) = 0"));
    const auto row = cursor.fetchone();
    return row ? (*row)[0].toInt() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::vector<StyleSample> _style_take_batch(DbCursor& cursor, int limit) {
  std::vector<StyleSample> out;
  try {
    cursor.execute(QStringLiteral("SELECT id, orig, edit, COALESCE(situation, 'all') FROM style_samples "
                                  "WHERE COALESCE(processed, 0) = 0 ORDER BY id ASC LIMIT ?"),
                   {limit});
    for (const DbRow& r : cursor.fetchall())
      out.push_back({r[0].toLongLong(), r[1].toString(), r[2].toString(), r[3].toString()});
  } catch (const std::exception&) {
    // Half a batch is dropped, so the caller takes a failed read for nothing waiting.
    out.clear();
  }
  return out;
}

void _style_drop_batch(DbCursor& cursor, const QList<qint64>& ids) {
  update_ids(cursor, QStringLiteral("DELETE FROM style_samples WHERE id IN (%1)"), ids);
}

void _style_consume_batch(DbCursor& cursor, const QList<qint64>& ids) {
  update_ids(cursor, QStringLiteral("UPDATE style_samples SET processed = 1 WHERE id IN (%1)"), ids);
}

}  // namespace vm
