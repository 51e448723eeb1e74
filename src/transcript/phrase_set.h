#pragma once
// A fixed set of plain phrases looked for in short lines: only positions whose
// character opens some phrase are compared, and only with the phrases it opens,
// so a line is scanned once.
#include <QString>
#include <QStringList>
#include <vector>

namespace vm {

class PhraseSet {
 public:
  explicit PhraseSet(const QStringList& phrases);
  // True when any phrase occurs in the text (exact comparison).
  bool found_in(const QString& text) const;

 private:
  struct Bucket {
    char16_t first;
    std::vector<QString> phrases;
  };
  std::vector<Bucket> buckets_;  // the phrases by their first UTF-16 unit
  std::vector<bool> opens_;      // indexed by UTF-16 unit: some phrase begins with it
  const Bucket& bucket_of(char16_t first) const;
};

}  // namespace vm
