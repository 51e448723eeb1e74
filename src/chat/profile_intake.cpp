/*
 * Takes a finished AI report apart and stores its findings on the customer's card. The driver
 * turns away error replies and texts that are not reports, passes the report through the guards,
 * splits the JSON tail from the prose, completes the fields from labelled lines and classifies the
 * product line before it writes anything that depends on it. What it returns is the prose as HTML
 * for display. The write helpers share the caller's cursor, and run_profile_intake wraps the whole
 * in one transaction that is committed only on success. Two small repairs for the product line and
 * the name stand apart from this flow.
 */
#include "chat/profile_intake.h"

#include <QHash>
#include <QRegularExpression>
#include <exception>
#include <mutex>

#include "cards/report_guards.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/classification.h"
#include "exhibitions/ex_index.h"
#include "records/customer_events.h"
#include "records/customer_grade.h"
#include "records/facts_ledger.h"
#include "records/profile_infer.h"

namespace vm {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// White space that stays on its line: a label's value never comes from the next line.
const QString H_WS = QStringLiteral("[\\t\\x{1f}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{202f}\\x{205f}\\x{3000}]");

// A database NULL and an empty text come out the same, so callers need just one emptiness test.
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Such a stored line is open to replacement by a report. The comparison is exact, so callers strip
// the text first.
bool is_undecided(const QString& pl) {
  static const QStringList undecided = {QString(), u("未分类"), u("待判断"), u("其他"), u("未知")};
  return undecided.contains(pl);
}

// A JSON value as the card reads it: empty, null, false and zero give the empty text,
// true its JSON text.
QString json_text(const ojson& data, const char* key) {
  if (!data.is_object() || !data.contains(key)) return {};
  const ojson& v = data[key];
  if (v.is_null()) return {};
  if (v.is_string()) return py_strip(from_utf8(v.get<std::string>()));
  if (v.is_boolean()) return v.get<bool>() ? from_utf8(v.dump()) : QString();
  // The number 12 gives "12", while 0 and 0.0 give the empty text.
  if (v.is_number()) return v == 0 ? QString() : from_utf8(v.dump());
  if (v.empty()) return {};
  // A filled list or object is kept as its JSON text, so ["a"] stays ["a"], brackets and quotes
  // included.
  return py_strip(from_utf8(v.dump()));
}

// A line that is a heading of the report (its value belongs to no title above it).
bool is_heading_line(const QString& line) {
  static const QRegularExpression re =
      uregex(u("^\\s*(?:#|📌|👤|📊|\\x{1F6E1}\\x{FE0F}|🎯|💬|🧠|🏢|💰|📈|🧩|📱|📞|⚓|📸|澜帆)"));
  return re.match(line).hasMatch();
}

// The first non-empty line below a title, unless that line is a heading.
QString line_below(const QRegularExpression& re, const QString& text) {
  const QRegularExpressionMatch m = re.match(text);
  // A heading directly below the title means that the title's own section is empty, so nothing is
  // taken over from the next section.
  if (!m.hasMatch() || is_heading_line(m.captured(1))) return {};
  return py_strip(m.captured(1)).remove(QLatin1Char('*'));
}

std::optional<ojson> parse_object(const QString& text, QString* error) {
  try {
    ojson j = ojson::parse(to_utf8(text));
    // Valid JSON that is not an object, such as a list, is refused as well, because the readers
    // look values up by key.
    if (j.is_object()) return j;
    *error = QStringLiteral("not an object");
  } catch (const std::exception& e) {
    *error = error_text(e);
  }
  return std::nullopt;
}

// The "{" that opens the object holding the key "main_product", and the last "}" of the
// text after it; none when there is no such object.
std::optional<std::pair<qsizetype, qsizetype>> bare_object(const QString& text) {
  static const QString key = QStringLiteral("\"main_product\"");
  const qsizetype last_close = text.lastIndexOf(QLatin1Char('}'));
  // A mention of the key with no open brace before it is passed over and the next one tried. Keys
  // after the last closing brace are not considered.
  for (qsizetype at = text.indexOf(key); at >= 0 && at < last_close; at = text.indexOf(key, at + 1)) {
    int depth = 0;
    // Walks left from the key and counts the closed objects on the way. In
    // {"a":{"b":1},"main_product":"x"} the inner "}" raises the depth to 1, the inner "{" lowers
    // it to 0, and the next "{" is the one wanted.
    for (qsizetype k = at - 1; k >= 0; --k) {
      const QChar ch = text.at(k);
      if (ch == QLatin1Char('}')) {
        ++depth;
      } else if (ch == QLatin1Char('{')) {
        // The second number is the position just past the last brace, so the difference of the two
        // is the length.
        if (depth == 0) return std::make_pair(k, last_close + 1);
        --depth;
      }
    }
  }
  return std::nullopt;
}

// The pattern of a label or key, compiled once per text: the readers run on any thread.
QRegularExpression keyed_regex(const QString& pattern) {
  static std::mutex mutex;
  static QHash<QString, QRegularExpression> cache;
  // Held until the return value has been copied, since an insert by another thread may move the
  // entries of the hash.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(pattern);
  if (it == cache.end()) it = cache.insert(pattern, uregex(pattern));
  return *it;
}

}  // namespace

