#pragma once
// A layout that places its items left to right in the order they were added and starts a
// new line below when the next one would not fit, each item at its full preferred size.
// It reports the height it needs for a width, so its holder grows by the lines it takes.
#include <QLayout>
#include <QList>

namespace vm::hub {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hspacing = 8, int vspacing = 8);
  ~FlowLayout() override;

  // Where the second and later lines begin, right of the left edge (never below 0).
  void set_wrap_indent(double px);
  int wrap_indent() const { return _indent; }
  int hspacing() const { return _h; }
  int vspacing() const { return _v; }

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int w) const override;
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;

 private:
  int _do_layout(const QRect& rect, bool test) const;

  QList<QLayoutItem*> _items;
  int _h;
  int _v;
  int _indent = 0;
};

}  // namespace vm::hub
