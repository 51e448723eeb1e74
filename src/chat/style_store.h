#pragma once
// The store of style samples (an AI script and the text the salesperson really sent) and
// learned style rules. Every function works on the caller's cursor and inside the
// caller's transaction: none commits, rolls back, closes or locks.
//
// Rule states (`is_active`): 1 active (NULL reads 1), 2 pending, 0 disabled, -1 hidden.
// Disabled and hidden rules are the blacklist.
#include <QList>
#include <QString>
#include <vector>

namespace vm {

class DbCursor;

// The fingerprint under which rules are compared: lower case, without white space,
// brackets, quotation marks, common punctuation, the ellipsis and dashes.
QString _normalize_style_text(const QString& text);
// Whether two rules count as the same rule (equal fingerprints, containment when the
// first has 6 characters or more, or a gestalt ratio of 0.78 or more). Order matters.
bool _style_rules_similar(const QString& a, const QString& b);

// The gate of a learned rule: "inserted" (as pending), "merged" or "pending_merged" (the
// evidence count of a similar active or pending rule raised), "blocked" (similar to a
// blacklisted rule, whose refusal count is raised) or "error". Organizer names are
// replaced first.
QString _save_style_rule(DbCursor& cursor, const QString& rule_text, const QString& dim,
                         const QString& situation = QStringLiteral("all"));

struct StyleSample {
  qint64 id = 0;
  QString orig;
  QString edit;
  QString situation;  // "all" when the row has none
};

// Samples not yet processed; 0 on any failure.
int _style_pending_count(DbCursor& cursor);
// Up to `limit` unprocessed samples, oldest first; empty on any failure.
std::vector<StyleSample> _style_take_batch(DbCursor& cursor, int limit = 5);
// Deletes the samples (rules were learned from them). A failing statement is ignored.
void _style_drop_batch(DbCursor& cursor, const QList<qint64>& ids);
// Marks the samples processed (no common pattern). A failing statement is ignored.
void _style_consume_batch(DbCursor& cursor, const QList<qint64>& ids);

}  // namespace vm
