#pragma once
// Local repairs of one module segment of a finished customer report: sentence dedupe,
// softened time points, dropped invented visits, the sentence trim, the cleaning of the
// WeChat and phone texts and the rewrite of a faulty segment. No model, no network, no
// state: pure text functions for any thread.
#include <QString>
#include <QStringList>
#include <utility>

namespace vm {

// Near-duplicate sentences removed (cut after 。！？!?；; and LF); of two the earlier stays.
// A piece whose white-space-free form has fewer than 8 characters is never compared.
QString _dedupe_sentences(const QString& text);
// Hard time points (a day word with its time: 明天上午十点, 周三下午, 今天下午3点) become
// 这两天, 下周 or 今天; the words around them stay, and a sentence naming a deadline
// (开幕, 截单, 签证 …) keeps its time.
QString _soften_time_points(const QString& text);
// Sentences (cut after 。 and ；) inventing the salesperson's visit on a given day dropped,
// also when the day was already softened; the rest softened as above.
QString _soften_and_drop_travel(const QString& text);

// Whole sentences (cut after 。！？!?； and LF) up to `limit` characters; a text within the
// limit comes back as it is, one whose first sentence is too long is cut hard.
QString _trim_to_limit(const QString& body, int limit);
// The customer-visible body of a WeChat or phone segment: the text after the last script
// label, no ※ annotation lines, no decorative emoji, no "**", at most one blank line.
QString _clean_voice_body(const QString& body);

// The repaired segment (heading line first), or empty text when nothing is left.
QString _rewrite_segment(const QString& title, const QString& seg, const QStringList& problems);
// (repaired segment, true), or (seg, false) when the rewrite left nothing.
std::pair<QString, bool> _selfcheck_apply_rewrite(const QString& title, const QString& seg,
                                                  const QStringList& problems);

}  // namespace vm
