/*
 * Keeps both dictionaries behind one mutex and hands out copies, so a reader's value stays whole
 * while another thread sets a new one. Changing a returned copy has no effect until it goes
 * through a setter.
 */
#include "app/edition_dicts.h"

#include <mutex>

namespace vm {
namespace {
std::mutex& m() {
  static std::mutex x;
  return x;
}
ojson& matrix() {
  static ojson d = ojson::object();
  return d;
}
ojson& industry() {
  static ojson d = empty_industry_dict();
  return d;
}
}  // namespace

ojson empty_industry_dict() { return ojson{{"categories", ojson::object()}}; }
ojson MATRIX_DICT() {
  std::lock_guard<std::mutex> g(m());
  return matrix();
}
ojson INDUSTRY_DICT() {
  std::lock_guard<std::mutex> g(m());
  return industry();
}
void set_matrix_dict(ojson d) {
  std::lock_guard<std::mutex> g(m());
  matrix() = std::move(d);
}
void set_industry_dict(ojson d) {
  std::lock_guard<std::mutex> g(m());
  industry() = std::move(d);
}

}  // namespace vm
