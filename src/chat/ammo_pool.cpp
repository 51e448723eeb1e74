/*
 * Selects and orders the library blocks offered for one customer. _get_classified_ammo_pool walks
 * the blocks of the working exhibition, drops those of another industry, without content or unfit
 * for the customer's product lines, and sorts the rest into four buckets. _calculate_ammo_tactics
 * then takes lead items from the front of those buckets, so it relies on the sorting done before.
 * The library is only read; a malformed level or field falls back to an empty value instead of
 * failing.
 */
#include "chat/ammo_pool.h"

#include <algorithm>

#include "ammo/ammo_common_types.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/classification.h"
#include "exhibitions/industry_match.h"

namespace vm {

namespace {

#define S QStringLiteral

// A block's text field; anything but a string counts as absent.
QString text_field(const ojson& block, const char* key) {
  auto it = block.find(key);
  if (it == block.end() || !it->is_string()) return QString();
  return from_utf8(it->get_ref<const std::string&>());
}

// parent[key] when it is an object, else an empty object.
const ojson& object_at(const ojson& parent, const std::string& key) {
  // Static because a reference to it is returned. Calls can therefore be chained: a missing
  // "exhibitions" yields this object, and each further lookup in it yields it again. Any other
  // result points into the parent and must not outlive it.
  static const ojson empty = ojson::object();
  if (!parent.is_object()) return empty;
  auto it = parent.find(key);
  return it != parent.end() && it->is_object() ? *it : empty;
}

// Whether `used_by` is a list holding the customer's id as a number.
bool used_by_holds(const ojson& block, qint64 cid) {
  auto it = block.find("used_by");
  if (it == block.end() || !it->is_array()) return false;
  for (const ojson& v : *it) {
    if (v.is_number_integer() && v.get<long long>() == cid) return true;
    if (v.is_number_unsigned() && cid >= 0 && v.get<unsigned long long>() == static_cast<unsigned long long>(cid))
      return true;
    // A stored 12.0 counts as customer 12, while the text "12" does not.
    if (v.is_number_float() && v.get<double>() == static_cast<double>(cid)) return true;
  }
  return false;
}

QString block_id(const ojson& block, const std::string& key) {
  auto it = block.find("id");
  if (it != block.end()) {
    if (it->is_string()) return from_utf8(it->get_ref<const std::string&>());
    if (it->is_number_integer()) return QString::number(it->get<long long>());
    if (it->is_number_unsigned()) return QString::number(it->get<unsigned long long>());
  }
  return from_utf8(key);
}

}  // namespace

AmmoContext current_ammo_context() {
  AmmoContext ctx;
  ctx.current_exhibition = current_show(DEFAULT_SHOW);
  ctx.current_industry = current_industry(DEFAULT_INDUSTRY);
  // Needs current_industry, so it must follow the line that sets it.
  ctx.industry_names = FocusIndustryMatch::current().same_as(ctx.current_industry);
  ctx.common_tag = load_ammo_common_types().tag;
  // Only wrapped here; the dictionary is read when a matcher first calls it.
  ctx.categories = [] { return _get_current_categories(); };
  return ctx;
}

// Order and duplicates are kept, so "A， B,,A" gives A, B, A.
QStringList customer_product_lines(const QString& customer_product_line) {
  QStringList out;
  if (customer_product_line.isEmpty()) return out;
  QString text = customer_product_line;
  text.replace(QChar(0xFF0C), QLatin1Char(','));
  for (const QString& piece : text.split(QLatin1Char(','))) {
    const QString p = py_strip(piece);
    if (!p.isEmpty()) out << p;
  }
  return out;
}

AmmoMatcher::AmmoMatcher(const QString& customer_product_line, std::function<ojson()> categories)
    : lines_(customer_product_lines(customer_product_line)), categories_(std::move(categories)) {}

bool AmmoMatcher::content_matches(const QString& lowered_content) {
  // Without product lines nothing can match, and the dictionary is left unread.
  if (lines_.isEmpty()) return false;
  if (!loaded_) {
    // Set before the read, so one matcher asks for the dictionary at most once, even if that read
    // throws.
    loaded_ = true;
    const ojson cats = categories_ ? categories_() : ojson::object();
    for (const QString& line : std::as_const(lines_)) {
      QStringList words;
      if (cats.is_object()) {
        auto it = cats.find(to_utf8(line));
        if (it != cats.end() && it->is_array())
          for (const ojson& w : *it)
            if (w.is_string()) words << from_utf8(w.get_ref<const std::string&>()).toLower();
      }
      // A line with no usable keywords in the dictionary is searched for by its own name.
      if (words.isEmpty()) words << line.toLower();
      keywords_ << words;
    }
  }
  // Plain substring search: the keyword "cnc" also hits inside a longer word. The caller must pass
  // lower-cased content, since the keywords are already lowered.
  for (const QString& kw : std::as_const(keywords_))
    if (lowered_content.contains(kw)) return true;
  return false;
}

namespace {

QString classify(const QString& block_pl_raw, const QString& dimension_raw, const QString& content, AmmoMatcher& m) {
  const QString pl = py_strip(block_pl_raw);
  // A block's own product line decides alone, compared as one whole text. For a customer with line
  // A, a block filed under B is left out even if its content mentions A.
  if (!pl.isEmpty()) return m.lines().contains(pl) ? S("相关") : S("其他");
  if (!m.lines().isEmpty() && m.content_matches(content.toLower())) return S("相关");
  // Reached by blocks with no product line whose content did not match. Material on competitors is
  // then left out, while every other dimension is kept for everyone.
  return py_strip(dimension_raw) == S("同行") ? S("其他") : S("通用");
}

}  // namespace

QString _classify_ammo(const ojson& block, AmmoMatcher& matcher) {
  // Anything but an object is judged like a block whose fields are all blank.
  if (!block.is_object()) return classify({}, {}, {}, matcher);
  return classify(text_field(block, "product_line"), text_field(block, "dimension"), text_field(block, "content"),
                  matcher);
}

QString _classify_ammo(const ojson& block, const QString& customer_product_line, const ojson& categories) {
  // The lambda holds the dictionary by reference, which is enough because the matcher ends with
  // this call. Each call builds its own matcher, so a loop over blocks should share one through
  // the other overload.
  AmmoMatcher m(customer_product_line, [&categories] { return categories; });
  return _classify_ammo(block, m);
}

AmmoBucket sort_unused(AmmoBucket bucket) {
  std::stable_sort(bucket.begin(), bucket.end(), [](const AmmoItem& a, const AmmoItem& b) {
    if (a._is_used != b._is_used) return !a._is_used;
    // Compared as text, so a block without a creation time comes first in its group; blocks with
    // equal times keep the library's order.
    return a.created_at < b.created_at;
  });
  return bucket;
}

AmmoPool _get_classified_ammo_pool(const ojson& library, const QString& product_line,
                                   std::optional<qint64> customer_id, const AmmoContext& ctx) {
  const ojson& blocks = object_at(object_at(object_at(library, "exhibitions"), to_utf8(ctx.current_exhibition)), "blocks");
  AmmoPool pool;
  // One matcher for the whole walk, so the keywords are built once and not per block.
  AmmoMatcher matcher(product_line, ctx.categories);
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    const ojson& block = it.value();
    if (!block.is_object()) continue;
    const QString industry = text_field(block, "industry");
    // A block with no industry passes; otherwise it must carry the current industry, the common
    // tag or one of the stored names.
    if (!industry.isEmpty() && industry != ctx.current_industry && industry != ctx.common_tag &&
        !ctx.industry_names.contains(industry))
      continue;
    const QString content = text_field(block, "content");
    if (py_strip(content).isEmpty()) continue;
    QString dim = text_field(block, "dimension");
    if (dim.isEmpty()) dim = S("其他");
    // Here "其他" is the verdict that a block does not fit. As a dimension, the same word merely
    // leads to the `others` bucket, so a block of that dimension can still be listed.
    if (classify(text_field(block, "product_line"), text_field(block, "dimension"), content, matcher) == S("其他"))
      continue;
    AmmoItem item;
    item.id = block_id(block, it.key());
    item.content = content;
    item.dimension = dim;
    item.created_at = text_field(block, "created_at");
    auto nc = block.find("need_check");
    item.need_check = nc != block.end() && json_truthy(*nc);
    // Without a customer every block counts as unsent, and the sort goes by creation time alone.
    item._is_used = customer_id.has_value() && used_by_holds(block, *customer_id);
    if (dim == S("买家"))
      pool.buyers << std::move(item);
    else if (dim == S("政策"))
      pool.policies << std::move(item);
    else if (dim == S("同行"))
      pool.competitors << std::move(item);
    else
      pool.others << std::move(item);
  }
  pool.buyers = sort_unused(std::move(pool.buyers));
  pool.policies = sort_unused(std::move(pool.policies));
  pool.competitors = sort_unused(std::move(pool.competitors));
  pool.others = sort_unused(std::move(pool.others));
  return pool;
}