// ---- JSON tail ---------------------------------------------------------------

QString _extract_failed_json_field(const QString& key, const QString& text) {
  // Reads one quoted value out of text that is not valid JSON. The key is escaped, so it matches
  // literally; a value without quotes, such as a number or null, gives the empty text.
  const QRegularExpression re =
      keyed_regex(QLatin1Char('"') + QRegularExpression::escape(key) + QStringLiteral("\"\\s*:\\s*\"([^\"]*)\""));
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? py_strip(m.captured(1)) : QString();
}

QString _extract_from_text(const QString& keyword, const QString& text) {
  // Accepts a Chinese or an ASCII colon and an optional opening quote, and stops at a quote, a
  // closing brace or the end of the line. The line 产品线："家具" gives 家具.
  const QRegularExpression re =
      keyed_regex(QRegularExpression::escape(keyword) + QStringLiteral("[：:]") + H_WS + QStringLiteral("*\"?([^\\n\"}]+)\"?"));
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? py_strip(m.captured(1)) : QString();
}

ProfileParse _profile_parse_answer(const QString& raw_answer) {
  // The object is matched lazily but must be followed by the closing fence, so inner braces do not
  // end it early.
  static const QRegularExpression fence_re = uregex(QStringLiteral("```(?:json)?\\s*(\\{[\\s\\S]*?\\})\\s*```"));
  ProfileParse out;
  QString found, object;
  const QRegularExpressionMatch fence = fence_re.match(raw_answer);
  if (fence.hasMatch()) {
    found = fence.captured(0);
    object = fence.captured(1);
  } else if (const auto span = bare_object(raw_answer)) {
    found = raw_answer.mid(span->first, span->second - span->first);
    object = found;
    // Adds the closing braces that a cut-off object lacks: {"main_product":"x","more":{"a":1} has
    // two opening braces and one closing, so one is appended.
    const qsizetype missing = object.count(QLatin1Char('{')) - object.count(QLatin1Char('}'));
    if (missing > 0) object += QString(missing, QLatin1Char('}'));
  }
  // With no JSON at all, the main fields come from labelled lines, and the whole answer is kept as
  // the prose because there is nothing to cut out.
  if (found.isEmpty()) {
    QString pl = _extract_from_text(u("产品线"), raw_answer);
    if (pl.isEmpty()) pl = _extract_from_text(u("主营"), raw_answer);
    out.parsed_data["main_product"] = to_utf8(pl);
    out.parsed_data["time_window"] = to_utf8(_extract_from_text(u("跟进时机"), raw_answer));
    out.parsed_data["time_logic"] = to_utf8(_extract_from_text(u("时间推演逻辑"), raw_answer));
    out.msg_save = py_strip(raw_answer);
    return out;
  }
  QString rest = raw_answer;
  // Removes the text as found, not the object: the fence marks go with it, and braces appended
  // above do not spoil the match.
  rest.remove(found);
  out.msg_save = py_strip(rest);
  // A valid object is taken as it stands; only a broken one gets the repairs.
  QString error;
  if (auto parsed = parse_object(object, &error)) {
    out.parsed_data = std::move(*parsed);
    return out;
  }
  static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\t]"));
  // A raw line break or tab inside a string is invalid JSON, so each becomes a space. Single
  // quotes become double ones, which turns {'focus':'x'} into a readable object.
  QString repaired = object;
  repaired.replace(breaks, QStringLiteral(" "));
  repaired.replace(QLatin1Char('\''), QLatin1Char('"'));
  if (auto parsed = parse_object(repaired, &error)) {
    out.parsed_data = std::move(*parsed);
    return out;
  }
  log_line(u("[JSON解析失败] ") + error + u("，已启动正则兜底抢救..."));
  out.parsed_data = ojson::object();
  // Last resort: each field is read by itself from the unrepaired object, so one broken value does
  // not cost the others. No grade is read here, which leaves the grade decision without a
  // suggestion.
  for (const char* key : {"main_product", "focus", "note", "time_window", "time_logic"})
    out.parsed_data[key] = to_utf8(_extract_failed_json_field(QString::fromLatin1(key), object));
  return out;
}

