#include "core/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "core/error_text.h"
#include "core/key_protection.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"

namespace vm {
namespace {

std::mutex CONFIG_WRITE_LOCK;

std::mutex SET_ASIDE_LOCK;
QString SET_ASIDE_PATH;  // guarded by SET_ASIDE_LOCK

const char* const API_KEYS[] = {"deepseek_api_key", "zhipu_api_key"};

// A hand-written file never nests this deep; far deeper ones exhaust the stack.
constexpr int MAX_SETTINGS_DEPTH = 64;

// Stored forms of keys that this start could not open (the vault key is missing or
// another): they go back into the file unchanged until a new key is typed in, so a
// start without the vault costs no key. Guarded by CONFIG_WRITE_LOCK.
std::map<std::string, ojson> UNOPENED_KEYS;

// The text form of a key value: a string itself, any other value as JSON text.
std::string key_text(const ojson& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Writes the whole text to `path` (created 0600); `durable` forces it to the disk.
void write_file(const QString& path, const std::string& text, bool durable) {
  const QByteArray p = QFile::encodeName(path);
  const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw_errno("cannot open " + path.toStdString());
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      errno = err;
      throw_errno("cannot write " + path.toStdString());
    }
    done += static_cast<size_t>(w);
  }
  if (durable && ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    throw_errno("cannot sync " + path.toStdString());
  }
  if (::close(fd) != 0) throw_errno("cannot close " + path.toStdString());
}

// The name a broken settings file is put aside under: ".corrupted", or the first free
// ".corrupted.N" when an older put-aside file holds that name.
QString free_corrupted_name() {
  const QString base = CONFIG_PATH + QStringLiteral(".corrupted");
  if (!QFileInfo::exists(base)) return base;
  for (int i = 1;; ++i) {
    const QString name = base + QLatin1Char('.') + QString::number(i);
    if (!QFileInfo::exists(name)) return name;
  }
}

ojson parse_settings_file() {
  QFile f(CONFIG_PATH);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
  QByteArray bytes = f.readAll();
  // Editors that mark UTF-8 with a byte-order mark (Notepad) save it in front of the text.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const ojson::parser_callback_t depth_limit = [](int depth, ojson::parse_event_t, ojson&) {
    if (depth > MAX_SETTINGS_DEPTH)
      throw std::runtime_error("the settings are nested deeper than " + std::to_string(MAX_SETTINGS_DEPTH) + " levels");
    return true;
  };
  return ojson::parse(bytes.constData(), bytes.constData() + bytes.size(), depth_limit);
}

}  // namespace

const ojson& default_config() {
  static const ojson defaults = [] {
    ojson d = ojson::object();
    d["zhipu_api_key"] = "";
    d["deepseek_api_key"] = "";
    d["ammo_path"] = "data/ammo_library.json";
    d["prompt_path"] = "config/system_prompt.txt";
    d["remind_days"] = "2,4,7,14";
    d["theme"] = "classic_blue";
    d["view_mode"] = "";
    d["current_industry"] = "";
    d["current_exhibition"] = "";
    d["exhibitions"] = ojson::array();
    d["last_schedule_check_month"] = "";
    d["exhibition_schedules"] = ojson::object();
    d["host_company_name"] = "";
    d["model_simple"] = "deepseek-chat";
    d["model_deep"] = "deepseek-reasoner";
    d["model_ocr"] = "deepseek-ocr";
    d["model_vision"] = "deepseek-vision-exp";
    d["custom_exhibitions"] = ojson::array();
    d["use_system_proxy"] = false;
    return d;
  }();
  return defaults;
}

std::string settings_file_text(const ojson& cfg) {
  return cfg.dump(2, ' ', false, ojson::error_handler_t::strict);
}

QString set_aside_config_path() {
  std::lock_guard<std::mutex> g(SET_ASIDE_LOCK);
  return SET_ASIDE_PATH;
}

ojson load_config() {
  {
    std::lock_guard<std::mutex> g(SET_ASIDE_LOCK);
    SET_ASIDE_PATH.clear();
  }
  if (!QFileInfo::exists(CONFIG_PATH)) {
    write_file(CONFIG_PATH, settings_file_text(default_config()), false);
    return default_config();
  }
  try {
    ojson cfg = parse_settings_file();
    if (!cfg.is_object()) throw std::runtime_error("the settings are not a JSON object");
    for (const auto& [key, value] : default_config().items())
      if (!cfg.contains(key)) cfg[key] = value;
    ojson& theme = cfg["theme"];
    if (theme.is_array() || theme.is_object()) throw std::runtime_error("unhashable type: 'theme'");
    if (!theme.is_string() || !is_theme_key(from_utf8(theme.get<std::string>()))) theme = "classic_blue";
    std::lock_guard<std::mutex> guard(CONFIG_WRITE_LOCK);
    UNOPENED_KEYS.clear();
    for (const char* key : API_KEYS) {
      if (!json_truthy(cfg[key])) continue;
      const std::string stored = key_text(cfg[key]);
      cfg[key] = _decrypt_key(ojson(stored));
      if (cfg[key] == "") {
        UNOPENED_KEYS[key] = stored;
        log_line(QStringLiteral("[密钥读取失败] ") + QString::fromUtf8(key) +
                 QStringLiteral(" 无法解开（本机密钥库缺失或已更换），文件中的原值保留不动"));
      }
    }
    return cfg;
  } catch (const std::exception& e) {
    // The reader's message quotes the text it read last: a key typed in plain included.
    log_line(QStringLiteral("[配置读取失败] 可能是你刚才手动改 config.json 弄坏了语法：") +
             mask_secret_tokens(error_text(e)));
    const QString aside = free_corrupted_name();
    if (QFileInfo::exists(CONFIG_PATH) && QFile::rename(CONFIG_PATH, aside)) {
      std::lock_guard<std::mutex> g(SET_ASIDE_LOCK);
      SET_ASIDE_PATH = aside;
    }
    return default_config();
  }
}

bool save_config(ConfigStore& cfg) {
  std::lock_guard<std::mutex> guard(CONFIG_WRITE_LOCK);
  try {
    const QString mode = view_mode_setting({});
    if (!mode.isEmpty()) cfg.set("config_mode_source", to_utf8(mode));
    ojson copy = cfg.snapshot();
    for (const char* key : API_KEYS) {
      auto it = copy.find(key);
      const auto kept = UNOPENED_KEYS.find(key);
      if (it != copy.end() && json_truthy(*it)) {
        *it = to_utf8(_encrypt_key(from_utf8(key_text(*it))));
        if (kept != UNOPENED_KEYS.end()) UNOPENED_KEYS.erase(kept);
      } else if (kept != UNOPENED_KEYS.end()) {
        copy[key] = kept->second;
      }
    }
    const std::string text = settings_file_text(copy);
    const QString tmp = CONFIG_PATH + QStringLiteral(".tmp");
    try {
      write_file(tmp, text, true);
      if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(CONFIG_PATH).constData()) != 0)
        throw_errno("cannot replace " + CONFIG_PATH.toStdString());
    } catch (...) {
      // A full disk leaves no half-written file behind; the old settings stay whole.
      QFile::remove(tmp);
      throw;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(QFile::encodeName(QFileInfo(CONFIG_PATH).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  } catch (const std::exception& e) {
    log_error_detail(QStringLiteral("save_config: ") + QString::fromUtf8(typeid(e).name()) + QStringLiteral(": ") +
                     error_text(e));
    log_line(QStringLiteral("🔥🔥🔥 严重警告：配置文件保存失败！"));
    return false;
  }
}

}  // namespace vm
