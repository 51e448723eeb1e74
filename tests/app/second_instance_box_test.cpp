// The notice of a second start: the program's own message box with the information
// glyph, in the theme the settings file names, the first theme when it names none.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

#include "app/app_main.h"
#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

class SecondInstanceBox : public test::WorkFolderTest {
 protected:
  void TearDown() override { pick_theme(QStringLiteral("classic_blue")); }
};

TEST_F(SecondInstanceBox, IsTheThemedBoxInTheUsersTheme) {
  struct Case {
    const char* settings;  // none: no file
    const char* background;
  };
  const Case cases[] = {
      {R"({"theme": "dark"})", "#121316"},
      {R"({"theme": "forest_green", "view_mode": "industry"})", "#FAF6F2"},
      {R"({"theme": "no_such_theme"})", "#FAFBFF"},
      {"{ not json", "#FAFBFF"},
      {nullptr, "#FAFBFF"},
  };
  const QString path = QDir::currentPath() + QStringLiteral("/config/config.json");
  for (const Case& c : cases) {
    QFile::remove(path);
    if (c.settings) wf.write(QStringLiteral("config/config.json"), c.settings);
    const QByteArray before = c.settings ? QByteArray(c.settings) : QByteArray();
    QString seen;
    test::ModalScript script;
    script.then([&](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      seen = box->windowTitle() + "|" + box->text_lbl->text() + "|" + box->icon_lbl->text() + "|" +
             QString::number(box->styleSheet().contains(QStringLiteral("QDialog { background-color: ") + c.background));
      box->accept();
      return true;
    });
    show_second_instance_box(path);
    EXPECT_EQ(seen, QStringLiteral("澜帆提示|澜帆已经在运行，请勿重复打开。|\u2139\uFE0F|1")) << (c.settings ? c.settings : "-");
    // Only read.
    QFile f(path);
    EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), before);
  }
}

}  // namespace
}  // namespace vm