// ---- fields ------------------------------------------------------------------

ProfileFields _profile_extract_fields(const ojson& parsed_data, const QString& raw_answer) {
  static const QRegularExpression window_re = uregex(u("跟进时机[：:]") + H_WS + u("*([^\\n]+)"));
  static const QRegularExpression logic_re = uregex(u("时间推演(?:逻辑)?[：:]") + H_WS + u("*([^\\n]+)"));
  static const QRegularExpression pl_re = uregex(u("(?:产品线|主营)\\s*\\**\\s*[：:]") + H_WS + u("*([^\\n（]{2,80})"));
  static const QRegularExpression hook_re = uregex(u("破冰钩子[^\\n]*\\n+([^\\n]+)"));
  static const QRegularExpression track_re = uregex(u("展会轨迹[^\\n]*\\n+([^\\n]+)"));
  static const QStringList placeholders = {u("待破冰"), u("无公开动态"), u("未获取"), u("静默")};

  // The JSON values come first; the labelled lines further down fill only fields that are still
  // empty.
  ProfileFields f;
  f.product_line = json_text(parsed_data, "main_product");
  f.focus = json_text(parsed_data, "focus");
  f.note = json_text(parsed_data, "note");
  f.time_window = json_text(parsed_data, "time_window");
  f.time_logic = json_text(parsed_data, "time_logic");
  const QString json_grade = json_text(parsed_data, "grade");

  // A focus of more than 24 characters is dropped, not cut. It then counts as empty and may be
  // filled from the report's own section below, limited to 20.
  if (cp_len(f.focus) > 24) f.focus.clear();
  for (const QString& p : placeholders)
    if (f.focus.contains(p)) f.focus.clear();

  const QString up = json_grade.toUpper();
  // Only a plain A, B or C in either case counts: "b" becomes B, while "A+" gives no suggestion.
  // The grade itself comes from decide_customer_grade, which gets the suggestion as one input.
  const QString suggestion = (up == u("A") || up == u("B") || up == u("C")) ? up : QString();
  const GradeResult g = decide_customer_grade(raw_answer, suggestion);
  f.grade = g.grade;
  log_line(u("[等级判定] ") + g.grade + u("（") + QString::number(g.score) + u(" 分｜") + g.reason + u("）AI建议=") +
           (suggestion.isEmpty() ? u("无") : suggestion));

  auto labelled = [&](const QRegularExpression& re) {
    const QRegularExpressionMatch m = re.match(raw_answer);
    return m.hasMatch() ? py_strip(m.captured(1)).remove(QLatin1Char('*')) : QString();
  };
  if (f.time_window.isEmpty()) f.time_window = labelled(window_re);
  if (f.time_logic.isEmpty()) f.time_logic = labelled(logic_re);
  // Quotes are removed and line breaks turned into spaces for both values, whether they came from
  // the JSON or from a label.
  for (QString* t : {&f.time_window, &f.time_logic}) {
    t->remove(QLatin1Char('"'));
    t->remove(QLatin1Char('\''));
    t->replace(QLatin1Char('\n'), QLatin1Char(' '));
  }
  // The label pattern wants at least two characters and stops at a Chinese opening bracket, so
  // 主营：家具（出口） gives 家具.
  if (f.product_line.isEmpty()) f.product_line = labelled(pl_re);
  if (f.focus.isEmpty()) f.focus = cp_left(line_below(hook_re, raw_answer), 20);
  if (f.note.isEmpty()) f.note = line_below(track_re, raw_answer);
  return f;
}

// ---- product line and card writes ---------------------------------------------

