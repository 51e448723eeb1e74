// Pictures of stored-message rows in the three themes for a person to compare with the
// design: user rows (one hovered, its buttons showing), a system note, an AI row, five
// images with the "+2" veil, a tall tile and a missing-image tile. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display (QT_QPA_PLATFORM=xcb).
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_document.h"
#include "chat/chat_view.h"
#include "chat/message_rows.h"
#include "chat/msg_html_cache.h"
#include "chat/reply_fixtures.h"
#include "chat/thumb_cache.h"
#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "support/work_folder.h"

namespace vm {
namespace {

QString picture(const QString& name, int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  QPainter p(&img);
  p.setPen(Qt::white);
  for (int y = 0; y < h; y += 60) p.drawLine(0, y, w, y + 30);
  p.end();
  const QString path = QStringLiteral("data/uploads/") + name;
  img.save(path, "PNG");
  return path;
}

QString marker(const QString& path) { return QStringLiteral("[IMAGE]") + path + QStringLiteral("[/IMAGE]"); }

class MessageRowsScreenshots : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QString dir;
};

TEST_F(MessageRowsScreenshots, RowsInEveryTheme) {
  QDir().mkpath(QStringLiteral("data/uploads"));
  const QString a = picture("a.png", 600, 600, QColor(70, 130, 180));
  const QString b = picture("b.png", 800, 500, QColor(200, 120, 60));
  const QString c = picture("c.png", 500, 700, QColor(90, 160, 90));
  const QString tall = picture("long.png", 1080, 6000, QColor(120, 90, 160));
  QList<ChatMessage> msgs = {
      {1, "user", "王总您好，展位平面图已经发您邮箱 <b>请查收</b>\n方便时回个电话？", {}, {}, {}, "2025-03-01 09:30", {}},
      {2, "system", "【线下跟进记录】今天在展会现场见到王总，\n他对转角展位有兴趣。", {}, {}, {}, {}, {}},
      {3, "assistant", test::chat_reply(), {}, {}, {}, "2025-03-01 09:32", 4.0},
      {4, "user", "五张截图\n" + marker(a) + marker(b) + marker(c) + marker(a) + marker(b), {}, {}, {}, "2025-03-01 09:40", {}},
      {5, "user", marker(tall) + marker("data/uploads/deleted.png") + "长截图和一张丢失的图", {}, {}, {}, "2025-03-01 09:41", {}},
      {6, "user", "好的，明天再联系", {}, {}, {}, "2025-03-01 09:45", {}},
  };
  for (const Theme& theme : THEMES()) {
    pick_theme(theme.key);
    MsgHtmlCache rows;
    ThumbCache thumbs;
    ChatView view;
    int loaded = 0;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded += ok ? 1 : 0; });
    view.resize(1000, 1000);
    view.move(0, 0);
    view.show();
    view.set_html(build_chat_html(render_message_rows(msgs, rows, thumbs).join(QString())), false);
    ASSERT_TRUE(test::wait_until([&] { return loaded > 0; }, 30000));
    // Hover the first user row so its buttons show.
    QVariant rect;
    bool done = false;
    view.page()->runJavaScript(
        QStringLiteral("var r=document.querySelector('.row.user .bubble').getBoundingClientRect();[r.x+r.width/2,r.y+r.height/2]"),
        [&](const QVariant& v) {
          rect = v;
          done = true;
        });
    ASSERT_TRUE(test::wait_until([&] { return done; }, 10000));
    const QVariantList xy = rect.toList();
    ASSERT_EQ(xy.size(), 2);
    // From outside the row, so the page sees the pointer arrive even where it stood before.
    QCursor::setPos(view.mapToGlobal(QPoint(5, 995)));
    test::wait_until([] { return false; }, 300);
    QCursor::setPos(view.mapToGlobal(QPoint(xy[0].toInt(), xy[1].toInt())));
    test::wait_until([] { return false; }, 800);
    const auto shoot = [&](const QString& part) {
      EXPECT_TRUE(test::save_screen_area(view.frameGeometry(),
                                         dir + QStringLiteral("/chat_rows_") + theme.key + part + QStringLiteral(".png"), 0));
    };
    shoot(QStringLiteral("_top"));
    // The pictures further down: the veiled strip, the tall tile and the missing one.
    view.page()->runJavaScript(QStringLiteral("window.scrollTo(0, document.body.scrollHeight);"));
    test::wait_until([] { return false; }, 800);
    shoot(QStringLiteral("_bottom"));
  }
  pick_theme(QStringLiteral("classic_blue"));
}

}  // namespace
}  // namespace vm
