#pragma once
// Which queued customer the enrichment researches next: the candidates ranked by their
// situation (first contact, then those to reactivate, then those being followed, then
// dormant ones), grade and id. Headless.
#include <QDate>
#include <optional>
#include <tuple>
#include <vector>

#include "enrichment/enrich_queue.h"

namespace vm {

// (situation order, priority, customer id), smaller first.
using EnrichRank = std::tuple<int, int, qint64>;
EnrichRank _need_rank(const EnrichCandidate& c, const QDate& today);

// The first candidate after a stable sort by rank; on a ranking error the first one in
// the read order (logged). None without candidates.
std::optional<EnrichCandidate> choose_enrich_candidate(std::vector<EnrichCandidate> rows, const QDate& today);

}  // namespace vm