ProductLineChoice _profile_classify_pl(const QString& new_pl, const QString& answer) {
  ProductLineChoice r;
  // An empty product line stays empty and is not turned into 未分类; the driver then skips the
  // product line, details and radar writes.
  if (new_pl.isEmpty()) return r;
  const QString raw = new_pl;
  // The short product text is tried alone first. The full answer is added only when that finds
  // nothing, because it may mention other products; a hit found that way is flagged so it cannot
  // replace a decided line.
  ClassifyResult hit = strict_classify_by_dict(QString(), raw, QString(), true);
  if (hit.first.isEmpty() || hit.first == u("未分类")) {
    hit = strict_classify_by_dict(QString(), raw, answer, true);
    r.used_fulltext = !hit.first.isEmpty() && hit.first != u("未分类");
  }
  r.product_line = hit.first.isEmpty() ? u("未分类") : hit.first;
  r.subline = hit.second;
  const qsizetype n = cp_len(raw);
  // The report's own wording becomes the subline when it has at most 60 characters and is longer
  // than the dictionary's: 户外折叠家具 wins over 家具.
  if (n >= 1 && n <= 60 && n > cp_len(r.subline)) r.subline = raw;
  return r;
}

QString _profile_write_pl(DbCursor& c, qint64 customer_id, const QString& new_pl, const QString& subline,
                          bool used_fulltext) {
  QString stored;
  try {
    c.execute(QStringLiteral("SELECT product_line FROM customers WHERE id = ?"), {customer_id});
    // No row, a NULL and a failed read all count as nothing stored.
    if (auto row = c.fetchone()) stored = py_strip(text_of((*row)[0]));
  } catch (const std::exception&) {
    stored.clear();
  }
  QString pl = new_pl;
  // Protection applies only when a decided line would change. It is kept against a full-text hit
  // and against a line set by hand; a direct hit may replace one that was not set by hand.
  if (!pl.isEmpty() && !is_undecided(stored) && pl != stored) {
    if (used_fulltext) {
      log_line(u("[分类中枢] 保留原分类「") + stored + u("」（全文兜底给出「") + pl + u("」，不覆盖）"));
      pl = stored;
    } else if (product_line_set_by_hand(c, customer_id)) {
      log_line(u("[分类中枢] 保留原分类「") + stored + u("」（手动归入，报告给出「") + pl + u("」，不覆盖）"));
      pl = stored;
    }
  }
  // 未分类 is written only over an undecided line, so a failed classification never wipes out a real
  // one. When the stored line was kept above, it is written back as it was, together with the
  // subline from this report.
  if (!pl.isEmpty() && (pl != u("未分类") || is_undecided(stored))) {
    c.execute(QStringLiteral("UPDATE customers SET product_line = ?, product_subline = ? WHERE id = ?"),
              {pl, cp_left(py_strip(subline), 60), customer_id});
  }
  return pl;
}

QString _profile_time_basis(const QString& answer) {
  static const QRegularExpression re = uregex(u("(?:跟进时机|时间推演(?:逻辑)?|时间依据)[：:]") + H_WS + u("*([^\\n\"}]+)"));
  QStringList parts;
  auto it = re.globalMatch(answer);
  // Collects at most four different snippets of up to 80 characters each. Empty and repeated ones
  // are not counted, so two identical lines give one entry.
  while (it.hasNext() && parts.size() < 4) {
    const QString v = cp_left(py_strip(it.next().captured(1)).remove(QLatin1Char('*')), 80);
    if (!v.isEmpty() && !parts.contains(v)) parts << v;
  }
  return parts.join(u("；"));
}

void _profile_write_details(DbCursor& c, qint64 customer_id, const QString& answer, const QString& new_focus,
                            const QString& new_note, const QString& new_time_window,
                            const QString& new_time_logic, const QString& new_grade) {
  // Focus and note are written only where the card has none, so text already on the card survives
  // later reports.
  c.execute(QStringLiteral("SELECT focus, note FROM customers WHERE id = ?"), {customer_id});
  if (auto row = c.fetchone()) {
    const QString focus = py_strip(text_of((*row)[0]));
    const QString note = py_strip(text_of((*row)[1]));
    if (!new_focus.isEmpty() && focus.isEmpty())
      c.execute(QStringLiteral("UPDATE customers SET focus = ? WHERE id = ?"), {new_focus, customer_id});
    if (!new_note.isEmpty() && note.isEmpty())
      c.execute(QStringLiteral("UPDATE customers SET note = ? WHERE id = ?"), {new_note, customer_id});
  }
  if (!new_time_window.isEmpty() || !new_time_logic.isEmpty()) {
    // Both time values are written as one set with the Beijing time and the report lines they rest
    // on.
    c.execute(QStringLiteral("UPDATE customers SET time_window = ?, time_logic = ?, time_logic_at = ?, "
                             "time_basis = ? WHERE id = ?"),
              {new_time_window, new_time_logic,
               get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm")), _profile_time_basis(answer),
               customer_id});
  }
  if (!new_grade.isEmpty()) {
    // The lock is tested in the UPDATE itself, so a locked grade stays unchanged; a NULL lock
    // counts as unlocked.
    c.execute(QStringLiteral("UPDATE customers SET customer_grade = ? WHERE id = ? AND COALESCE(grade_locked,0) = 0"),
              {new_grade, customer_id});
  }
}

