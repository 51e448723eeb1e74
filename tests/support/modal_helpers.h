#pragma once
// Drives modal dialogs from a test: a timer looks at the active modal widget and hands
// it to the next step of a script, which acts on it (click, accept, reject).
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace vm::test {

class ModalScript : public QObject {
 public:
  // A step gets the modal widget that is on top; it returns false to wait for another one.
  using Step = std::function<bool(QWidget*)>;

  ModalScript() {
    timer_.setInterval(15);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
  }
  ModalScript& then(Step s) {
    steps_.push_back(std::move(s));
    return *this;
  }
  bool done() const { return steps_.empty(); }
  int seen() const { return seen_; }

 private:
  void poll() {
    if (steps_.empty()) return;
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == last_ || !w->isVisible()) return;
    if (steps_.front()(w)) {
      last_ = w;
      ++seen_;
      steps_.pop_front();
    }
  }
  QTimer timer_;
  std::deque<Step> steps_;
  QPointer<QWidget> last_;
  int seen_ = 0;
};

// A left (or other) press on a widget, delivered as the platform would.
inline void press(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF local(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent ev(QEvent::MouseButtonPress, local, w->mapToGlobal(local), button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

// Runs the event loop until `pred` holds or `ms` pass.
inline bool wait_until(const std::function<bool()>& pred, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs `act` on the next popup menu (after it is shown) while `open` waits in it.
inline void with_popup(const std::function<void(QMenu*)>& act, const std::function<void()>& open) {
  QTimer::singleShot(0, [act] {
    wait_until([] { return QApplication::activePopupWidget() != nullptr; });
    if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) act(m);
  });
  open();
}

}  // namespace vm::test
