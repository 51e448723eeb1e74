#pragma once
// Which of a customer's bound shows a report is about: a recent chat line that names a
// place with an exhibition word, the place not the current show's, and a bound show there.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"
#include "exhibitions/exh_db.h"

namespace vm {

using PlaceMap = QList<QPair<QString, QString>>;  // place -> first bound show there, in bound order
using PlaceHits = QList<QPair<QString, int>>;     // place -> mentions, in order of first count

// The customer's bound shows: `exhibition_ids` split at ASCII commas, trimmed, empties
// dropped. Database errors are thrown.
QStringList _rre_read_bound(ExhDbReader& c, qint64 cid);
// The non-empty first column of every row of a one-parameter query; [] on any error.
QStringList _rre_read_lines(ExhDbReader& c, const QString& sql, qint64 cid);
// The place (city or country) of a show name, or "".
QString _exh_place(const QString& name);
PlaceMap _rre_place_map(const QStringList& bound);
PlaceHits _rre_place_hits(const QString& text, const QString& cur_place);
// The most-mentioned bound place; logs the weak signal and gives none when no counted
// place is bound. `hits` must not be empty.
std::optional<QPair<QString, int>> _rre_pick(const PlaceHits& hits, const PlaceMap& bound_map);
void _rre_warn_mismatch(const QString& current_ex, const QStringList& bound, const PlaceMap& bound_map,
                        const QString& cur_place);

struct RreChat {
  QStringList bound;
  QString chat;
};
// The bound shows and the recent chat text (20 newest chat transcripts, then 20 newest
// messages) through the thread's connection; none (and a log line) when the read fails.
std::optional<RreChat> _rre_read_chat(qint64 cid);
// {"ex", "conflict", "reason", "place"}; the default verdict unless the evidence is strong.
ojson resolve_report_exhibition(const ojson& customer_id, const QString& current_ex);

}  // namespace vm
