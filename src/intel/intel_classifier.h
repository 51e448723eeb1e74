#pragma once
// The rule classifier of intel items: signal type, features and fingerprint, and the
// rejection of fair adverts, press releases and directory listings. No AI call, pure.
#include <QString>

namespace vm {

// The verdict of the classifier on one item.
struct IntelClass {
  QString signal_type;   // buyer, competitor, policy, onsite, market; yellow_page, expo_ad, pr
  QString product_line;  // the product class of the tags
  QString downstream;    // buckets hit by the evidence, sorted, joined with "、"
  QString country;       // canonical foreign country, "中国" or ""
  QString entity;        // main company named, at most 40 characters
  QString action;        // action word; "暂缓" when a negative word demotes the item
  QString content_hash;  // 16 hexadecimal digits of the normalised summary
  bool reject = false;
  QString reject_reason;  // "黄页/名录", "招展广告", "企业通稿" or ""
  bool operator==(const IntelClass&) const = default;
};

// The summary and the detail up to the first advice heading.
QString _p1_evidence_text(const QString& content, const QString& detail = QString());
// The summary without white space and the punctuation of the fingerprint, lower-cased.
QString _p1_normalize_content(const QString& text);
// The first 16 hexadecimal digits of the SHA-1 of the normalised text.
QString _intel_content_hash(const QString& text);

// `pub_date` is accepted and never read.
IntelClass _classify_intel(const QString& content, const QString& tags = QString(), const QString& detail = QString(),
                           const QString& source_url = QString(), const QString& pub_date = QString());

}  // namespace vm
