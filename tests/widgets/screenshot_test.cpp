// Pictures of the shared dialogs and the chat panel's widgets for a person to compare
// with their layout, in each theme: every dialog, the send confirmation in both states,
// the duplicate question with seven contacts, the full-name refusal box, the preview fitted
// and a tall picture at 1:1, tiles with their menu open, the composer empty and grown,
// history rows, auto-fit labels and a toast fading in. Runs only when VM_SCREENSHOT_DIR
// names a folder, under a real display (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it
// is skipped.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "support/work_folder.h"
#include "widgets/attachment_thumb.h"
#include "widgets/auto_fit_label.h"
#include "widgets/choice_dialog.h"
#include "widgets/duplicate_company_dialog.h"
#include "widgets/edit_message_dialog.h"
#include "widgets/history_item_widget.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/manual_full_name_dialog.h"
#include "widgets/msg_box.h"
#include "widgets/multi_line_input.h"
#include "widgets/send_confirm_dialog.h"
#include "widgets/simple_input_dialog.h"
#include "widgets/tactical_card_dialog.h"
#include "widgets/toast_widget.h"

namespace vm {
namespace {

// Types ten lines into the composer as a user would, a line break by Shift+Enter.
void type_lines(MultiLineInput* box) {
  for (int i = 1; i <= 10; ++i) {
    box->insertPlainText(QStringLiteral("第%1行").arg(i));
    if (i < 10) {
      // sendEvent hands the key over before it returns, so the stack event outlives its use and
      // the break is handled before the next line is inserted.
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
      QCoreApplication::sendEvent(box, &enter);
    }
  }
}

// Saves pictures as folder/theme_name.png, so a test must set the theme member before its first
// shot; otherwise the pictures of one theme overwrite those of another. The areas come from the
// screen and not from the widget, which is why windows are raised before they are shot.
class WidgetScreenshots : public test::WorkFolderTest {
 protected:
  // A skip here keeps the test body from running, but TearDown still runs, so it must not rely on
  // anything the body would have set up.
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
  }
  // The picked theme outlives the fixture, so a fixed one is put back for whatever test runs next
  // in this process.
  void TearDown() override { pick_theme("classic_blue"); }

  // EXPECT and not ASSERT: a picture that can't be saved is reported by its name and the remaining
  // ones are still taken.
  void shoot_rect(const QRect& area, const QString& name) {
    EXPECT_TRUE(test::save_screen_area(area, dir + "/" + theme + "_" + name + ".png")) << name.toStdString();
  }
  // show() returns at once where exec() would block, so the test can take the picture while the
  // dialog is up. The frame is measured last because the window manager's title bar and borders
  // belong to it only after the window is shown.
  void shoot(QWidget* w, const QString& name) {
    w->move(40, 40);
    w->show();
    w->raise();
    w->activateWindow();
    shoot_rect(w->frameGeometry(), name);
  }

  // A chat capture with a title bar and alternating bubbles.
  static QString picture(const QString& path, int w, int h) {
    // A new QImage holds undefined pixels, so the fill has to come before any drawing.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(237, 237, 237));
    QPainter p(&img);
    p.fillRect(0, 0, w, 60, QColor(247, 247, 247));
    // Rows are 110 apart and 70 high, which leaves gaps of 40. For a height of 900 the rows start
    // at 90, 200 and so on up to 750; the next, 860, is past the limit of 820, so the last bubble
    // ends 80 above the bottom edge.
    for (int y = 90, i = 0; y < h - 80; y += 110, ++i) {
      // Widths vary by row but stay below three quarters of the picture. At w = 1600 the first
      // three rows are 800, 837 and 874 wide, and the remainder keeps the added part under 400.
      const int bw = w / 2 + (i * 37) % (w / 4);
      // Even rows are white and start at 80 from the left; odd rows are green and end 80 from the
      // right. That leaves room for the 56-pixel square at the outer edge of either side.
      p.fillRect(i % 2 ? w - bw - 80 : 80, y, bw, 70, i % 2 ? QColor(149, 236, 105) : Qt::white);
      p.fillRect(i % 2 ? w - 70 : 10, y, 56, 56, QColor(90, 120, 160));
    }
    // Painting is finished before the image is read for saving.
    p.end();
    img.save(path, "PNG");
    return path;
  }

