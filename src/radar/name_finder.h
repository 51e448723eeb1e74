#pragma once
// Which of many names occur in a text, found in one walk of the text rather than one
// search of the text per name: the names are filed by their first two UTF-16 units. It
// finds exactly the names that `QString::contains` finds.
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace vm {

class NameFinder {
 public:
  explicit NameFinder(QStringList names);
  // Whether each name occurs in `text`, place by place in the list.
  std::vector<bool> occurring(const QString& text) const;
  // The names that occur in `text`, each once, in the order of the list.
  QStringList found_in(const QString& text) const;

 private:
  QStringList names_;
  QHash<quint32, std::vector<int>> by_start_;  // first two units -> places in names_
  std::vector<int> short_;                     // names of fewer than two units
};

}  // namespace vm