bool _profile_mark_radar(DbCursor& c, qint64 customer_id, const QString& new_pl, const QString& answer,
                         const QString& now) {
  // An empty product line leaves the customer unmarked and caches nothing.
  if (new_pl.isEmpty()) return false;
  c.execute(QStringLiteral("UPDATE customers SET private_radar_done = 1 WHERE id = ?"), {customer_id});
  try {
    // Keeps the report under a key made from the id, "cid_57" for customer 57. A failed insert is
    // ignored and the mark set above stands.
    c.execute(QStringLiteral("INSERT OR REPLACE INTO search_cache (company, result, updated_at, source) "
                             "VALUES (?, ?, ?, ?)"),
              {QStringLiteral("cid_") + QString::number(customer_id), answer, now, u("AI建档")});
  } catch (const std::exception&) {
  }
  return true;
}

void _profile_save_extra_fields(DbCursor& c, qint64 customer_id, const QString& report) {
  try {
    // The fields are inferred from this reduced text, not from the full report.
    const QString answer = report_without_scripts(report);
    const QString type = infer_customer_type(answer);
    const QString countries = extract_target_countries(answer);
    const QString gaps = extract_overseas_gaps(answer);
    // Type, countries and gaps decide whether anything is stored at all. Booth need and budget are
    // worked out only after this test and do not cause a write by themselves.
    if (type.isEmpty() && countries.isEmpty() && gaps.isEmpty()) return;
    const QString booth = infer_booth_need(answer);
    const QString budget = infer_budget(answer);
    // NULLIF turns an empty value into NULL, and COALESCE then keeps the column as it is, so a
    // report silent on a field does not erase it.
    c.execute(QStringLiteral("UPDATE customers SET customer_type = COALESCE(NULLIF(?, ''), customer_type), "
                             "target_country = COALESCE(NULLIF(?, ''), target_country), "
                             "overseas_gaps = COALESCE(NULLIF(?, ''), overseas_gaps), "
                             "booth_need = COALESCE(NULLIF(?, ''), booth_need), "
                             "budget = COALESCE(NULLIF(?, ''), budget) WHERE id = ?"),
              {type, countries, gaps, booth, budget, customer_id});
    auto shown = [](const QString& v) { return v.isEmpty() ? QString::fromUtf8("空") : v; };
    log_line(u("[建档字段] 类型=") + shown(type) + u(" 目标国=") + shown(countries) + u(" 缺口=") + shown(gaps));
  } catch (const std::exception& e) {
    // Logged and not passed on, so a failure here does not stop the rest of the intake.
    log_line(u("[建档字段推断失败] ") + error_text(e));
  }
}

// ---- report gate ---------------------------------------------------------------

QStringList _claim_extra_corpus(qint64 /*customer_id*/) {
  QString exhibition, industry;
  try {
    exhibition = current_show();
    industry = intel_industry_key(exhibition, current_industry());
  } catch (const std::exception&) {
    // Without a known show and industry, the first query is skipped and the general one below is
    // used.
    exhibition.clear();
    industry.clear();
  }
  QStringList out;
  try {
    // Reads only; the thread's connection is left open, since it may carry the caller's
    // transaction.
    PooledConnectionPtr conn = get_connection();
    std::vector<DbRow> rows;
    if (!exhibition.isEmpty() && !industry.isEmpty()) {
      // The show goes in first, because its placeholder stands before those of the industry
      // condition in the SQL.
      DbParams params{exhibition};
      const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), industry, params);
      rows = conn->execute(QStringLiteral("SELECT COALESCE(content,''), COALESCE(detail_content,'') FROM daily_intel "
                                          "WHERE target_exhibition = ? AND ") +
                               by_industry + QStringLiteral(" ORDER BY id DESC LIMIT 40"),
                           params)
                 .fetchall();
    }
    // When nothing matches the show and industry, the 40 newest entries of any kind serve instead.
    if (rows.empty()) {
      rows = conn->execute(QStringLiteral("SELECT COALESCE(content,''), COALESCE(detail_content,'') FROM daily_intel "
                                          " ORDER BY id DESC LIMIT 40"))
                 .fetchall();
    }
    for (const DbRow& r : rows) out << text_of(r[0]) << text_of(r[1]);
  } catch (const std::exception&) {
  }
  return out;
}

