#pragma once
// The sales material that fits one customer, as the ammo list shows it: the blocks of
// the working exhibition of the current (or the common) industry that fit the
// customer's product lines, in four buckets by dimension, blocks not yet sent to the
// customer first; then the tactics that pick the lead items by the pain point in force,
// and the text and colour of one list line.
//
// Headless and read-only: a refresh reads one immutable library snapshot and keeps its
// own per-run facts (the "sent to this customer" flag) on its items, so workers reading
// the same library see nothing change.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/config_store.h"

namespace vm {

// One listed block, as read for this run.
struct AmmoItem {
  QString id;          // the block's id, else its key in the library
  QString content;     // as stored
  QString dimension;   // as stored; "其他" when missing, empty or not text
  QString created_at;  // empty when missing
  bool need_check = false;
  bool _is_used = false;  // this customer was sent the block (this run's flag)
};
using AmmoBucket = QList<AmmoItem>;

struct AmmoPool {
  AmmoBucket buyers, policies, competitors, others;
  bool empty() const { return buyers.isEmpty() && policies.isEmpty() && competitors.isEmpty() && others.isEmpty(); }
};

// What one refresh reads once: the settings, the common tag and (only when a block asks
// for it, at most once) the category dictionary.
struct AmmoContext {
  QString current_exhibition = QStringLiteral("工业/机床展");
  QString current_industry = QStringLiteral("工业/机床展");
  // Every stored name of the working industry (its focus name and dictionary key in the
  // industry edition); empty: the working industry's own text alone.
  QStringList industry_names;
  QString common_tag = QStringLiteral("通用");
  std::function<ojson()> categories;  // product line -> keywords; unset: none
};
// The context of the settings in force, the common types table and the edition's
// category dictionary.
AmmoContext current_ammo_context();

// The customer's product lines: "，" read as ",", split at ",", each trimmed, empty ones
// dropped.
QStringList customer_product_lines(const QString& customer_product_line);

// The customer's product lines and their keywords in lower case, the dictionary read
// the first time a block needs it.
class AmmoMatcher {
 public:
  AmmoMatcher(const QString& customer_product_line, std::function<ojson()> categories);
  const QStringList& lines() const { return lines_; }
  // Whether a keyword of one of the lines occurs in the lower-cased content.
  bool content_matches(const QString& lowered_content);

 private:
  QStringList lines_;
  std::function<ojson()> categories_;
  bool loaded_ = false;
  QStringList keywords_;  // lower case, in the order of the lines and their lists
};

// "相关" (fits a product line of the customer), "通用" (tied to none, for everyone) or
// "其他" (left out).
QString _classify_ammo(const ojson& block, AmmoMatcher& matcher);
QString _classify_ammo(const ojson& block, const QString& customer_product_line, const ojson& categories);

// The four buckets for the customer, from the library's entry of the working exhibition.
// Missing or malformed levels count as empty; fields of the wrong kind take their
// defaults.
AmmoPool _get_classified_ammo_pool(const ojson& library, const QString& product_line,
                                   std::optional<qint64> customer_id, const AmmoContext& ctx);
// Stable sort on (sent, created_at): unsent first, oldest first within each group.
AmmoBucket sort_unused(AmmoBucket bucket);

// Up to three lead items, one from each named bucket in the pain point's order, topped
// up from the rest; the rest is `others`, then buyers, policies and competitors.
struct AmmoTactics {
  AmmoBucket primary_list;
  AmmoBucket rest_pool;
};
AmmoTactics _calculate_ammo_tactics(AmmoPool pool, const std::optional<QString>& pain_point);

// The line of a list item: mark, "【dimension】", 30 characters of the cleaned content, "...".
QString ammo_item_text(const AmmoItem& item);
// The theme colour key of its text.
QString ammo_item_color_key(const AmmoItem& item);

inline const QString AMMO_EMPTY_TEXT = QStringLiteral("（弹药库还空着）");
// The facts of the library filed under other exhibitions than `exhibition`, or under none.
int ammo_facts_elsewhere(const ojson& library, const QString& exhibition);
// The line of an empty list: "（弹药库还空着）", or, with facts elsewhere, that they are there.
QString ammo_empty_text(int facts_elsewhere);
inline const QString AMMO_HEADING = QStringLiteral("弹药库");
// "弹药库 · N 条", or "弹药库" for none.
QString ammo_heading(int count);

}  // namespace vm
