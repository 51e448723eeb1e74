// A paste into the text boxes from a clipboard that holds nothing: the box stays as it
// was and the program with it; a later paste of text lands as before.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <functional>
#include <gtest/gtest.h>

#include "widgets/edit_message_dialog.h"
#include "widgets/guarded_text_edit.h"
#include "widgets/multi_line_input.h"
#include "widgets/send_confirm_dialog.h"

namespace vm {
namespace {

void key(QWidget* w, int k, Qt::KeyboardModifiers mods) {
  QKeyEvent ev(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(w, &ev);
}

// The clipboards a paste may meet with nothing in them: on X, `clear` leaves the clipboard
// without an owner, as a log-in or a copier that quit does; data without a format is what
// Qt hands a paste then.
const std::pair<const char*, std::function<void()>> EMPTY_CLIPBOARDS[] = {
    {"no owner", [] { QGuiApplication::clipboard()->clear(); }},
    {"data without formats", [] { QGuiApplication::clipboard()->setMimeData(new QMimeData()); }},
};

// Each text box of this area, made with `草稿` in it and the cursor at its end.
struct Box {
  const char* what;
  std::function<std::pair<std::shared_ptr<QObject>, QWidget*>()> make;
};

template <typename Dialog>
std::pair<std::shared_ptr<QObject>, QWidget*> dialog_box(Dialog* d) {
  d->text_edit->setPlainText(QStringLiteral("草稿"));
  d->text_edit->moveCursor(QTextCursor::End);
  return {std::shared_ptr<QObject>(d), d->text_edit};
}

template <typename Edit>
std::pair<std::shared_ptr<QObject>, QWidget*> edit_box() {
  auto e = std::make_shared<Edit>();
  e->setPlainText(QStringLiteral("草稿"));
  e->moveCursor(QTextCursor::End);
  return {e, e.get()};
}

QString text_of(QWidget* w) {
  if (auto* e = qobject_cast<QTextEdit*>(w)) return e->toPlainText();
  return qobject_cast<QPlainTextEdit*>(w)->toPlainText();
}

TEST(PasteGuardTest, APasteOfNothingLeavesEveryBoxAsItWasAndTextStillLands) {
  const Box boxes[] = {
      {"composer", edit_box<MultiLineInput>},
      {"message editor", [] { return dialog_box(new EditMessageDialog(QStringLiteral("草稿"))); }},
      {"send confirmation",
       [] {
         auto* d = new SendConfirmDialog(nullptr, QStringLiteral("草稿"));
         d->_show_edit_ui();
         return dialog_box(d);
       }},
      {"text box", edit_box<GuardedTextEdit>},
      {"plain text box", edit_box<GuardedPlainTextEdit>},
  };
  const std::pair<int, Qt::KeyboardModifiers> paste_keys[] = {{Qt::Key_V, Qt::ControlModifier},
                                                               {Qt::Key_Insert, Qt::ShiftModifier}};
  for (const Box& b : boxes) {
    for (const auto& [clipboard, empty] : EMPTY_CLIPBOARDS) {
      for (const auto& [k, mods] : paste_keys) {
        SCOPED_TRACE(std::string(b.what) + ", " + clipboard + ", key " + std::to_string(k));
        auto [owner, box] = b.make();
        int images = 0;
        if (auto* composer = qobject_cast<MultiLineInput*>(box))
          QObject::connect(composer, &MultiLineInput::image_pasted, [&] { ++images; });
        empty();
        key(box, k, mods);
        EXPECT_EQ(text_of(box), QStringLiteral("草稿"));
        QGuiApplication::clipboard()->setText(QStringLiteral("，粘贴的字"));
        key(box, k, mods);
        EXPECT_EQ(text_of(box), QStringLiteral("草稿，粘贴的字"));
        EXPECT_EQ(images, 0);
      }
    }
  }
}

}  // namespace
}  // namespace vm