QString _profile_guard_answer(const QString& answer, qint64 customer_id, const QString& evidence) {
  try {
    // The text the guards compare the report with: the evidence given by the caller, then the chat
    // digest, the stored facts and recent intel.
    QStringList corpus{evidence};
    // A source that cannot be read only makes the corpus smaller; the guards still run with what
    // was gathered up to then.
    try {
      PooledConnectionPtr conn = get_connection();
      DbCursor cur = conn->execute(QStringLiteral("SELECT COALESCE(chat_digest,'') FROM customers WHERE id = ?"),
                                   {customer_id});
      if (auto row = cur.fetchone()) corpus << text_of((*row)[0]);
      cur.close();
      for (const FactRow& f : get_facts(ojson(customer_id))) corpus << f.value;
      corpus << _claim_extra_corpus(customer_id);
    } catch (const std::exception&) {
    }
    return apply_report_guards(answer, corpus.join(QLatin1Char('\n')), customer_id);
  } catch (const std::exception& e) {
    log_line(u("[成稿闸门跳过] ") + error_text(e));
    // If the guards themselves fail, the answer goes on as it came and the intake continues.
    return answer;
  }
}

// ---- stored text -----------------------------------------------------------------

QString _apply_helm_tip(const QString& text) {
  // Drops the brackets, the label and any bold marks around them, and keeps the words inside:
  // **（老舵手提醒：先寄样）** becomes 先寄样. The words may run over several lines and end at the first closing
  // bracket.
  static const QRegularExpression re = uregex(
      u("(?:<strong>|\\*\\*)?[（(]老舵手提醒[：:](.*?)[）)](?:</strong>|\\*\\*)?"),
      QRegularExpression::DotMatchesEverythingOption);
  QString out;
  qsizetype last = 0;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    // The text is put together by hand because each captured tip is stripped before it goes in;
    // the part after the last match is added at the return.
    out += text.mid(last, m.capturedStart() - last);
    out += py_strip(m.captured(1));
    last = m.capturedEnd();
  }
  return out + text.mid(last);
}

QString _profile_clean_markdown(const QString& msg_to_save) {
  static const QRegularExpression headings = uregex(QStringLiteral("###\\s*(.*?)\\n"));
  static const QRegularExpression bold_lines = uregex(QStringLiteral("(?m)^[ \\t]*\\*\\*(.+?)\\*\\*[ \\t]*\\n?"));
  static const QRegularExpression inline_bold =
      uregex(QStringLiteral("\\*\\*(.+?)\\*\\*"), QRegularExpression::DotMatchesEverythingOption);
  QString t = msg_to_save;
  // The order matters: headings, then bold at the start of a line, which gets line breaks around
  // it, then bold inside a line. With the last two swapped, the line pattern would find nothing
  // left. "x **B** y" becomes "x <b>B</b> y".
  t.replace(headings, QStringLiteral("<br><b>\\1</b><br>"));
  t.replace(bold_lines, QStringLiteral("<br><b>\\1</b><br>"));
  t.replace(inline_bold, QStringLiteral("<b>\\1</b>"));
  // Removes marks left without a partner, so no stray asterisks show.
  t.remove(QStringLiteral("**"));
  return t;
}

// ---- driver --------------------------------------------------------------------