// Works on its own copy of the pool because it removes items from the buckets. An absent or
// unknown pain point gets the buyers-first order.
AmmoTactics _calculate_ammo_tactics(AmmoPool pool, const std::optional<QString>& pain_point) {
  const QString p = pain_point.value_or(QString());
  std::vector<AmmoBucket*> order;
  if (p == S("price"))
    order = {&pool.policies, &pool.competitors, &pool.buyers};
  else if (p == S("hesitate"))
    order = {&pool.competitors, &pool.policies, &pool.buyers};
  else if (p == S("risk"))
    order = {&pool.policies, &pool.buyers, &pool.competitors};
  else
    order = {&pool.buyers, &pool.policies, &pool.competitors};
  AmmoTactics t;
  for (AmmoBucket* b : order)
    if (!b->isEmpty()) t.primary_list << b->takeFirst();
  // Must follow the picks above, so no lead item appears twice. With "price", policies P1 and P2,
  // buyer B1 and other O1, the leads are P1 and B1, the rest is O1 and P2, and the top-up moves O1
  // to the leads.
  t.rest_pool = pool.others + pool.buyers + pool.policies + pool.competitors;
  while (t.primary_list.size() < 3 && !t.rest_pool.isEmpty()) t.primary_list << t.rest_pool.takeFirst();
  return t;
}

