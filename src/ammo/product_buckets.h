#pragma once
// A long exhibitor list cut into product buckets without the AI: each company filed under
// a category of the dictionary in force (by keyword, then by category name), one peer
// block per bucket counting its exhibitors, and the directory of every bucket's names.
#include <QString>
#include <stdexcept>
#include <vector>

#include "ammo/exhibitor_rows.h"
#include "core/config_store.h"

namespace vm {

// The least number of exhibitor rows that takes a spreadsheet down this road instead of
// the AI's.
inline constexpr int BUCKET_THRESHOLD = 20;

// The bucket of companies that match no category.
inline const QString OTHER_BUCKET = QStringLiteral("其他");

// A category dictionary that is no map of keyword lists (a keyword that is no text, an
// industry entry that is no map).
class BucketDictError : public std::runtime_error {
 public:
  explicit BucketDictError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

struct PeerBlock {
  QString content;       // "激光设备：现场 8 家参展，含 甲、乙、丙、丁、戊 等"
  QString dimension = QStringLiteral("同行");
  QString product_line;  // the bucket, empty for 其他
  QString bucket_name;   // the bucket, 其他 included
  QString quote;
  bool need_check = false;
  // {content, dimension, product_line, bucket_name, quote, need_check}
  ojson to_json() const;
};

struct BucketBlocks {
  std::vector<PeerBlock> blocks;  // in the order of the product lines, 其他 last
  ojson buckets = ojson::object();  // bucket -> [company], buckets and names in first appearance
};

// The bucket of one company: the first category (in dictionary order) one of whose
// keywords the lower-cased "name product_desc" contains, else the first whose name it
// contains, else 其他. Reads `view_mode`, `current_industry` and the dictionary at every
// call. Throws BucketDictError for a malformed dictionary.
QString bucket_company(const QString& name, const QString& product_desc = {});

// Every row whose company has at least 3 characters filed into its bucket, and one block
// per bucket. Reads the settings and the dictionary once. Throws BucketDictError.
BucketBlocks build_bucket_blocks(const std::vector<ExhibitorRow>& rows);

}  // namespace vm
