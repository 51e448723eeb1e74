#pragma once
// A card frame whose mouse presses (its own and those its labels pass on) go to one handler.
#include <QFrame>
#include <QMouseEvent>
#include <functional>

namespace vm {

class ClickFrame : public QFrame {
  Q_OBJECT
 public:
  using Handler = std::function<void(QMouseEvent*)>;
  explicit ClickFrame(QWidget* parent = nullptr) : QFrame(parent) {}
  void set_press_handler(Handler h) { handler_ = std::move(h); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (handler_) handler_(e);
    else QFrame::mousePressEvent(e);
  }

 private:
  Handler handler_;
};

}  // namespace vm
