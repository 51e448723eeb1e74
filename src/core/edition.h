#pragma once
// The edition in force (`view_mode`) and its host organizer.
#include <QString>
#include <QStringList>
#include <optional>

namespace vm {

struct HostCompany {
  QString brand;        // business name, used in texts and prompts
  QString legal;        // registered full name, only for the organizer record
  QStringList aliases;  // every spelling of the name
};

// The normalised edition key of the settings: trimmed and lower-cased; `fallback`
// (normalised too) when the setting is missing.
QString view_mode(const QString& fallback = {});

// The organizer of an edition (nullopt: the edition in force); the custom edition
// gives the empty record. An explicit empty mode does not fall back to the setting.
const HostCompany& _mode_meta(std::optional<QString> mode = std::nullopt);
QString mode_host_company(std::optional<QString> mode = std::nullopt);
// The user's organizer name if set, else the edition's business name.
QString host_company();
QString host_company_legal();
QStringList host_company_aliases();
// Every name of both organizers replaced by "主办方".
QString scrub_brand_words(const QString& text);
// Keeps `host_company_name` in step with the edition (in memory only).
QString apply_mode_host_company(std::optional<QString> mode = std::nullopt);
// "qingke", "lantour" or "custom".
QString current_tenant_id();

}  // namespace vm
