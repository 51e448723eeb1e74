/*
 * Sorts exhibiting companies into product categories by searching their name and product text, and
 * writes one summary line for each category that has companies. A table copies the categories of
 * the dictionary chosen by the view mode, so a malformed dictionary raises BucketDictError before
 * the first row is sorted. The run over many rows builds the table once, collects distinct company
 * names for each category and then writes the blocks. The name lists are filled in order of first
 * appearance, while the blocks follow the table's own order with the catch-all last.
 */
#include "ammo/product_buckets.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <utility>

#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/classification.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/industry_match.h"

namespace vm {

namespace {

QString q(const std::string& s) { return from_utf8(s); }

// The category dictionary in force, read once and lower-cased for the search.
class BucketTable {
 public:
  BucketTable() {
    const bool industry = view_mode_setting() == QLatin1String("industry");
    industry_ = industry;
    if (industry) {
      // The snapshot stays in a local because the pointers below lead into it. read() copies what
      // it needs, so the table does not depend on the snapshot afterwards.
      const DictSnapshot matrix = MATRIX_DICT();
      const ojson* industries = member(*matrix, "industries", QStringLiteral("矩阵词典"));
      // The working industry's entry, by its focus name or its key alike.
      const std::optional<QString> key = industries ? matrix_entry_key(current_industry(), *industries) : std::nullopt;
      const ojson* entry = key ? member(*industries, to_utf8(*key), QStringLiteral("industries")) : nullptr;
      const ojson* cats = entry ? member(*entry, "categories", QStringLiteral("行业条目")) : nullptr;
      // When the working industry has no entry or no categories, the table stays empty and every
      // company falls into the catch-all.
      if (cats) read(*cats);
    } else {
      const DictSnapshot dict = INDUSTRY_DICT();
      if (const ojson* cats = member(*dict, "categories", QStringLiteral("展会词典"))) read(*cats);
    }
  }

  QString bucket(const QString& name, const QString& product) const {
    // The blank keeps the end of the name and the start of the product from forming a keyword
    // together.
    const QString text = (name + QLatin1Char(' ') + product).toLower();
    if (py_strip(text).isEmpty()) return OTHER_BUCKET;
    // Keywords of all categories are tried before any category name, and the first hit in table
    // order wins. With "Valve" without keywords and "Pumps" with the keyword "valve", the text
    // "acme valve" goes to "Pumps". A hit in a nameless category ends the search at the catch-all.
    for (const Category& c : cats_) {
      for (const QString& kw : c.keywords)
        if (text.contains(kw)) return c.blank ? OTHER_BUCKET : c.name;  // a bucket needs a name
    }
    for (const Category& c : cats_) {
      if (!c.blank && text.contains(c.lowered)) return c.name;
    }
    return OTHER_BUCKET;
  }

  // The buckets in the order their blocks are written, each once, 其他 last.
  QStringList order() const {
    QStringList lines;
    if (industry_) {
      // A blank name may enter the list here, but bucket() never returns one, so no block comes of
      // it.
      for (const Category& c : cats_) lines << c.name;
    } else {
      lines = get_all_product_lines();
    }
    QStringList out;
    for (const QString& line : lines)
      if (line != OTHER_BUCKET && !out.contains(line)) out << line;
    // The loop leaves the catch-all out even if the dictionary lists it, so it stands here exactly
    // once and at the end.
    out << OTHER_BUCKET;
    return out;
  }

 private:
  struct Category {
    QString name, lowered;
    bool blank = false;    // no name to file a company under
    QStringList keywords;  // lower-cased, empty ones left out
  };

  // The map under `key`; null when it is absent or null, an error when it is no map.
  static const ojson* member(const ojson& parent, const std::string& key, const QString& where) {
    // Returns a pointer into the parent, valid only as long as the parent is. Absent and null are
    // treated alike as nothing to read; only a value of the wrong type is an error.
    if (parent.is_null()) return nullptr;
    if (!parent.is_object()) throw BucketDictError(where + QStringLiteral(" 不是字典"));
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    if (!it->is_object()) throw BucketDictError(q(key) + QStringLiteral(" 不是字典"));
    return &*it;
  }

