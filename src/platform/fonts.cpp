/*
 * Registers the same list of substitute families, in order of preference, for each Chinese UI font
 * name the program asks for.
 */
#include "platform/fonts.h"

#include <QFont>
#include <QStringList>

namespace vm {

void install_font_substitutes() {
  const QStringList cjk = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                           QStringLiteral("WenQuanYi Micro Hei")};
  for (const char* name : {"Microsoft YaHei", "Microsoft YaHei UI", "PingFang SC"})
    QFont::insertSubstitutions(QString::fromLatin1(name), cjk);
}

}  // namespace vm
