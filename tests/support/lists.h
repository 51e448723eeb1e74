#pragma once
// Lists of plain values as a test compares them. Qt 6.4 compares two empty QLists of
// plain values with memcmp on a null pointer when only one of them holds storage (a
// cleared list keeps its own), which the undefined-behaviour sanitizer stops at; their
// std::vector copies compare without, and a failure prints their values.
#include <QList>
#include <vector>

namespace vm::test {

template <class T>
std::vector<T> as_vector(const QList<T>& list) {
  return std::vector<T>(list.begin(), list.end());
}

}  // namespace vm::test
