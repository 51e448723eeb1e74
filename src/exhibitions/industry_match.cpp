/*
 * Finds the dictionary key for an industry name and files stored values under the focus
 * industries. match_key scans the dictionary and notes whether its hit is real;
 * _match_matrix_industry_key also takes the fallback, the other callers only real hits.
 * FocusIndustryMatch scans once per focus name when built and afterwards answers from its own
 * table, so it does not follow later changes of the settings or the dictionary.
 */
#include "exhibitions/industry_match.h"

#include <QRegularExpression>

#include "core/text.h"
#include "exhibitions/dictionaries.h"

namespace vm {

namespace {

QString cleaned(const QString& name) {
  static const QRegularExpression noise = uregex(QStringLiteral("[a-zA-Z\\s\\(\\)/]"));
  QString s = name;
  s.remove(noise);
  return s;
}

struct KeyMatch {
  QString key;
  bool real = false;  // by a shared text or keyword, not by the fallback or an empty text
};

std::optional<KeyMatch> match_key(const QString& focus_name, const ojson& industries) {
  static const QStringList keywords{QStringLiteral("工业"), QStringLiteral("家居"), QStringLiteral("软装"),
                                    QStringLiteral("建材"), QStringLiteral("家电"), QStringLiteral("纺织"),
                                    QStringLiteral("新能")};
  if (!industries.is_object() || industries.empty()) return std::nullopt;
  const QString f = cleaned(focus_name);
  for (auto it = industries.begin(); it != industries.end(); ++it) {
    const QString key = from_utf8(it.key());
    const QString k = cleaned(key);
    // contains() is true for an empty text, so a name of Latin letters alone, such as "IME", meets
    // the first key here; the flag marks that hit as not real.
    if (k.contains(f) || f.contains(k)) return KeyMatch{key, !f.isEmpty() && !k.isEmpty()};
    for (const QString& w : keywords)
      if (f.contains(w) && k.contains(w)) return KeyMatch{key, true};
  }
  return KeyMatch{from_utf8(industries.begin().key()), false};
}

}  // namespace

std::optional<QString> _match_matrix_industry_key(const QString& focus_name, const ojson& industries_dict) {
  const std::optional<KeyMatch> m = match_key(focus_name, industries_dict);
  if (!m) return std::nullopt;
  return m->key;
}

std::optional<QString> matrix_entry_key(const QString& industry, const ojson& industries_dict) {
  if (!industries_dict.is_object() || industry.isEmpty()) return std::nullopt;
  // An exact key goes first, since the scan could stop at an earlier key that merely contains the
  // name: "工业" would find "工业机械" if that stood before it.
  if (industries_dict.contains(to_utf8(industry))) return industry;
  const std::optional<KeyMatch> m = match_key(industry, industries_dict);
  if (!m || !m->real) return std::nullopt;
  return m->key;
}

// The pointer leads into industries_dict and holds only while that object lives unchanged.
const ojson* matrix_entry(const QString& industry, const ojson& industries_dict) {
  const std::optional<QString> key = matrix_entry_key(industry, industries_dict);
  if (!key) return nullptr;
  const auto it = industries_dict.find(to_utf8(*key));
  return it == industries_dict.end() ? nullptr : &*it;
}

FocusIndustryMatch::FocusIndustryMatch(QStringList focus, const ojson& industries_dict) : focus_(std::move(focus)) {
  // The first claim on a value stands, which keeps values_ free of repeats and gives each value
  // one owner.
  const auto own = [this](const QString& value, int k) {
    if (owner_.contains(value)) return;
    owner_.insert(value, k);
    values_ << value;
  };
  // All focus names claim themselves before any matched key is given out. With the focus names
  // "工业" and "工业机械" and a key "工业机械", a single loop would file the second name under the first.
  for (int k = 0; k < focus_.size(); ++k) own(focus_[k], k);
  for (int k = 0; k < focus_.size(); ++k) {
    const std::optional<KeyMatch> m = match_key(focus_[k], industries_dict);
    if (m && m->real) own(m->key, k);
  }
}

FocusIndustryMatch FocusIndustryMatch::current() {
  // The snapshot stays in a local because industries refers into it until the match is built.
  const DictSnapshot dict = MATRIX_DICT();
  static const ojson none = ojson::object();
  const ojson& industries = dict && dict->is_object() && dict->contains("industries") ? dict->at("industries") : none;
  QStringList focus;
  const ojson stored = CONFIG.get("focus_industries", ojson::array());
  if (stored.is_array())
    for (const ojson& f : stored)
      if (f.is_string()) focus << from_utf8(f.get<std::string>());
  if (focus.isEmpty() && industries.is_object())
    for (auto it = industries.begin(); it != industries.end() && focus.size() < 2; ++it) focus << from_utf8(it.key());
  return FocusIndustryMatch(std::move(focus), industries);
}

QStringList FocusIndustryMatch::stored_as(const QString& name) const {
  const int k = focus_of(name);
  // A matched key has an owner but is no focus name, so it gives only itself here, while same_as
  // gives the whole group.
  if (k < 0 || focus_[k] != name) return {name};
  QStringList out;
  for (const QString& v : values_)
    if (owner_.value(v) == k) out << v;
  return out;
}

bool FocusIndustryMatch::same(const QString& a, const QString& b) const {
  if (a == b) return true;
  // The test for k >= 0 matters: two different values that file under nothing both give -1 and
  // would otherwise count as the same.
  const int k = focus_of(a);
  return k >= 0 && k == focus_of(b);
}

QStringList FocusIndustryMatch::same_as(const QString& industry) const {
  const int k = focus_of(industry);
  if (k < 0) return {industry};
  QStringList out;
  for (const QString& v : values_)
    if (owner_.value(v) == k) out << v;
  return out;
}

QString FocusIndustryMatch::focus_name(const QString& industry) const {
  const int k = focus_of(industry);
  return k >= 0 ? focus_[k] : industry;
}

}  // namespace vm
