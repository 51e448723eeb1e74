/*
 * Looks in a customer's recent chat for signs that the report belongs to another show than the
 * current one. resolve_report_exhibition takes the place from the current show's name, reads the
 * customer's bound shows and latest messages, and counts mentions of other places. It reports a
 * conflict only when the customer is bound to a show at a mentioned place. Weaker signs go no
 * further than the log, and the default verdict, which names no show, is returned.
 */
#include "exhibitions/place_check.h"

#include <QRegularExpression>
#include <stdexcept>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/exh_tables.h"

namespace vm {
namespace {

// Brings the different words for one place under one name, so they can be compared and counted
// together; a word without an alias stands for itself.
QString place_of_word(const QString& w) { return _EXH_PLACE_ALIAS().value(w, w); }

// The pointer refers into `m` and holds only while that map lives unchanged.
const QString* find_place(const PlaceMap& m, const QString& place) {
  for (const auto& p : m)
    if (p.first == place) return &p.second;
  return nullptr;
}

ojson default_verdict() { return ojson{{"ex", ""}, {"conflict", false}, {"reason", ""}, {"place", ""}}; }

// Null becomes 0, which resolve_report_exhibition treats like an unreadable id: no customer. A
// fraction is cut off, and text counts when it is a whole number after trimming, so " 42 " gives
// 42.
std::optional<qint64> id_of(const ojson& v) {
  if (v.is_null()) return 0;
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) return static_cast<qint64>(v.get<double>());
  if (v.is_string()) {
    bool ok = false;
    const qint64 n = py_strip(from_utf8(v.get<std::string>())).toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

}  // namespace

// The column is a comma-separated list whose pieces are later searched for place words as show
// names. An unknown customer gives an empty list; a query error is left for _rre_read_chat to
// catch.
QStringList _rre_read_bound(ExhDbReader& c, qint64 cid) {
  const auto rows = c.query(QStringLiteral("SELECT COALESCE(exhibition_ids,'') FROM customers WHERE id = ?"), {cid});
  QStringList out;
  if (rows.empty() || rows.front().empty() || !rows.front().front()) return out;
  for (const QString& piece : rows.front().front()->split(QLatin1Char(','))) {
    const QString t = py_strip(piece);
    if (!t.isEmpty()) out << t;
  }
  return out;
}

QStringList _rre_read_lines(ExhDbReader& c, const QString& sql, qint64 cid) {
  QStringList out;
  try {
    for (const auto& row : c.query(sql, {cid}))
      if (!row.empty() && row.front() && !row.front()->isEmpty()) out << *row.front();
  } catch (const std::exception&) {
    // Lines already collected are dropped too, but the error stops here, so the other chat source
    // can still be used.
    return {};
  }
  return out;
}

QString _exh_place(const QString& name) {
  // Table order decides, not the position in the name, when a name holds words for two places.
  for (const QString& w : _EXH_PLACE_WORDS())
    if (name.contains(w)) return place_of_word(w);
  return {};
}

PlaceMap _rre_place_map(const QStringList& bound) {
  PlaceMap m;
  for (const QString& show : bound) {
    const QString place = _exh_place(show);
    // The first bound show at a place keeps it; later ones at the same place are passed over, so
    // the order of `bound` matters.
    if (!place.isEmpty() && !find_place(m, place)) m.append({place, show});
  }
  return m;
}

PlaceHits _rre_place_hits(const QString& text, const QString& cur_place) {
  // Line breaks as Python's splitlines() sees them.
  static const QRegularExpression line_re =
      uregex(QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{1C}\\x{1D}\\x{1E}\\x{85}\\x{2028}\\x{2029}]"));
  PlaceHits hits;
  for (const QString& raw : text.split(line_re)) {
    const QString line = py_strip(raw);
    if (line.isEmpty()) continue;
    bool context = false;
    for (const QString& w : _EXH_CONTEXT_WORDS()) context = context || line.contains(w);
    // A place word alone proves little, so a line counts only if it also holds one of the context
    // words.
    if (!context) continue;
    // A line adds one for each place word it holds, however often that word is repeated. Two
    // different words for one place in the same line therefore add 2.
    for (const QString& w : _EXH_PLACE_WORDS()) {
      const QString place = place_of_word(w);
      // Comparing the resolved place also leaves out mentions of the current place under its other
      // words.
      if (place == cur_place || !line.contains(w)) continue;
      auto it = std::find_if(hits.begin(), hits.end(), [&](const auto& h) { return h.first == place; });
      if (it == hits.end()) hits.append({place, 1});
      else ++it->second;
    }
  }
  return hits;
}

std::optional<QPair<QString, int>> _rre_pick(const PlaceHits& hits, const PlaceMap& bound_map) {
  if (hits.isEmpty()) throw std::invalid_argument("no place hits");
  std::optional<QPair<QString, int>> best;
  // Bound places go first whatever their count: a bound place with 1 hit wins over an unbound one
  // with 5. Among bound places the highest count wins, and on a tie the one mentioned first.
  for (const auto& h : hits)
    if (find_place(bound_map, h.first) && (!best || h.second > best->second)) best = h;
  if (best) return best;
  // The strongest unbound place is worked out for the log line alone; the result stays empty.
  QPair<QString, int> top = hits.first();
  for (const auto& h : hits)
    if (h.second > top.second) top = h;
  log_line(QStringLiteral("[串展判定] 聊天提到「") + top.first + QStringLiteral("」但客户未挂该展（弱信号，不改行为）"));
  return std::nullopt;
}

void _rre_warn_mismatch(const QString& current_ex, const QStringList& bound, const PlaceMap& bound_map,
                        const QString& cur_place) {
  // Without a bound show whose place is known there is nothing to compare the current show with,
  // so no warning is logged.
  if (bound_map.isEmpty() || find_place(bound_map, cur_place)) return;
  log_line(QStringLiteral("[串展判定] 当前展「") + current_ex + QStringLiteral("」不在客户已挂展内（") +
           bound.join(QStringLiteral("、")) + QStringLiteral("），本轮按原行为出稿，建议人工确认"));
}

std::optional<RreChat> _rre_read_chat(qint64 cid) {
  try {
    std::unique_ptr<ExhDbReader> conn = exh_db_connection();
    RreChat out;
    out.bound = _rre_read_bound(*conn, cid);
    // No bound show means no hit could become a conflict, so the chat is not read and stays empty.
    if (out.bound.isEmpty()) return out;
    QStringList pieces = _rre_read_lines(
        *conn,
        QStringLiteral("SELECT content FROM customer_events WHERE customer_id = ? AND event_type = '对话原文' "
                       "ORDER BY id DESC LIMIT 20"),
        cid);
    pieces += _rre_read_lines(
        *conn, QStringLiteral("SELECT content FROM messages WHERE customer_id = ? ORDER BY id DESC LIMIT 20"), cid);
    // Up to 20 newest entries from each source, joined by line breaks so that _rre_place_hits
    // judges them as separate lines.
    out.chat = pieces.join(QLatin1Char('\n'));
    return out;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[串展判定] 读库失败，保持原行为：") + error_text(e));
    return std::nullopt;
  }
}

ojson resolve_report_exhibition(const ojson& customer_id, const QString& current_ex) {
  ojson verdict = default_verdict();
  const std::optional<qint64> cid = id_of(customer_id);
  if (!cid || *cid == 0) return verdict;
  const QString cur_place = _exh_place(current_ex);
  // Without a place of its own the current show cannot be told apart from the places in the chat,
  // so the database is not asked.
  if (cur_place.isEmpty()) return verdict;
  const std::optional<RreChat> ev = _rre_read_chat(*cid);
  if (!ev || ev->chat.isEmpty()) return verdict;
  const PlaceMap bound_map = _rre_place_map(ev->bound);
  const PlaceHits hits = _rre_place_hits(ev->chat, cur_place);
  if (hits.isEmpty()) {
    _rre_warn_mismatch(current_ex, ev->bound, bound_map, cur_place);
    return verdict;
  }
  const auto pick = _rre_pick(hits, bound_map);
  if (!pick) {
    _rre_warn_mismatch(current_ex, ev->bound, bound_map, cur_place);
    return verdict;
  }
  // Not null here, since _rre_pick returns only places that it found in this same map.
  const QString ex = *find_place(bound_map, pick->first);
  verdict["ex"] = ex.toStdString();
  verdict["conflict"] = true;
  verdict["place"] = pick->first.toStdString();
  verdict["reason"] = (QStringLiteral("最近聊天有 ") + QString::number(pick->second) + QStringLiteral(" 处提到「") + pick->first +
                       QStringLiteral("」，且客户已挂「") + ex + QStringLiteral("」"))
                          .toStdString();
  return verdict;
}

}  // namespace vm
