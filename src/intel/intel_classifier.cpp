/*
 * Classifies an intel item by fixed rules from its summary, detail, tags and source address. The
 * features and the fingerprint are filled in first, then the rejections are tried in order, and
 * only an item that passes them gets its signal type from the tag or from word patterns. Most
 * patterns see the evidence text, which stops at the first advice heading, so words of the advice
 * cannot count as facts. The fingerprint covers the summary alone: items that differ only in
 * detail share it.
 */
#include "intel/intel_classifier.h"

#include <QCryptographicHash>

#include "core/text.h"
#include "intel/intel_features.h"
#include "intel/intel_tables.h"
#include "intel/intel_tags.h"

namespace vm {
namespace {

// The characters the fingerprint ignores besides white space.
bool is_fingerprint_punct(char32_t c) {
  switch (c) {
    case 0x21: case 0x22: case 0x27: case 0x28: case 0x29: case 0x2C: case 0x2D: case 0x2E:
    case 0x2F: case 0x3A: case 0x3B: case 0x3C: case 0x3E: case 0x3F: case 0x5B: case 0x5C:
    case 0x5D: case 0x5F: case 0x60: case 0x7C: case 0x7E:
    case 0xB7: case 0x2014: case 0x2018: case 0x2019: case 0x201C: case 0x201D:
    case 0x3002: case 0x300A: case 0x300B: case 0x3010: case 0x3011:
    case 0xFF01: case 0xFF08: case 0xFF09: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
      return true;
    default:
      return false;
  }
}

// Words in the host names of yellow-page, business-directory and company-registry sites.
const QRegularExpression& directory_site_re() {
  static const QRegularExpression re =
      uregex(QStringLiteral("(yellowpages|huangye|kompass|tianyancha|11467)"), QRegularExpression::CaseInsensitiveOption);
  return re;
}

// An empty result means the tag decides nothing, and _classify_intel falls back to the word
// patterns.
QString signal_of_dimension(const QString& dim) {
  if (dim == QStringLiteral("买家")) return QStringLiteral("buyer");
  if (dim == QStringLiteral("同行")) return QStringLiteral("competitor");
  if (dim == QStringLiteral("政策")) return QStringLiteral("policy");
  if (dim == QStringLiteral("现场") || dim == QStringLiteral("展位")) return QStringLiteral("onsite");
  return QString();
}

}  // namespace

QString _p1_evidence_text(const QString& content, const QString& detail) {
  static const QStringList markers = {QStringLiteral("🎯"), QStringLiteral("📊"), QStringLiteral("\U0001F6E1"),
                                      QStringLiteral("【适配画像"), QStringLiteral("【展会现场截胡"),
                                      QStringLiteral("【产业链推演】"), QStringLiteral("适配客户A")};
  const QString joined = content + QLatin1Char('\n') + detail;
  qsizetype cut = -1;
  for (const auto& m : markers) {
    const qsizetype i = joined.indexOf(m);
    // A marker at position 0 is passed over, because cutting there would leave no evidence.
    // Otherwise the smallest position wins whatever the list order: with hits at 120 and 80, the
    // first 80 units are kept.
    if (i > 0 && (cut < 0 || i < cut)) cut = i;
  }
  return cut > 0 ? joined.left(cut) : joined;
}

QString _p1_normalize_content(const QString& text) {
  QString out;
  out.reserve(text.size());
  // Walks whole code points, so a character outside the basic plane is not split into surrogates.
  // "ABC 公司（越南）" becomes "abc公司越南".
  for (const char32_t c : text.toUcs4()) {
    if (is_py_space(c) || is_fingerprint_punct(c)) continue;
    out += QString::fromUcs4(&c, 1);
  }
  return out.toLower();
}

QString _intel_content_hash(const QString& text) {
  // Texts made only of blanks and ignored punctuation normalise to nothing and so share one hash.
  const QByteArray digest = QCryptographicHash::hash(_p1_normalize_content(text).toUtf8(), QCryptographicHash::Sha1);
  return QString::fromLatin1(digest.toHex().left(16));
}

IntelClass _classify_intel(const QString& content, const QString& tags, const QString& detail,
                           const QString& source_url, const QString& /*pub_date*/) {
  const QString evidence = _p1_evidence_text(content, detail);
  const IntelTags t = parse_intel_tags(tags);
  IntelClass r;
  r.signal_type = QStringLiteral("market");
  r.product_line = t.product_class;
  r.downstream = join_sorted_keys(_p1_buckets(evidence));
  r.country = _p1_country_of_text(evidence);
  r.entity = _p1_extract_entity(evidence);
  r.action = _p1_extract_action(evidence);
  r.content_hash = _intel_content_hash(content);

  // Changes `r` itself, so a rejected item still carries the features and the hash set above.
  auto reject = [&r](const char* signal, const QString& reason) {
    r.signal_type = QString::fromLatin1(signal);
    r.reject = true;
    r.reject_reason = reason;
    return r;
  };
  auto found = [&evidence](const QRegularExpression& re) { return re.match(evidence).hasMatch(); };

  if (directory_site_re().match(source_url).hasMatch() || found(_P1_YELLOW_RE())) {
    return reject("yellow_page", QStringLiteral("黄页/名录"));
  }
  if (found(_P1_EXPO_AD_RE())) return reject("expo_ad", QStringLiteral("招展广告"));
  const bool buyer_words = found(_P1_BUYER_RE());
  // Buyer words save an item from this rejection only; the directory and advert tests above ignore
  // them.
  if (found(_P1_PR_RE()) && !buyer_words) return reject("pr", QStringLiteral("企业通稿"));

  QString signal = signal_of_dimension(t.dimension);
  // The order ranks the signals: an untagged text with both policy and buyer words becomes
  // "policy".
  if (signal.isEmpty()) {
    if (found(_P1_POLICY_RE())) signal = QStringLiteral("policy");
    else if (found(_P1_COMPETITOR_RE())) signal = QStringLiteral("competitor");
    else if (found(_P1_ONSITE_RE())) signal = QStringLiteral("onsite");
    else if (buyer_words) signal = QStringLiteral("buyer");
    else signal = QStringLiteral("market");
  }
  // This also overrides a signal that came from the tag, and replaces the extracted action. Policy
  // and onsite items keep theirs.
  if ((signal == QLatin1String("buyer") || signal == QLatin1String("competitor")) && found(_P1_NEGATIVE_RE())) {
    signal = QStringLiteral("market");
    r.action = QStringLiteral("暂缓");
  }
  r.signal_type = signal;
  return r;
}

}  // namespace vm
