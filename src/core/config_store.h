#pragma once
// CONFIG: the settings dictionary shared by every thread. Reads return copies;
// a snapshot is one consistent picture of the whole dictionary.
#include <QString>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace vm {

using ojson = nlohmann::ordered_json;

class ConfigStore {
 public:
  ojson get(const std::string& key, const ojson& fallback = nullptr) const;
  // The value as text when it is a string, else the fallback.
  QString get_string(const std::string& key, const QString& fallback = {}) const;
  // Truthiness as the settings readers use it: missing, null, false, 0, "" and empty
  // containers are false.
  bool get_truthy(const std::string& key) const;
  bool contains(const std::string& key) const;
  void set(const std::string& key, ojson value);
  void erase(const std::string& key);

  ojson snapshot() const;
  void replace(ojson all);

 private:
  mutable std::mutex mutex_;
  ojson data_ = ojson::object();
};

extern ConfigStore CONFIG;

// Truthiness of a JSON value in the sense of the settings readers.
bool json_truthy(const ojson& v);

// The address of an outside service: the setting `key` when it is not blank, else
// `fallback` (the real service); without a trailing slash.
QString service_address(const char* key, const char* fallback);
// Tests and benchmarks: every service address without a setting of its own goes to
// `base` (a closed loopback port) instead of the real service.
void _send_unset_service_addresses_to(const QString& base);

}  // namespace vm
