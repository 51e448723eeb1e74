#pragma once
// A fixed set of plain phrases looked for in short lines: only positions whose
// character opens some phrase are compared, so a line is scanned once.
#include <QString>
#include <QStringList>
#include <vector>

namespace vm {

class PhraseSet {
 public:
  explicit PhraseSet(QStringList phrases);
  // True when any phrase occurs in the text.
  bool found_in(const QString& text) const;

 private:
  QStringList phrases_;
  std::vector<bool> opens_;  // indexed by UTF-16 unit
};

}  // namespace vm
