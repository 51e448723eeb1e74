#include "core/edition.h"

#include <QList>
#include <algorithm>
#include <utility>

#include "core/config_store.h"
#include "core/text.h"
#include "core/working_context.h"

namespace vm {
namespace {

const QList<std::pair<QString, HostCompany>>& host_company_by_mode() {
  static const QList<std::pair<QString, HostCompany>> table = {
      {QStringLiteral("project"),
       {QStringLiteral("青柯集团"), QStringLiteral("江城栖禾会展有限公司"),
        {QStringLiteral("青柯集团"), QStringLiteral("青柯"), QStringLiteral("江城栖禾会展有限公司")}}},
      {QStringLiteral("industry"),
       {QStringLiteral("岚途汇展"), QStringLiteral("江南岚途商务会展股份有限公司"),
        {QStringLiteral("岚途汇展"), QStringLiteral("岚途"), QStringLiteral("Lantour"),
         QStringLiteral("江南岚途商务会展股份有限公司")}}},
  };
  return table;
}

QString normalise_mode(const QString& mode) { return py_strip(mode).toLower(); }

QString setting_text(const char* key) {
  const ojson v = CONFIG.get(key, "");
  return v.is_string() ? from_utf8(v.get<std::string>()) : QString();
}

}  // namespace

QString view_mode(const QString& fallback) { return normalise_mode(view_mode_setting(fallback)); }

const HostCompany& _mode_meta(std::optional<QString> mode) {
  static const HostCompany empty;
  const QString key = mode ? normalise_mode(*mode) : view_mode();
  for (const auto& [k, meta] : host_company_by_mode())
    if (k == key) return meta;
  return empty;
}

QString mode_host_company(std::optional<QString> mode) { return _mode_meta(std::move(mode)).brand; }

QString host_company() {
  const QString own = py_strip(setting_text("host_company_name"));
  return own.isEmpty() ? mode_host_company() : own;
}

QString host_company_legal() { return _mode_meta().legal; }

QStringList host_company_aliases() {
  const HostCompany& meta = _mode_meta();
  QStringList out;
  for (const QString& raw : QStringList{meta.legal} + meta.aliases) {
    const QString name = py_strip(raw);
    if (!name.isEmpty() && !out.contains(name)) out << name;
  }
  return out;
}

QString scrub_brand_words(const QString& text) {
  if (text.isEmpty()) return text;
  static const QStringList words = [] {
    QStringList w;
    for (const auto& [k, meta] : host_company_by_mode()) {
      for (const QString& raw : QStringList{meta.legal} + meta.aliases) {
        const QString name = py_strip(raw);
        if (!name.isEmpty() && !w.contains(name)) w << name;
      }
    }
    std::stable_sort(w.begin(), w.end(), [](const QString& a, const QString& b) { return cp_len(a) > cp_len(b); });
    return w;
  }();
  static const QString host = QStringLiteral("主办方");
  QString out = text;
  for (const QString& word : words) {
    bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
    out.replace(word, host, ascii ? Qt::CaseInsensitive : Qt::CaseSensitive);
  }
  return out;
}

QString apply_mode_host_company(std::optional<QString> mode) {
  const QString wanted = mode_host_company(std::move(mode));
  if (wanted.isEmpty()) return {};
  const QString current = py_strip(setting_text("host_company_name"));
  bool builtin = false;
  for (const auto& [k, meta] : host_company_by_mode()) builtin = builtin || current == meta.brand;
  if (current.isEmpty() || builtin) CONFIG.set("host_company_name", wanted.toStdString());
  return setting_text("host_company_name");
}

QString current_tenant_id() {
  const QString m = view_mode();
  if (m == QLatin1String("industry")) return QStringLiteral("lantour");
  if (m == QLatin1String("project")) return QStringLiteral("qingke");
  return QStringLiteral("custom");
}

}  // namespace vm
