// Pictures of what the message actions show, in the three themes, for a person to compare
// with their layout: the language choice, a Russian translation result, the preview
// opened from a thumbnail, the edit dialog of a sent message and the delete question.
// Runs only when VM_SCREENSHOT_DIR names a folder, under a real display (xvfb-run with
// QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "chat/translation.h"
#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "support/work_folder.h"
#include "widgets/choice_dialog.h"
#include "widgets/edit_message_dialog.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

// Builds each message-action dialog once per theme and saves a picture of it to the folder from
// the environment. Plain dialogs are shown and grabbed by shoot, while message boxes are grabbed
// from a queued script because they block until closed. The checks only cover that pictures were
// saved and scripts ran; judging the layout is left to a person.
class ActionScreenshots : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    // A skip in SetUp keeps the test body from running, so ordinary test runs open no windows
    // here.
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
  }
  // The test leaves the last theme of the loop picked, so a fixed one is set again for whatever
  // runs next in the process.
  void TearDown() override { pick_theme("classic_blue"); }
  // Waits for visibility and then handles pending events, so that layout and painting have caught
  // up before the grab. The theme key leads the file name, as in
  // classic_blue_actions_4_edit_message.png.
  void shoot(QWidget* w, const QString& theme, const QString& name) {
    w->move(40, 40);
    w->show();
    test::wait_until([w] { return w->isVisible(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->grab().save(dir + "/" + theme + "_actions_" + name + ".png")) << name.toStdString();
  }
  QString dir;
};

TEST_F(ActionScreenshots, MessageActionDialogsInEveryTheme) {
  // QImage::save does not create folders, so the upload folder has to exist before the picture is
  // written.
  QDir().mkpath("data/uploads");
  QImage img(900, 600, QImage::Format_RGB32);
  img.fill(QColor(70, 130, 180));
  QPainter p(&img);
  p.setPen(Qt::white);
  p.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 40));
  p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("聊天截图"));
  // The painter has to let go of the image before it is saved.
  p.end();
  img.save("data/uploads/shot.png", "PNG");
  for (const Theme& t : THEMES()) {
    // The theme is picked before any dialog is built. Each dialog lives in its own block and is
    // gone before the next one opens.
    pick_theme(t.key);
    const QString theme = t.key;
    {
      ChoiceDialog dlg(QStringLiteral("翻译话术"), QStringLiteral("请选择要翻译的目标语言："), TRANSLATION_LANGUAGES(),
                       TRANSLATION_LANGUAGES().first());
      shoot(&dlg, theme, "1_language_choice");
    }
    {
      TranslationResultDialog dlg(QStringLiteral("俄语 (Русский)"),
                                  QStringLiteral("Господин Ван, добрый день! Стенд на углу зала 3 ещё свободен, "
                                                 "но до пятницы его могут забрать. Отправить вам план сегодня?"),
                                  nullptr, {});
      shoot(&dlg, theme, "2_translation_russian");
    }
    {
      ImagePreviewDialog dlg(QStringLiteral("data/uploads/shot.png"));
      shoot(&dlg, theme, "3_preview_from_thumbnail");
    }
    {
      EditMessageDialog dlg(QStringLiteral("王总您好，展位平面图已经发您邮箱，请查收。"));
      shoot(&dlg, theme, "4_edit_message");
    }
    // The question blocks until its box closes, so the step that grabs and closes it must be
    // queued beforehand. Without the close the test would hang. The done() check afterwards proves
    // that the step ran.
    test::ModalScript script;
    script.then([&](QWidget* w) {
      EXPECT_TRUE(w->grab().save(dir + "/" + theme + "_actions_5_delete_question.png"));
      w->close();
      return true;
    });
    MsgBox::question(nullptr, QStringLiteral("确认删除"),
                     QStringLiteral("确定删除这条消息及其下方的 AI 回复吗？\n（包含相关的图片附件也会被彻底清除）"),
                     QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(script.done());
    // The questions when more than the AI's answers would go.
    const std::pair<const char*, QString> more[] = {
        {"6_delete_question_with_others",
         QStringLiteral("确定删除这条消息及其下方的 4 条消息吗？\n其中 3 条不是 AI 回复（截图、聊天记录、已发送的话术等），"
                        "也会一起删除。\n（包含相关的图片附件也会被彻底清除）")},
        {"7_edit_question_with_others",
         QStringLiteral("修改后会删除这条消息下方的 4 条消息并重新生成回复。\n其中 3 条不是 AI 回复（截图、聊天记录、已发送的话术等），"
                        "也会一起删除。\n确定修改吗？")},
    };
    for (const auto& [name, text] : more) {
      test::ModalScript shot;
      // The init-capture copies name because a C++17 lambda cannot capture a structured binding
      // directly.
      shot.then([&, name = name](QWidget* w) {
        EXPECT_TRUE(w->grab().save(dir + "/" + theme + "_actions_" + QString::fromUtf8(name) + ".png"));
        w->close();
        return true;
      });
      // The title follows the first character of the file name: "6" asks about deleting, anything
      // else about editing. Renumbering the pictures therefore changes the titles.
      MsgBox::question(nullptr, QString::fromUtf8(name).startsWith(u'6') ? QStringLiteral("确认删除") : QStringLiteral("确认修改"),
                       text, QMessageBox::Yes | QMessageBox::No);
      EXPECT_TRUE(shot.done());
    }
  }
}

}  // namespace
}  // namespace vm
