#include "core/config_store.h"

#include "core/text.h"

namespace vm {

ConfigStore CONFIG;

bool json_truthy(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return false;
    case ojson::value_t::boolean: return v.get<bool>();
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned: return v.get<long long>() != 0;
    case ojson::value_t::number_float: return v.get<double>() != 0.0;
    case ojson::value_t::string: return !v.get_ref<const std::string&>().empty();
    case ojson::value_t::array:
    case ojson::value_t::object: return !v.empty();
    default: return true;
  }
}

ojson ConfigStore::get(const std::string& key, const ojson& fallback) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = data_.find(key);
  return it == data_.end() ? fallback : *it;
}

QString ConfigStore::get_string(const std::string& key, const QString& fallback) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = data_.find(key);
  if (it == data_.end() || !it->is_string()) return fallback;
  return from_utf8(it->get<std::string>());
}

bool ConfigStore::get_truthy(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = data_.find(key);
  return it != data_.end() && json_truthy(*it);
}

bool ConfigStore::contains(const std::string& key) const {
  std::lock_guard<std::mutex> g(mutex_);
  return data_.contains(key);
}

void ConfigStore::set(const std::string& key, ojson value) {
  std::lock_guard<std::mutex> g(mutex_);
  data_[key] = std::move(value);
}

void ConfigStore::erase(const std::string& key) {
  std::lock_guard<std::mutex> g(mutex_);
  data_.erase(key);
}

ojson ConfigStore::snapshot() const {
  std::lock_guard<std::mutex> g(mutex_);
  return data_;
}

void ConfigStore::replace(ojson all) {
  std::lock_guard<std::mutex> g(mutex_);
  data_ = all.is_object() ? std::move(all) : ojson::object();
}

namespace {
std::mutex unset_addresses_mutex;
QString unset_addresses_base;
}  // namespace

QString service_address(const char* key, const char* fallback) {
  QString v = py_strip(CONFIG.get_string(key));
  if (v.isEmpty()) {
    std::lock_guard<std::mutex> g(unset_addresses_mutex);
    v = unset_addresses_base.isEmpty() ? QString::fromLatin1(fallback) : unset_addresses_base;
  }
  while (v.endsWith(QLatin1Char('/'))) v.chop(1);
  return v;
}

void _send_unset_service_addresses_to(const QString& base) {
  std::lock_guard<std::mutex> g(unset_addresses_mutex);
  unset_addresses_base = base;
}

}  // namespace vm
