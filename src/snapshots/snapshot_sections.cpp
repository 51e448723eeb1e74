/*
 * Turns a customer's stored rows into small JSON sections and strings for its snapshot. Each
 * customer reader queries on the caller's cursor, maps NULL to "" through text_of and cuts text
 * where a limit applies; what goes into JSON is converted to UTF-8 on the way. These readers catch
 * their own exceptions and fall back to an empty value, so one odd section leaves the others
 * intact. The organizer reader depends on no customer and lets its exceptions through to the
 * caller.
 */
#include "snapshots/snapshot_sections.h"

#include <QRegularExpression>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "core/text.h"
#include "db/organizer.h"

namespace vm {

namespace {

std::string utf8(const QString& s) { return to_utf8(s); }
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// The first match's group 1, trimmed and cut; "" when nothing matches.
QString first_group(const QRegularExpression& re, const QString& content, qsizetype limit) {
  const QRegularExpressionMatch m = re.match(content);
  // Trimming comes before the cut, so blanks around the text do not use up the limit.
  return m.hasMatch() ? cp_left(py_strip(m.captured(1)), limit) : QString();
}

// A stored quality score as a whole number: NULL and "" are 0; text must be digits.
int score_of(const QVariant& v) {
  if (v.isNull()) return 0;
  // The branch follows the type the value arrives with: a real 87.9 gives 87, the text " 42 "
  // gives 42, and the text "4.5" throws. _sync_read_quality catches the throw.
  switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
      return static_cast<int>(v.toLongLong());
    case QMetaType::Double: {
      const double d = v.toDouble();
      // Converting NaN or infinity to int is undefined in C++, so both are refused before the
      // cast.
      if (!std::isfinite(d)) throw std::runtime_error("score out of range");
      return static_cast<int>(std::trunc(d));
    }
    default: {
      const QString s = py_strip(v.toString());
      if (s.isEmpty()) return 0;
      bool ok = false;
      const int n = s.toInt(&ok);
      if (!ok) throw std::runtime_error("score is no whole number");
      return n;
    }
  }
}

}  // namespace

// A pattern that finds nothing yields "", so the block has the same five keys for every report.
// The patterns are static and are built once, on the first call.
ojson snapshot_report_block(const QString& content, const QString& last_interaction) {
  // The \s* also crosses line ends, so the text may stand on the line below the label.
  static const QRegularExpression main_attack = uregex(QStringLiteral("【主攻点】\\s*([^\\n]+)"));
  // The lazy group runs to the nearest line that opens with a listed marker, or to the end of the
  // text. When neither comes within 400 characters the heading does not match at all: a
  // 500-character passage is passed over, not cut to 400.
  static const QRegularExpression wechat = uregex(QStringLiteral(
      "微信推送文案[^\\n]*\\n+([\\s\\S]{2,400}?)(?=\\n\\s*(?:###|📞|电话实战脚本|⚓|老舵手密令|📸|视觉战术)|\\z)"));
  // Takes only the first non-empty line below the heading. Unlike the pattern above it needs no
  // end marker, so a 300-character line gives its first 200.
  static const QRegularExpression phone = uregex(QStringLiteral("电话实战脚本[^\\n]*\\n+([^\\n]{2,200})"));
  // Up to six characters may stand on either side of 有据 within the brackets, so 【有据】 counts as
  // well as 【三条有据】.
  static const QRegularExpression evidence = uregex(QStringLiteral("【[^】]{0,6}有据[^】]{0,6}】"));

  int marks = 0;
  for (auto it = evidence.globalMatch(content); it.hasNext(); it.next()) ++marks;
  ojson block = ojson::object();
  block["main_attack"] = utf8(first_group(main_attack, content, 40));
  block["wechat_copy"] = utf8(first_group(wechat, content, 400));
  block["phone_script"] = utf8(first_group(phone, content, 200));
  block["evidence_count"] = marks;
  // This is the time the caller passed in, not the moment of the build.
  block["generated_at"] = utf8(last_interaction);
  return block;
}

