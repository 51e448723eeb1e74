/*
 * Turns a free-text product list into a short ranked list of product names. merge_product_items
 * splits the text, drops pieces that name no product, cleans the rest with _clean_product_item and
 * groups them by the family _match_family finds, or by the cleaned text itself. The groups are
 * then ranked by how often they occur. Exceptions inside the merge give an empty list instead of
 * reaching the caller.
 */
#include "records/product_families.h"

#include "transcript/chat_tables.h"
#include "core/text.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>

namespace vm {

FamilyTable family_table_from_json(const ojson& families) {
  FamilyTable table;
  if (!families.is_object()) return table;
  for (auto it = families.begin(); it != families.end(); ++it) {
    QStringList keywords;
    // A family whose value is not an array stays in the table without keywords and so never
    // matches.
    if (it->is_array()) {
      for (const auto& k : *it) {
        if (!k.is_string()) throw std::invalid_argument("product family keyword is not a text");
        keywords.append(from_utf8(k.get<std::string>()));
      }
    }
    table.emplace_back(from_utf8(it.key()), keywords);
  }
  return table;
}

QString _clean_product_item(const QString& p) {
  static const QRegularExpression note = uregex(QStringLiteral("[（(][^）)]{0,20}[）)]"));
  static const QRegularExpression noise = uregex(ITEM_NOISE_RE);
  static const QRegularExpression suffix = uregex(ITEM_SUFFIX_RE);
  static const QRegularExpression company_end = uregex(QStringLiteral("(公司|厂商|企业|集团|工厂|厂)\\z"));
  static const QString end_trim = QStringLiteral(" -_/、");
  const QString original = py_strip(p);
  try {
    QString s = original;
    // Bracketed notes go first, because the company ending is only recognised at the very end of
    // the text.
    s.remove(note);
    s.remove(noise);
    s.remove(suffix);
    // If `s` is 阀门工厂 here, the match starts at 2 and leaves 阀门; for 食品加工厂 the cut moves from 3 to
    // 4 and leaves 食品加工.
    const QRegularExpressionMatch m = company_end.match(s);
    if (m.hasMatch()) {
      qsizetype cut = m.capturedStart(1);
      // In 加工厂 and 化工厂 the 工 belongs to the word before (加工, 化工):
      // only 厂 is the company ending there.
      if (m.captured(1) == QStringLiteral("工厂") && cut > 0 &&
          (s.at(cut - 1) == QChar(0x52A0) || s.at(cut - 1) == QChar(0x5316)))
        ++cut;
      s.truncate(cut);
    }
    // These two words are removed wherever they stand, not only at the end.
    s.remove(QStringLiteral("产品"));
    s.remove(QStringLiteral("系列"));
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && end_trim.contains(s.at(a))) ++a;
    while (b > a && end_trim.contains(s.at(b - 1))) --b;
    return py_strip(s.mid(a, b - a));
  } catch (const std::exception&) {
    return original;
  }
}

// The first family in table order wins, even if a later one has a longer matching keyword. Empty
// keywords are skipped, since every text contains the empty text.
QString _match_family(const QString& cleaned, const FamilyTable& families) {
  for (const auto& [family, keywords] : families)
    for (const QString& k : keywords)
      if (!k.isEmpty() && cleaned.contains(k)) return family;
  return {};
}

QStringList merge_product_items(const QString& text, int limit, const FamilyTable& families) {
  static const QRegularExpression separators = uregex(QStringLiteral("[、，,；;\\n/]"));
  static const QRegularExpression short_service =
      uregex(QStringLiteral("(服务|维修|租赁|培训|代理|经销|贸易|进出口|安装调试)\\z"));
  static const QRegularExpression business_end =
      uregex(QStringLiteral("(销售|代理|经销|制造|加工|项目|服务|贸易|进出口)\\z"));
  try {
    QStringList pieces;
    for (const QString& raw : text.split(separators)) {
      const QString t = py_strip(raw);
      if (!t.isEmpty()) pieces.append(t);
    }
    struct Count {
      int count = 0;
      qsizetype first = 0;
    };
    std::map<QString, Count> counts;
    QStringList order;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      const QString& piece = pieces.at(i);
      if (NON_PRODUCT_ITEMS.contains(piece)) continue;
      // Only short pieces are dropped by this ending; one of more than 8 characters goes on to
      // cleaning.
      if (cp_len(piece) <= 8 && short_service.match(piece).hasMatch()) continue;
      const QString cleaned = _clean_product_item(piece);
      if (cp_len(cleaned) < 2) continue;
      // The family is looked up before the business ending is tested, so a cleaned item ending in
      // 销售 still counts when it holds a family keyword and is dropped otherwise.
      QString key = _match_family(cleaned, families);
      if (key.isEmpty()) {
        if (business_end.match(cleaned).hasMatch()) continue;
        key = cleaned;
      }
      // The limit applies to family names as well as to cleaned items.
      if (cp_len(key) > 12) continue;
      // A repeated key keeps the index of its first piece, which breaks ties in the sort.
      auto [it, inserted] = counts.try_emplace(key, Count{0, i});
      if (inserted) order.append(key);
      ++it->second.count;
    }
    // Pieces A, B, C, B give B with 2, then A before C, both with 1, by first position.
    std::stable_sort(order.begin(), order.end(), [&counts](const QString& a, const QString& b) {
      const Count& ca = counts.at(a);
      const Count& cb = counts.at(b);
      if (ca.count != cb.count) return ca.count > cb.count;
      return ca.first < cb.first;
    });
    // A limit of 0 means 5, and a negative one means 1.
    int n = limit == 0 ? 5 : limit;
    if (n < 1) n = 1;
    return order.mid(0, n);
  } catch (const std::exception&) {
    return {};
  }
}

QStringList merge_product_items(const QString& text, int limit, const ojson& families) {
  try {
    // The conversion stands inside the try because a keyword that is not text makes it throw; the
    // result is then empty.
    return merge_product_items(text, limit, family_table_from_json(families));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace vm
