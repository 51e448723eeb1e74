#pragma once
// The profile intake of a full customer report: failure texts refused, the report gate,
// the JSON tail and labelled lines taken apart, and the customer card written (product
// line, focus, note, follow-up timing, grade, five extra fields) under its protection
// rules. Every write goes through the caller's cursor and commits with the caller; no
// widget is touched here.
//
// The caller runs the whole intake under DB_WRITE_LOCK, from before its first write to
// after its commit (`run_profile_intake` does exactly that), on a pooled thread, and
// refreshes the window only after the commit.
#include <QString>
#include <QStringList>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

struct ProfileIntakeResult {
  QString text;               // the report to store and show
  bool radar_marked = false;  // the card was written: refresh the window after the commit
  QString product_line;       // the product line in effect when marked
  bool report = false;        // the answer was a profile report (not a chat reply)
};

// The intake through the caller's cursor `c`; nothing commits inside. `now` is the
// completion time ("%Y-%m-%d %H:%M"). Errors of the card writes reach the caller, who
// then discards every write of the call.
ProfileIntakeResult _process_profile_report_data(const QString& answer, qint64 customer_id, DbCursor& c,
                                                 const QString& now, const QString& evidence = {});

// The intake as one transaction of the calling thread's pooled connection, under
// DB_WRITE_LOCK from before the first write to after the commit. On an error it logs
// "[报告数据处理失败] …", discards every write and gives back the answer as handed in.
// Blocks on the lock: run it off the GUI thread. A job that also records the report's
// facts holds its own WriteGuard around both, so the lock is taken once (it is re-entrant).
ProfileIntakeResult run_profile_intake(const QString& answer, qint64 customer_id, const QString& now,
                                       const QString& evidence = {});

// The report gate with the customer's digest, facts and the radar intel as corpus.
QString _profile_guard_answer(const QString& answer, qint64 customer_id, const QString& evidence = {});
// Content and detail of the 40 newest radar intel rows (those of the current show and
// industry when it has any); the same for every customer.
QStringList _claim_extra_corpus(qint64 customer_id);

struct ProfileParse {
  ojson parsed_data = ojson::object();
  QString msg_save;  // the report without its JSON block, trimmed
};
ProfileParse _profile_parse_answer(const QString& raw_answer);
// The double-quoted string value of `key` in a broken object, trimmed; else empty.
QString _extract_failed_json_field(const QString& key, const QString& text);
// The value of the labelled line "keyword：value" (the value on the label's own line).
QString _extract_from_text(const QString& keyword, const QString& text);

// Type, target countries, gaps, booth need and budget, written where inferred.
void _profile_save_extra_fields(DbCursor& c, qint64 customer_id, const QString& answer);

struct ProfileFields {
  QString product_line, focus, note, time_window, time_logic, grade;
};
ProfileFields _profile_extract_fields(const ojson& parsed_data, const QString& raw_answer);

struct ProductLineChoice {
  QString product_line, subline;
  bool used_fulltext = false;
};
ProductLineChoice _profile_classify_pl(const QString& new_pl, const QString& answer);
// The product line in effect: a decided line is never downgraded to 未分类, nor replaced by
// the whole-text fallback or over a line the user filed the customer under by hand.
QString _profile_write_pl(DbCursor& c, qint64 customer_id, const QString& new_pl, const QString& subline,
                          bool used_fulltext);
void _profile_write_details(DbCursor& c, qint64 customer_id, const QString& answer, const QString& new_focus,
                            const QString& new_note, const QString& new_time_window,
                            const QString& new_time_logic, const QString& new_grade);
// Marks the card and stores the report as the customer's search-cache entry; true when
// it ran (the window is then refreshed after the commit).
bool _profile_mark_radar(DbCursor& c, qint64 customer_id, const QString& new_pl, const QString& answer,
                         const QString& now);
// The timing basis stored with the timing: the report's own timing lines.
QString _profile_time_basis(const QString& answer);

// Persona remarks "（老舵手提醒：…）" unwrapped to their content.
QString _apply_helm_tip(const QString& text);
// Headings and bold runs as "<br><b>…</b><br>" and "<b>…</b>"; stray "**" removed.
QString _profile_clean_markdown(const QString& msg_to_save);

// A card still at "待判断" takes the first dictionary product line the answer names.
void _auto_correct_product_line(DbCursor& c, qint64 customer_id, const QString& answer);
// A card without a name takes its company (at most 10 characters and "..."), else "待确认客户".
void _ensure_name_fallback(DbCursor& c, qint64 customer_id);

}  // namespace vm