ojson _sync_read_report(DbCursor& cur, qint64 cid, const QString& last_interaction) {
  try {
    // Only the newest matching message is read; when it lacks a key line, no older report fills
    // the gap.
    cur.execute(QStringLiteral("SELECT content FROM messages WHERE customer_id = ? AND role = 'assistant' "
                               "AND instr(content, '企业底牌') > 0 ORDER BY id DESC LIMIT 1"),
                {cid});
    const auto row = cur.fetchone();
    const QString content = row ? text_of((*row)[0]) : QString();
    if (content.isEmpty()) return ojson::object();
    return snapshot_report_block(content, last_interaction);
  } catch (const std::exception&) {
    return ojson::object();
  }
}

std::pair<int, QString> _sync_read_quality(DbCursor& cur, qint64 cid) {
  try {
    cur.execute(QStringLiteral("SELECT quality_score, quality_reason FROM enrich_queue WHERE customer_id = ?"), {cid});
    const auto row = cur.fetchone();
    if (!row) return {0, QString()};
    // A score that cannot be read also drops the reason, since the throw leaves before the pair is
    // built.
    return {score_of((*row)[0]), text_of((*row)[1])};
  } catch (const std::exception&) {
    return {0, QString()};
  }
}

ojson _sync_read_events(DbCursor& cur, qint64 cid) {
  try {
    cur.execute(QStringLiteral("SELECT event_type, content, created_at FROM customer_events WHERE customer_id = ? "
                               "ORDER BY id DESC LIMIT 5"),
                {cid});
    ojson out = ojson::array();
    for (const DbRow& r : cur.fetchall()) {
      ojson e = ojson::object();
      e["type"] = utf8(text_of(r[0]));
      e["text"] = utf8(cp_left(text_of(r[1]), 120));
      e["at"] = utf8(text_of(r[2]));
      out.push_back(std::move(e));
    }
    return out;
  } catch (const std::exception&) {
    // Events gathered before a failure are dropped too: the list is complete or empty.
    return ojson::array();
  }
}

ojson _sync_read_radar(DbCursor& cur, qint64 cid) {
  try {
    // The newest pushes first, from the index alone; their intel items are looked up one
    // by one until three are found, so a long push history costs no join.
    std::vector<qint64> push_ids;
    // All ids are collected before the look-ups start, because those run on the same cursor.
    cur.execute_each(QStringLiteral("SELECT id FROM customer_intel WHERE customer_id = ? ORDER BY id DESC"), {cid},
                     [&push_ids](const DbRowView& r) { push_ids.push_back(r.value(0).toLongLong()); });
    ojson out = ojson::array();
    for (const qint64 push : push_ids) {
      cur.execute(QStringLiteral("SELECT ci.intel_date, di.content FROM customer_intel ci JOIN daily_intel di "
                                 "ON di.id = ci.intel_id WHERE ci.id = ?"),
                  {push});
      const auto r = cur.fetchone();
      if (!r) continue;  // its intel item is gone
      ojson p = ojson::object();
      p["date"] = utf8(text_of((*r)[0]));
      p["text"] = utf8(cp_left(text_of((*r)[1]), 120));
      out.push_back(std::move(p));
      // Only pushes that were found count: with pushes 9, 8, 7 and 6 and the item of 8 gone, the
      // result holds 9, 7 and 6.
      if (out.size() == 3) break;
    }
    return out;
  } catch (const std::exception&) {
    return ojson::array();
  }
}

QString _sync_read_sent(DbCursor& cur, qint64 cid) {
  try {
    // Ordered by the time of sending, not by id as in the other readers.
    cur.execute(QStringLiteral("SELECT saying FROM ammo_usage WHERE customer_id = ? ORDER BY sent_at DESC LIMIT 1"), {cid});
    const auto row = cur.fetchone();
    return row ? cp_left(text_of((*row)[0]), 200) : QString();
  } catch (const std::exception&) {
    return {};
  }
}

ojson _sync_read_organizer() {
  const auto [code, name] = sync_organizer_meta();
  ojson out = ojson::object();
  out["id"] = current_organizer_id();
  out["code"] = utf8(code);
  out["name"] = utf8(name);
  return out;
}

}  // namespace vm