  void read(const ojson& cats) {
    for (auto it = cats.begin(); it != cats.end(); ++it) {
      Category c;
      c.name = q(it.key());
      c.lowered = c.name.toLower();
      c.blank = py_strip(c.name).isEmpty();
      const ojson& kws = it.value();
      // A category without keywords is still kept and can be found by its name.
      if (json_truthy(kws)) {
        if (!kws.is_array()) throw BucketDictError(QStringLiteral("分类“") + c.name + QStringLiteral("”的关键词不是列表"));
        for (const ojson& kw : kws) {
          // An empty keyword must not get in: every text contains the empty string, so its
          // category would take every company that reached it.
          if (!json_truthy(kw)) continue;
          if (!kw.is_string()) {
            throw BucketDictError(QStringLiteral("分类“") + c.name + QStringLiteral("”的关键词不是文字：") + q(kw.dump()));
          }
          c.keywords << q(kw.get<std::string>()).toLower();
        }
      }
      cats_.push_back(std::move(c));
    }
  }

  std::vector<Category> cats_;
  bool industry_ = false;
};

QString summary_line(const QString& bucket, const QStringList& names) {
  const QString label = bucket == OTHER_BUCKET ? QStringLiteral("未分类") : bucket;
  const QString head = label + QStringLiteral("：现场 ") + QString::number(names.size());
  // Six names or more show the first five and the full count; up to five are all listed in
  // brackets.
  if (names.size() > 5) return head + QStringLiteral(" 家参展，含 ") + names.mid(0, 5).join(QStringLiteral("、")) + QStringLiteral(" 等");
  return head + QStringLiteral(" 家参展（") + names.join(QStringLiteral("、")) + QStringLiteral("）");
}

}  // namespace

ojson PeerBlock::to_json() const {
  return {{"content", to_utf8(content)},   {"dimension", to_utf8(dimension)}, {"product_line", to_utf8(product_line)},
          {"bucket_name", to_utf8(bucket_name)}, {"quote", to_utf8(quote)}, {"need_check", need_check}};
}

QString bucket_company(const QString& name, const QString& product_desc) {
  // Builds the table anew for each call, so it follows the dictionary in force but costs a full
  // read; build_bucket_blocks shares one table among its rows.
  return BucketTable().bucket(name, product_desc);
}

BucketBlocks build_bucket_blocks(const std::vector<ExhibitorRow>& rows) {
  const BucketTable table;
  struct Bucket {
    QString name;
    QStringList names;  // in first appearance
    QSet<QString> seen;
  };
  std::vector<Bucket> buckets;  // in first appearance
  // Maps a bucket to its position in the vector, not to an address, because push_back may move the
  // elements.
  QHash<QString, std::size_t> index;
  for (const ExhibitorRow& row : rows) {
    const QString company = py_strip(row.company);
    // Names under three code points are dropped: "AB" goes, "ABC" stays.
    if (cp_len(company) < 3) continue;
    const QString bucket = table.bucket(company, py_strip(row.product));
    auto at = index.constFind(bucket);
    if (at == index.constEnd()) {
      at = index.insert(bucket, buckets.size());
      buckets.push_back({bucket, {}, {}});
    }
    // Taken only after the possible push_back above, which could leave an earlier reference
    // dangling.
    Bucket& b = buckets[*at];
    // Repeats are caught within one bucket and by exact spelling. A company whose rows name
    // different products can therefore be counted in several buckets.
    if (!b.seen.contains(company)) {
      b.seen.insert(company);
      b.names << company;
    }
  }

  BucketBlocks out;
  for (const Bucket& b : buckets) {
    ojson list = ojson::array();
    for (const QString& n : b.names) list.push_back(to_utf8(n));
    out.buckets[to_utf8(b.name)] = std::move(list);
  }
  for (const QString& bucket : table.order()) {
    const auto at = index.constFind(bucket);
    // A category no company fell into gets no block.
    if (at == index.constEnd()) continue;
    PeerBlock b;
    b.content = summary_line(bucket, buckets[*at].names);
    // The catch-all is no product line, so that field stays empty while bucket_name still carries
    // its name.
    b.product_line = bucket == OTHER_BUCKET ? QString() : bucket;
    b.bucket_name = bucket;
    out.blocks.push_back(std::move(b));
  }
  return out;
}

}  // namespace vm