  // Empty when no folder was given, which is the case SetUp skips.
  QString dir;
  // Key of the theme being shot, used as the prefix of the file names.
  QString theme;
};

// Every scene has a block of its own, so its windows are destroyed before the next scene and can't
// show up in its pictures. The widgets are built after pick_theme, inside the theme loop, and not
// reused from one theme to the next.
TEST_F(WidgetScreenshots, DialogsAndChatWidgetsInEveryTheme) {
  // Relative paths put the pictures in the current folder. They are drawn once, before the loop,
  // because their colours don't depend on the theme.
  const QString shot = picture(QStringLiteral("shot.png"), 1170, 2532);
  const QString wide = picture(QStringLiteral("wide.png"), 1600, 900);
  const QString tall = picture(QStringLiteral("tall.png"), 1080, 6000);
  wf.write(QStringLiteral("报价单.pdf"), "%PDF-1.4\n");
  for (const QString key : {"classic_blue", "dark", "forest_green"}) {
    theme = key;
    pick_theme(key);

    {
      SimpleInputDialog d(QStringLiteral("新建分组"), QStringLiteral("分组名称："), QStringLiteral("越南展重点客户"));
      shoot(&d, "01_simple_input");
    }
    {
      ChoiceDialog d(QStringLiteral("选择市场"), QStringLiteral("请选择目标市场："),
                     {QStringLiteral("越南"), QStringLiteral("泰国"), QStringLiteral("印尼")}, QStringLiteral("泰国"));
      shoot(&d, "02_choice");
    }
    {
      EditMessageDialog d(QStringLiteral("王总您好，关于下个月的越南工业展，我们还有两个角落展位。\n需要我先为您保留吗？"));
      shoot(&d, "03_edit_message");
      // The message dialog is still open at the same position here; shoot raises the note above
      // it. The last argument selects the note variant.
      EditMessageDialog note(QStringLiteral("客户偏好电话沟通"), nullptr, true);
      shoot(&note, "03_edit_note");
    }
    {
      SendConfirmDialog d(nullptr, QStringLiteral("已为您整理好展位图与报价，请查收。"));
      shoot(&d, "04_send_confirm_buttons");
      // The same dialog is shot a second time after switching to its edit state, and shoot
      // measures the frame again, so a changed height is covered.
      d._show_edit_ui();
      shoot(&d, "04_send_confirm_edit");
    }
    {
      QVariantList seven;
      const char* names[] = {"张伟", "李娜", "王芳", "刘洋", "陈静", "杨帆", "赵磊"};
      // Rows have the form id, contact name, company, with ids from 1 to 7.
      for (int i = 0; i < 7; ++i)
        seven.append(QVariant(QVariantList{i + 1, QString::fromUtf8(names[i]), QStringLiteral("胡志明市顺发机械有限公司")}));
      DuplicateCompanyDialog d(QStringLiteral("阮文安"), QStringLiteral("胡志明市顺发机械有限公司"), {}, seven);
      shoot(&d, "05_duplicate_seven");
    }
    {
      ManualFullNameDialog d(QStringLiteral("顺发机械"));
      shoot(&d, "06_full_name");
      // The script has to be armed before _on_ok, which stays inside the warning box until a step
      // closes it. The step joins both frames into one rectangle so the picture shows the warning
      // together with the dialog it belongs to.
      test::ModalScript script;
      script.then([&](QWidget* box) {
        shoot_rect(d.frameGeometry().united(box->frameGeometry()), "06_full_name_refused");
        box->close();
        return true;
      });
      d._on_ok();
      EXPECT_TRUE(script.done());
    }
    {
      // The angle brackets in the reason are deliberate input: read as markup, the word between
      // them would vanish from the picture.
      TacticalCardDialog d(nullptr, QStringLiteral("阮文安"), QStringLiteral("对方上周询问过展位价格，<本周>截止早鸟价。"),
                           QStringLiteral("先报早鸟价，再给出两个可选展位。"),
                           QStringLiteral("阮总您好，早鸟价本周五截止，我先为您保留两个角落展位？"));
      shoot(&d, "07_tactical_card");
    }
    {
      MsgBox box(nullptr, QStringLiteral("提示"), QStringLiteral("客户资料已保存。"));
      shoot(&box, "08_msg_box");
      MsgBox ask(nullptr, QStringLiteral("确认"), QStringLiteral("确定要删除这个分组吗？"), true);
      shoot(&ask, "08_msg_box_question");
    }
    {
      ImagePreviewDialog fitted(wide);
      shoot(&fitted, "09_preview_fitted");
      ImagePreviewDialog one(tall);
      shoot(&one, "09_preview_tall_one");
    }
    {
      QWidget host;
      host.resize(320, 260);
      // Both tiles are children of the host, which deletes them at the end of the block.
      auto* image_tile = new AttachmentThumb(shot, true, &host);
      image_tile->move(20, 20);
      auto* pdf_tile = new AttachmentThumb(QStringLiteral("报价单.pdf"), false, &host);
      pdf_tile->move(100, 20);
      shoot(&host, "10_tiles");
      // The shot is queued before the call that opens the menu, since it has to run from an event
      // loop while the menu is up. The name is copied into the callback as a QString of its own.
      for (auto [tile, name] : {std::pair{image_tile, "10_image_tile_menu"}, std::pair{pdf_tile, "10_pdf_tile_menu"}}) {
        QTimer::singleShot(300, [&, name = QString::fromLatin1(name)] {
          QWidget* menu = QApplication::activePopupWidget();
          // A failed ASSERT leaves this callback and not the test; the null check protects the two
          // uses of the menu below.
          ASSERT_NE(menu, nullptr);
          shoot_rect(host.frameGeometry().united(menu->frameGeometry()), name);
          menu->close();
        });
        tile->_show_menu(QPoint(30, 30));
      }
    }
    {
      QWidget host;
      host.resize(520, 300);
      // The composer takes its look from the window's sheet; here only the theme's colours.
      host.setStyleSheet(QStringLiteral("QWidget { background:") + T()["bg_main"] + QStringLiteral("; color:") +
                         T()["text_main"] + QStringLiteral("; } QTextEdit { border:1px solid ") + T()["border"] +
                         QStringLiteral("; border-radius:8px; }"));
      auto* lay = new QVBoxLayout(&host);
      auto* empty = new MultiLineInput();
      auto* grown = new MultiLineInput();
      lay->addWidget(empty);
      lay->addWidget(grown);
      lay->addStretch();
      // Showing the host first lets the layout give the boxes their width, so the typed lines are
      // measured at that width.
      host.show();
      type_lines(grown);
      shoot(&host, "11_composer_empty_and_200");
      // Ten lines need more room than the cap allows, so the box must stop growing exactly at
      // MAX_H.
      EXPECT_EQ(grown->height(), MultiLineInput::MAX_H);
    }
    {
      QWidget host;
      host.resize(260, 170);
      host.setStyleSheet(QStringLiteral("QWidget#host { background:") + T()["bg_left"] + QStringLiteral("; }\n") +
                        HistoryItemWidget::list_rules());
      // The sheet's background rule selects by this object name. Without it the rule would match
      // nothing, and with a plain QWidget selector it would also paint the rows.
      host.setObjectName(QStringLiteral("host"));
      auto* lay = new QVBoxLayout(&host);
      auto* pinned = new HistoryItemWidget(1, QStringLiteral("越南工业展买家名单与跟进计划"), true);
      auto* hovered = new HistoryItemWidget(2, QStringLiteral("泰国展位报价对比"), false);
      auto* plain = new HistoryItemWidget(3, QStringLiteral("印尼客户背景调查"), false);
      for (QWidget* w : {static_cast<QWidget*>(pinned), static_cast<QWidget*>(hovered), static_cast<QWidget*>(plain)})
        lay->addWidget(w);
      shoot(&host, "12_history_rows");
      // The hover is produced by a sent event, so it doesn't depend on where the real mouse
      // pointer is.
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QCoreApplication::sendEvent(hovered, &enter);
      shoot(&host, "12_history_row_hovered");
    }
    {
      QWidget host;
      host.resize(240, 130);
      auto* lay = new QVBoxLayout(&host);
      // Two texts too long for a window 240 wide: one has a long Latin run without spaces, the
      // other is all Chinese.
      auto* latin = new AutoFitLabel();
      latin->setText(QStringLiteral("邮箱：sales.department.vietnam@shunfa-machinery-hcm.com.vn"));
      auto* cut = new AutoFitLabel(QStringLiteral("—"), 10, nullptr);
      cut->setText(QStringLiteral("胡志明市顺发机械制造与进出口贸易有限公司"));
      lay->addWidget(latin);
      lay->addWidget(cut);
      shoot(&host, "13_auto_fit_labels");
    }
    {
      QWidget window;
      window.resize(700, 420);
      window.setStyleSheet(QStringLiteral("background:") + T()["bg_main"] + QStringLiteral(";"));
      shoot(&window, "14_window_before_toast");
      auto* toast = new ToastWidget(QStringLiteral("✅ 解析入库成功！已精准分发给 3 个客户"), &window);
      toast->show_toast();
      // The condition can't become true, so this simply runs the event loop for the full 125 ms
      // and lets the animation advance.
      test::wait_until([] { return false; }, 125);  // half of the 250 ms fade-in
      EXPECT_TRUE(test::save_screen_area(window.frameGeometry(), dir + "/" + theme + "_14_toast_half_faded_in.png", 0));
    }
  }
}

}  // namespace
}  // namespace vm
