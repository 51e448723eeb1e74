// The chat composer's keys, paste and height, and the background PNG writer.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/multi_line_input.h"
#include "widgets/save_image_worker.h"

namespace vm {
namespace {

// Delivers one key press straight to the widget and returns once its handlers have run, so a test
// can check signals and text on the next line. The event can live on the stack because sendEvent
// takes no ownership, unlike postEvent. It carries no text, so the outcome follows from key code
// and modifiers alone.
void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent ev(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(w, &ev);
}

TEST(ComposerTest, EnterSendsShiftEnterBreaks) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    bool sends;
    bool breaks;  // the editor inserts a line break
  };
  // Shift is what keeps Return from sending. The two flags are not opposites: with Ctrl and Shift
  // together the key neither sends nor changes the text.
  const Case cases[] = {
      {Qt::Key_Return, Qt::NoModifier, true, false},
      {Qt::Key_Enter, Qt::KeypadModifier, true, false},
      {Qt::Key_Return, Qt::ControlModifier, true, false},
      {Qt::Key_Return, Qt::AltModifier, true, false},
      {Qt::Key_Return, Qt::ShiftModifier, false, true},
      {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, false, false},  // left to the editor
  };
  for (const Case& c : cases) {
    // A new input for each row keeps a line break or a send from one row out of the next one's
    // checks.
    MultiLineInput input;
    int sent = 0;
    QObject::connect(&input, &MultiLineInput::send_requested, [&] { ++sent; });
    input.setPlainText(QStringLiteral("你好"));
    input.moveCursor(QTextCursor::End);
    key(&input, c.key, c.mods);
    EXPECT_EQ(sent, c.sends ? 1 : 0) << c.key << " " << int(c.mods);
    EXPECT_EQ(input.toPlainText() != QStringLiteral("你好"), c.breaks);  // a send inserts no line break
  }
  // With no text at all the signal is still emitted, so a receiver has to expect requests for an
  // empty message.
  MultiLineInput empty;
  int sent = 0;
  QObject::connect(&empty, &MultiLineInput::send_requested, [&] { ++sent; });
  key(&empty, Qt::Key_Return);
  EXPECT_EQ(sent, 1);  // the window decides whether there is something to send
}

TEST(ComposerTest, NothingIsSentWhileAnInputMethodComposes) {
  MultiLineInput input;
  int sent = 0;
  QObject::connect(&input, &MultiLineInput::send_requested, [&] { ++sent; });
  // Only preedit text is set here, with no commit string. That marks a composition in progress,
  // during which Return belongs to the input method and must not send.
  QInputMethodEvent compose(QStringLiteral("nihao"), {});
  QApplication::sendEvent(&input, &compose);
  EXPECT_TRUE(input._ime_composing);
  key(&input, Qt::Key_Return);
  EXPECT_EQ(sent, 0);
  // A commit string with an empty preedit ends the composition. The flag has to drop in the same
  // event, because the very next Return is expected to send.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("你好"));
  QApplication::sendEvent(&input, &commit);
  EXPECT_FALSE(input._ime_composing);
  key(&input, Qt::Key_Return);
  EXPECT_EQ(sent, 1);
}

TEST(ComposerTest, PasteTakesTheImageAndInsertsNothing) {
  QImage shot(40, 30, QImage::Format_RGB32);
  shot.fill(Qt::red);
  struct Case {
    bool image;
    QString text;
    bool pasted_image;
  };
  // The middle row offers both an image and text, as a copy from a web page can. The image wins
  // and the text is dropped, so the editor stays empty; text is inserted only when no image is
  // there.
  const Case cases[] = {{true, {}, true}, {true, QStringLiteral("网页文字"), true}, {false, QStringLiteral("纯文字"), false}};
  for (const Case& c : cases) {
    // The clipboard takes ownership of the mime data, so it is allocated with new and not deleted
    // here. Setting the next row's data replaces it.
    auto* mime = new QMimeData();
    if (c.image) mime->setImageData(shot);
    if (!c.text.isEmpty()) mime->setText(c.text);
    QGuiApplication::clipboard()->setMimeData(mime);
    MultiLineInput input;
    QList<QImage> images;
    QObject::connect(&input, &MultiLineInput::image_pasted, [&](const QImage& img) { images << img; });
    key(&input, Qt::Key_V, Qt::ControlModifier);
    // This has to be an ASSERT: going on with an empty list would make images[0] below read out of
    // range.
    ASSERT_EQ(images.size(), c.pasted_image ? 1 : 0);
    if (c.pasted_image) {
      EXPECT_EQ(images[0].size(), shot.size());
      EXPECT_EQ(input.toPlainText(), QString());
    } else {
      EXPECT_EQ(input.toPlainText(), c.text);
    }
  }
}

