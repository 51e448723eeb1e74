/*
 * Keeps one JSON file per company and turns it into prompt text. `_save_company_dict` merges a
 * name and an alias into the file, while `_try_local_leads` reads it back as labelled lines; both
 * find it through `lead_file_path`. Saving holds the per-file lock over the whole read, change and
 * write, and takes the database write lock only for the final replace. Both entry points turn
 * standard exceptions into log lines, so a bad file does not stop the caller.
 */
#include "cards/lead_files.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/write_lock.h"

namespace vm {
namespace {

using ojson = nlohmann::ordered_json;

const QString LEAD_HEADER = QStringLiteral("【系统极速读取：本地企业资产库】");

struct LeadLabel {
  const char* key;
  const char* label;
};
// The keys a lead text shows, in its order.
const LeadLabel LEAD_LABELS[] = {
    {"company", "公司全称："},         {"legal_person", "法定代表人/对接人："}, {"phone", "联系电话："},
    {"address", "注册地址："},         {"registration", "注册地："},          {"product_line", "产品线："},
    {"product_subline", "核心主营："}, {"business_type", "身份判定："},       {"role", "关注点/代理："},
    {"alias", "别名/简称："},
};

constexpr auto FILE_MODE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto DIR_MODE = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString err(const std::exception& e) { return error_text(e); }

// Null, false, 0, "", [] and {} all count as empty, so such a key gives no line and no evidence.
bool is_empty_value(const ojson& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.empty();  // list or object
}

// A text is used without quotes; anything else appears as compact JSON on one line, with Chinese
// characters left readable instead of escaped.
QString text_of(const ojson& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump(-1, ' ', false));
}

// Reading accepts a single text as well as a list, whereas `_save_company_dict` insists on a list.
QString alias_text(const ojson& alias) {
  if (alias.is_string()) return text_of(alias);
  if (!alias.is_array()) throw std::runtime_error("alias is not a list");
  QStringList entries;
  for (std::size_t i = 0; i < alias.size(); ++i) {
    if (!alias[i].is_string())
      throw std::runtime_error("alias item " + std::to_string(i) + ": expected a text, " + alias[i].type_name() + " found");
    entries << text_of(alias[i]);
  }
  return entries.join(QStringLiteral("、"));
}

}  // namespace

// Each character that file names may not hold on common systems becomes "_": "A/B" is stored as
// "A_B.json". The full name itself is kept inside the file under "company".
QString lead_file_path(const QString& full_name) {
  QString safe = full_name;
  for (const QChar c : QStringLiteral("\\/:*?\"<>|")) safe.replace(c, QLatin1Char('_'));
  return LEAD_FILES_DIR + QLatin1Char('/') + safe + QStringLiteral(".json");
}

void ensure_lead_files_dir() {
  if (!QDir().mkpath(LEAD_FILES_DIR)) throw std::runtime_error("cannot create " + LEAD_FILES_DIR.toStdString());
  // The owner-only mode is applied at every call, so it also reaches a folder that existed before.
  QFile::setPermissions(LEAD_FILES_DIR, DIR_MODE);
}

// The map's own mutex covers just the lookup, so waiting for one company's file does not hold up
// the others. The pointer stays valid after that because entries are never removed. The lock works
// within this process only, and the caller holds it for as long as it keeps the returned object.
std::unique_lock<std::recursive_mutex> lock_lead_file(const QString& path) {
  static std::mutex map_mutex;
  static std::map<QString, std::unique_ptr<std::recursive_mutex>> locks;  // never shrinks: one per company
  std::recursive_mutex* m;
  {
    std::lock_guard<std::mutex> g(map_mutex);
    auto& slot = locks[path];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    m = slot.get();
  }
  return std::unique_lock<std::recursive_mutex>(*m);
}

ojson read_lead_json(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(path.toStdString() + ": " + f.errorString().toStdString());
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) throw std::runtime_error(path.toStdString() + ": " + f.errorString().toStdString());
  return ojson::parse(bytes.constData(), bytes.constData() + bytes.size());
}

