#pragma once
// The three colour themes, the current theme T and the customer status colours.
#include <QList>
#include <QString>
#include <utility>

namespace vm {

struct Theme {
  QString key;
  // The 21 entries: `name` and 20 colours, in table order.
  QList<std::pair<QString, QString>> entries;
  // An entry by key; every theme has every key.
  QString operator[](const QString& k) const;
};

// classic_blue, dark, forest_green, in this order.
const QList<Theme>& THEMES();
bool is_theme_key(const QString& key);

// The current theme, picked once at start-up from the `theme` setting.
const Theme& T();
void pick_theme(const QString& key);

// The text colour of a customer status in the tree; other statuses get T()["text_main"].
QString status_color(const QString& status);

}  // namespace vm