ProfileIntakeResult _process_profile_report_data(const QString& answer, qint64 customer_id, DbCursor& c,
                                                 const QString& now, const QString& evidence) {
  ProfileIntakeResult result;
  // The early returns below hand the answer back as it came.
  result.text = answer;
  static const QStringList failures = {u("【网络连接异常】"), u("【API余额不足】"), u("【AI服务繁忙】")};
  // An empty answer or one holding an error notice must not touch the card, so it is stopped
  // before any parsing or writing.
  bool failed = answer.isEmpty();
  for (const QString& f : failures) failed = failed || answer.contains(f);
  if (failed) {
    log_line(u("[档案防覆盖] 检测到 AI 返回异常信息，已拦截本次档案更新！"));
    return result;
  }
  // Either of these two section titles marks a report; other answers pass through without a write.
  if (!answer.contains(u("企业底牌")) && !answer.contains(u("探迹战术切入"))) return result;
  result.report = true;
  log_line(u("[体验优化] 检测到六大模块建档报告，执行数据剥离与入库..."));

  // From here on the guarded text is used in place of the raw answer, so fields, cache and display
  // all rest on the same wording.
  const QString guarded = _profile_guard_answer(answer, customer_id, evidence);
  const ProfileParse parse = _profile_parse_answer(guarded);
  // Stands outside the product line test below, so these fields are saved even when the report
  // names no product line.
  _profile_save_extra_fields(c, customer_id, guarded);
  const ProfileFields f = _profile_extract_fields(parse.parsed_data, guarded);
  const ProductLineChoice pl = _profile_classify_pl(f.product_line, guarded);
  if (!pl.product_line.isEmpty()) {
    WriteGuard guard;
    result.product_line = _profile_write_pl(c, customer_id, pl.product_line, pl.subline, pl.used_fulltext);
    _profile_write_details(c, customer_id, guarded, f.focus, f.note, f.time_window, f.time_logic, f.grade);
    // Gets the line returned by the write step, which may be the stored one instead of the
    // report's.
    result.radar_marked = _profile_mark_radar(c, customer_id, result.product_line, guarded, now);
  }
  // The tip is unwrapped first, while its bold marks are still asterisks. After the HTML
  // conversion they would be <b> tags, which the tip pattern does not take in.
  result.text = _profile_clean_markdown(_apply_helm_tip(parse.msg_save));
  return result;
}

ProfileIntakeResult run_profile_intake(const QString& answer, qint64 customer_id, const QString& now,
                                       const QString& evidence) {
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    DbCursor c = tx.open()->cursor();
    ProfileIntakeResult r = _process_profile_report_data(answer, customer_id, c, now, evidence);
    // The cursor is closed before the commit, so no statement is still open on the connection.
    c.close();
    tx.commit();
    return r;
  } catch (const std::exception& e) {
    log_line(u("[报告数据处理失败] ") + error_text(e));
    // Ends the transaction without a commit. The caller gets a fresh result holding just the raw
    // answer, with nothing from the failed attempt.
    tx.end();
    ProfileIntakeResult failed;
    failed.text = answer;
    return failed;
  }
}

// ---- card repairs ----------------------------------------------------------------

void _auto_correct_product_line(DbCursor& c, qint64 customer_id, const QString& answer) {
  c.execute(QStringLiteral("SELECT product_line FROM customers WHERE id = ?"), {customer_id});
  const auto row = c.fetchone();
  // Acts only on a card whose line is exactly 待判断; a missing row, a NULL or another value is left
  // alone.
  if (!row || (*row)[0].isNull() || (*row)[0].toString() != u("待判断")) return;
  for (const QString& name : get_all_product_lines()) {
    // The first name in list order that occurs in the answer wins, even if a later one occurs too.
    if (!name.isEmpty() && answer.contains(name)) {
      c.execute(QStringLiteral("UPDATE customers SET product_line = ? WHERE id = ?"), {name, customer_id});
      return;
    }
  }
}

void _ensure_name_fallback(DbCursor& c, qint64 customer_id) {
  c.execute(QStringLiteral("SELECT name, company FROM customers WHERE id = ?"), {customer_id});
  const auto row = c.fetchone();
  // A card that already has a name is left as it is; one made of white space counts as empty.
  if (!row || !py_strip(text_of((*row)[0])).isEmpty()) return;
  QString name = py_strip(text_of((*row)[1]));
  if (name.isEmpty()) name = u("待确认客户");
  // A company name of 12 characters is cut to its first 10 plus "...", while one of exactly 10
  // stays whole.
  if (cp_len(name) > 10) name = cp_left(name, 10) + QStringLiteral("...");
  c.execute(QStringLiteral("UPDATE customers SET name = ? WHERE id = ?"), {name, customer_id});
}

}  // namespace vm