// `replaced` names the step that failed, not a success: true means the final replace, false the
// writing of the new content before it.
LeadWriteError::LeadWriteError(bool replace_step, const QString& reason)
    : std::runtime_error(reason.toStdString()), replaced(replace_step) {}

// The content goes to a temporary file that takes the place of `path` only at `commit`, so a
// failure before that leaves the old file whole. With a null `replace_lock` the replace runs
// without a lock.
void write_lead_file(const QString& path, const QByteArray& text, TimedWriteLock* replace_lock) {
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(FILE_MODE) || out.write(text) != text.size() ||
      !out.flush())
    throw LeadWriteError(false, out.errorString());
  std::optional<WriteGuard> guard;
  // Locking after the slow write keeps other writers waiting only for the replace itself.
  if (replace_lock) guard.emplace(*replace_lock);
  if (!out.commit()) throw LeadWriteError(true, out.errorString());
}

// False means no file, no evidence or a failure, and only the failure is logged. A file with just
// "company" and "alias" gives false; add a "phone" and all three lines are returned.
std::pair<bool, QString> _try_local_leads(const QString& full_name) {
  try {
    const QString path = lead_file_path(full_name);
    if (!QFileInfo::exists(path)) return {false, {}};
    const ojson data = read_lead_json(path);
    if (!data.is_object()) throw std::runtime_error(std::string("the lead file holds a ") + data.type_name() + ", not an object");
    QStringList lines{LEAD_HEADER};
    bool evidence = false;
    for (const LeadLabel& l : LEAD_LABELS) {
      const auto it = data.find(l.key);
      if (it == data.end() || is_empty_value(*it)) continue;
      const bool alias = std::strcmp(l.key, "alias") == 0;
      const QString value = alias ? alias_text(*it) : text_of(*it);
      lines << QString::fromUtf8(l.label) + value;
      evidence = evidence || !(alias || std::strcmp(l.key, "company") == 0);
    }
    // The names the card run records itself are no evidence of the company.
    if (!evidence) return {false, {}};
    return {true, lines.join(QLatin1Char('\n'))};
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[本地资产库读取失败] ") + err(e));
    return {false, {}};
  }
}

void _save_company_dict(const QString& full_name, const QString& company_hint) {
  try {
    ensure_lead_files_dir();
    // Names under four characters are not stored, though the folder has been made by then.
    if (full_name.isEmpty() || cp_len(full_name) < 4) return;
    const QString path = lead_file_path(full_name);
    // Held until the function ends: two runs adding an alias at the same time would otherwise both
    // start from the old list, and one alias would be lost.
    const auto file_lock = lock_lead_file(path);

    ojson data = ojson::object();
    if (QFileInfo::exists(path)) {
      try {
        data = read_lead_json(path);
      } catch (const std::exception&) {
        data = ojson::object();  // a damaged file is replaced
      }
    }
    // Unlike unparsable content, valid JSON of another kind, such as a list, is not replaced: the
    // throw ends the save and the file stays as it was.
    if (!data.is_object()) throw std::runtime_error(std::string("the lead file holds a ") + data.type_name() + ", not an object");
    data["company"] = full_name.toStdString();
    ojson alias = data.contains("alias") ? data["alias"] : ojson::array();
    if (!alias.is_array()) throw std::runtime_error("alias is not a list");
    if (!company_hint.isEmpty()) {
      const ojson hint = company_hint.toStdString();
      // An exact match is not added again, so saving the same hint twice leaves one entry.
      if (std::find(alias.begin(), alias.end(), hint) == alias.end()) alias.push_back(hint);
    }
    data["alias"] = std::move(alias);
    // Existing "industries" and all keys not touched here are written back with their values.
    if (!data.contains("industries")) data["industries"] = ojson::object();
    const std::string text = data.dump(2, ' ', false);
    try {
      write_lead_file(path, QByteArray::fromStdString(text), &DB_WRITE_LOCK);
      log_line(QStringLiteral("[自我进化] 已自动沉淀本地资产库：") + path);
    } catch (const LeadWriteError& e) {
      log_line((e.replaced ? QStringLiteral("[原子替换失败] ") : QStringLiteral("[临时文件写入失败] ")) + err(e));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[字典沉淀失败] ") + err(e));
  }
}

}  // namespace vm
