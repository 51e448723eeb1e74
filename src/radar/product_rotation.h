#pragma once
// What a radar task's queries are about: the product lines of the industry's live
// customers by share of the ten queries, or, without such customers, the day's product
// line of the category dictionary. Read-only.
#include <QString>

#include "db/db.h"
#include "radar/radar_context.h"

namespace vm {

struct RotatedProductData {
  ojson cats = ojson::object();  // product line -> sub-words, from the edition's dictionary
  QString sub_query_str;         // one to three sub-words joined by one space
  QString product_mix;           // the mix sentence for the prompt; "" on the rotation path
  ProductQuota product_quota;    // empty on the rotation path
};

// `conn` none: the rotation path. Among product lines with equal customer counts the
// line earlier in code-point order comes first. Throws only from the rotation path (a
// drawn sub-word that is not text).
RotatedProductData _get_rotated_product_data(RadarRunContext& ctx, const QString& current_industry,
                                             DbConnection* conn = nullptr);

}  // namespace vm
