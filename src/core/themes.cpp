/*
 * Holds the built-in colour themes and the choice of the current one. THEMES builds the list once,
 * at its first call, with make pairing each value with a key by position. pick_theme stores an
 * index into that list and T reads it back, so the references T returns stay valid after a switch
 * but keep showing the earlier theme.
 */
#include "core/themes.h"

#include <atomic>

namespace vm {
namespace {

// The order binds every theme below: in classic_blue the ninth value, #4D6BFE, becomes "primary".
// A key added in the middle needs a value at the same place in each theme.
const char* const KEYS[] = {"name", "bg_main", "bg_left", "bg_chat", "border", "text_main", "text_gray",
                            "text_light", "primary", "primary_dark", "primary_light", "bubble_user", "bubble_ai",
                            "think_bg", "hover", "warn_bg", "warn_border", "danger_bg", "danger_border",
                            "success_bg", "success_border"};

Theme make(const char* key, std::initializer_list<const char*> values) {
  Theme t;
  t.key = QLatin1String(key);
  int i = 0;
  // Nothing bounds the index, so a theme may list at most as many values as KEYS has; a key left
  // without a value reads as an empty string.
  for (const char* v : values) t.entries.append({QLatin1String(KEYS[i++]), QString::fromUtf8(v)});
  return t;
}

// Starts at the first theme, classic_blue, until one is picked.
std::atomic<int> current_index{0};

}  // namespace

QString Theme::operator[](const QString& k) const {
  for (const auto& [name, value] : entries)
    if (name == k) return value;
  return {};
}

const QList<Theme>& THEMES() {
  static const QList<Theme> themes = {
      make("classic_blue", {"经典蓝", "#FAFBFF", "#F5F7FA", "#FAFBFF", "#E8EAF0", "#1A1D2E", "#6B7280", "#9CA3AF",
                            "#4D6BFE", "#3D5BE8", "#EAEEFF", "#EAEEFF", "#FFFFFF", "#F5F7FA", "#EEF1F8", "#FEF3C7",
                            "#F59E0B", "#FEE2E2", "#EF4444", "#D1FAE5", "#10B981"}),
      make("dark", {"暗夜黑", "#121316", "#1A1B20", "#121316", "#2A2C33", "#E3E2E6", "#8E9099", "#6B7280", "#81AAFF",
                    "#6A95F0", "#1E2A48", "#1E2A48", "#1A1B20", "#1A1B20", "#22242B", "#422006", "#F59E0B", "#450A0A",
                    "#EF4444", "#064E3B", "#10B981"}),
      make("forest_green", {"暖木色", "#FAF6F2", "#F4EDE5", "#FAF6F2", "#E8DFD3", "#2D2620", "#6B6358", "#9C948A",
                            "#B8763F", "#9D6334", "#F5E6D8", "#F5E6D8", "#FFFFFF", "#F4EDE5", "#EFE7DC", "#FEF3C7",
                            "#F59E0B", "#FEE2E2", "#EF4444", "#D1FAE5", "#10B981"}),
  };
  return themes;
}

bool is_theme_key(const QString& key) {
  for (const Theme& t : THEMES())
    if (t.key == key) return true;
  return false;
}

// The index is in range because pick_theme stores only positions it found in the list.
const Theme& T() { return THEMES().at(current_index.load()); }

void pick_theme(const QString& key) {
  const auto& themes = THEMES();
  // An unknown key matches nothing and leaves the current theme as it is.
  for (int i = 0; i < themes.size(); ++i)
    if (themes[i].key == key) current_index = i;
}

QString status_color(const QString& status) {
  // These colours are the same in every theme; only the fallback for an unlisted status follows
  // the current one.
  static const QList<std::pair<QString, QString>> STATUS_COLORS = {
      {QStringLiteral("待破冰"), QStringLiteral("#F59E0B")}, {QStringLiteral("静默中"), QStringLiteral("#3B82F6")},
      {QStringLiteral("跟进中"), QStringLiteral("#10B981")}, {QStringLiteral("需激活"), QStringLiteral("#EF4444")},
      {QStringLiteral("合作客户"), QStringLiteral("#8B5CF6")}, {QStringLiteral("休眠"), QStringLiteral("#9CA3AF")},
      {QStringLiteral("已关闭"), QStringLiteral("#6B7280")},
  };
  for (const auto& [s, c] : STATUS_COLORS)
    if (s == status) return c;
  return T()[QStringLiteral("text_main")];
}

}  // namespace vm
