/*
 * Keeps one shared pointer behind a mutex: readers copy it and installers replace it, so a copy
 * already taken keeps its own library alive and unchanged.
 */
#include "cards/ammo_snapshot.h"

#include <mutex>

namespace vm {

namespace {

std::mutex& snapshot_mutex() {
  // Created on first use, so it is ready whenever the first caller arrives.
  static std::mutex m;
  return m;
}

AmmoLibrary empty_library() {
  static const AmmoLibrary empty = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object());
  return empty;
}

AmmoLibrary& current() {
  static AmmoLibrary lib = empty_library();
  return lib;
}

}  // namespace

AmmoLibrary ammo_library_snapshot() {
  std::lock_guard<std::mutex> g(snapshot_mutex());
  return current();
}

void install_ammo_library(AmmoLibrary library) {
  std::lock_guard<std::mutex> g(snapshot_mutex());
  current() = library ? std::move(library) : empty_library();
}

}  // namespace vm