QString ammo_item_text(const AmmoItem& item) {
  QString cleaned = py_strip(item.content);
  // Tags go before the cut, so they use up none of the 30 characters. The dots are added even when
  // the text is shorter.
  cleaned.replace(S("<br>"), S(" ")).replace(S("<br/>"), S(" ")).remove(S("</div>"));
  // The sent mark wins over the check mark when both apply.
  const QString mark = item._is_used ? S("✓ ") : item.need_check ? S("⚠ ") : QString();
  return mark + S("【") + item.dimension + S("】") + cp_left(cleaned, 30) + S("...");
}

QString ammo_item_color_key(const AmmoItem& item) {
  if (item._is_used) return S("text_light");
  if (item.dimension == S("买家")) return S("success_border");
  if (item.dimension == S("政策")) return S("warn_border");
  if (item.dimension == S("同行")) return S("danger_border");
  return S("text_main");
}

int ammo_facts_elsewhere(const ojson& library, const QString& exhibition) {
  const ojson& exhibitions = object_at(library, "exhibitions");
  const std::string working = to_utf8(exhibition);
  int n = 0;
  for (auto ex = exhibitions.begin(); ex != exhibitions.end(); ++ex) {
    if (ex.key() == working) continue;
    // Industry and product line are not considered, so the count can include blocks that would not
    // be listed for this customer.
    for (const ojson& block : object_at(*ex, "blocks"))
      if (block.is_object() && !py_strip(text_field(block, "content")).isEmpty()) ++n;
  }
  return n;
}

QString ammo_empty_text(int facts_elsewhere) {
  if (facts_elsewhere <= 0) return AMMO_EMPTY_TEXT;
  return S("（这个展会下还没有弹药，库里另有 ") + QString::number(facts_elsewhere) + S(" 条在其他展会或待归类）");
}

QString ammo_heading(int count) {
  return count > 0 ? S("弹药库 · ") + QString::number(count) + S(" 条") : AMMO_HEADING;
}

}  // namespace vm