TEST(ComposerTest, HeightFollowsTheTextBetweenTheBounds) {
  MultiLineInput input;
  input.resize(300, MultiLineInput::MIN_H);
  input.show();
  EXPECT_EQ(input.height(), 56);
  EXPECT_EQ(input.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(input.placeholderText(), QStringLiteral("给澜帆发送消息..."));
  input.setPlainText(QStringLiteral("一\n二\n三"));
  const int three = input.height();
  EXPECT_GT(three, 56);
  // Three lines must land strictly between the bounds, otherwise the clamp in the next check could
  // hide a wrong height.
  EXPECT_LT(three, 200);
  // The height is the document's height plus 14, cut to a whole number and then clamped. A
  // document 60.5 high gives 74; anything up to 42 stays at 56, and from 186 on it stays at 200.
  EXPECT_EQ(three, std::clamp(static_cast<int>(input.document()->size().height() + 14), 56, 200));
  input.setPlainText(QString(QStringLiteral("行\n")).repeated(40));
  EXPECT_EQ(input.height(), 200);
  // Clearing the text must shrink the input again, so the height follows the text both ways.
  input.setPlainText(QString());
  EXPECT_EQ(input.height(), 56);
}

class SaveImageWorkerTest : public test::WorkFolderTest {};

TEST_F(SaveImageWorkerTest, WritesAPngInPlaceAndReportsPathThenOutcome) {
  QDir().mkpath(QStringLiteral("data/uploads"));
  QImage img(120, 80, QImage::Format_ARGB32);
  img.fill(Qt::blue);
  struct Case {
    QString path;
    bool ok;
  };
  // The folder of the third path is not created, so that write fails. The worker must still emit
  // done, with the same path and false.
  const Case cases[] = {
      {QDir::current().absoluteFilePath(QStringLiteral("data/uploads/paste_1.png")), true},
      {QDir::current().absoluteFilePath(QStringLiteral("data/uploads/paste_2.png")), true},
      {QDir::current().absoluteFilePath(QStringLiteral("data/missing/paste_3.png")), false},
  };
  // The workers must outlive the loop that starts them, since they run in the background. QObjects
  // cannot be copied or moved, hence the pointers.
  std::vector<std::unique_ptr<_SaveImageWorker>> workers;
  QList<std::pair<QString, bool>> done;
  QList<bool> delivered_on_gui;
  for (const Case& c : cases) {
    workers.push_back(std::make_unique<_SaveImageWorker>(img, c.path));
    // Passing qApp as context makes the lambda run in the GUI thread even when the signal comes
    // from another one. That is why both lists can be filled without a lock.
    QObject::connect(workers.back().get(), &_SaveImageWorker::done, qApp, [&](const QString& path, bool ok) {
      done << std::pair{path, ok};
      delivered_on_gui << (QThread::currentThread() == qApp->thread());
    });
    workers.back()->start();
  }
  ASSERT_TRUE(test::wait_until([&] { return done.size() == 3; }));
  for (const Case& c : cases) {
    // The writes run side by side and may finish in any order, so results are looked up by content
    // and not by position.
    EXPECT_TRUE(done.contains(std::pair{c.path, c.ok})) << c.path.toStdString();
    if (!c.ok) continue;
    QImageReader reader(c.path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.read().size(), img.size());
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(delivered_on_gui.contains(false));
  // Nothing but the finished files is left behind.
  EXPECT_EQ(QDir(QStringLiteral("data/uploads")).entryList(QDir::Files | QDir::Hidden),
            QStringList({"paste_1.png", "paste_2.png"}));
}

TEST_F(SaveImageWorkerTest, ThePathNamesNoFileUntilItIsComplete) {
  // Whoever looks at the path while the write runs sees no file or the whole PNG, never part of one.
  QDir().mkpath(QStringLiteral("up"));
  // The image is large and patterned so that encoding takes long enough for the loop below to look
  // at the path during the write.
  QImage big(3000, 3000, QImage::Format_RGB32);
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); x += 7) big.setPixel(x, y, qRgb(x * 13, y * 7, x ^ y));
  const QString path = QDir::current().absoluteFilePath(QStringLiteral("up/paste.png"));
  _SaveImageWorker worker(big, path);
  bool finished = false, ok = false;
  QObject::connect(&worker, &_SaveImageWorker::done, qApp, [&](const QString&, bool o) {
    finished = true;
    ok = o;
  });
  worker.start();
  bool partial_seen = false;
  // The flag changes only inside processEvents, where the queued done signal is delivered. Without
  // that call the loop would never end.
  while (!finished) {
    if (QFile::exists(path) && !QImageReader(path).canRead()) partial_seen = true;
    // canRead can be satisfied by the start of a file, so the whole image is decoded as well to
    // notice one that is cut short.
    if (QFile::exists(path) && QImageReader(path).read().isNull()) partial_seen = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_TRUE(ok);
  EXPECT_FALSE(partial_seen);
  EXPECT_FALSE(QImageReader(path).read().isNull());
}

TEST_F(SaveImageWorkerTest, DestroyingTheOwnerWaitsForARunningWrite) {
  QDir().mkpath(QStringLiteral("up"));
  QImage big(2000, 2000, QImage::Format_RGB32);
  big.fill(Qt::green);
  const QString path = QDir::current().absoluteFilePath(QStringLiteral("up/p.png"));
  {
    QObject owner;
    // As a child of owner the worker is deleted by owner's destructor, so its own destructor has
    // to wait for the write. The file is then complete right after the block, with no event
    // processing in between.
    auto* worker = new _SaveImageWorker(big, path, &owner);
    worker->start();
  }  // the owner goes while the worker may still write: no crash, no half file
  EXPECT_FALSE(QImageReader(path).read().isNull());
}

}  // namespace
}  // namespace vm
