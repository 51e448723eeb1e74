#pragma once
// Which industry a card from a pasted company page is stored under, and whether the
// company's own industry conflicts with the one the salesperson works in. Reads the
// edition from CONFIG; no side effect.
#include <QString>
#include <utility>

namespace vm {

// (industry to store, conflict). `final_pl` is the card's classified product line.
std::pair<QString, bool> _resolve_tungee_industry(const QString& ai_industry, const QString& current_ind,
                                                  const QString& final_pl = {});

}  // namespace vm
