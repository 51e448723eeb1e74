/*
 * Places items left to right at their size hints and wraps when the width runs out. heightForWidth
 * and setGeometry share _do_layout, so the reported height and the positions follow the same
 * arithmetic. The layout owns its items until takeAt hands one out.
 */
#include "public_hub/flow_layout.h"

#include <algorithm>

namespace vm::hub {

FlowLayout::FlowLayout(QWidget* parent, int hspacing, int vspacing) : QLayout(parent), _h(hspacing), _v(vspacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::set_wrap_indent(double px) {
  _indent = std::max(0, static_cast<int>(px));
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

int FlowLayout::count() const { return int(_items.size()); }

QLayoutItem* FlowLayout::itemAt(int i) const { return i >= 0 && i < _items.size() ? _items.at(i) : nullptr; }

QLayoutItem* FlowLayout::takeAt(int i) { return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr; }

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int w) const { return _do_layout(QRect(0, 0, w, 0), true); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  _do_layout(rect, false);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::_do_layout(const QRect& rect, bool test) const {
  const QMargins m = contentsMargins();
  const QRect eff = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = eff.x();
  int y = eff.y();
  int line_h = 0;
  for (QLayoutItem* item : _items) {
    const QSize hint = item->sizeHint();
    // line_h is 0 at a line's start, so an item wider than the line stays there. Width 100, items
    // 40 by 20, spacings 10 and 5, no margins or indent: x is 0, then 50, then 100 + 40 exceeds
    // 99, so the third item goes to y 25 and the height is 45.
    if (x + hint.width() > eff.right() && line_h > 0) {
      x = eff.x() + _indent;
      y = y + line_h + _v;
      line_h = 0;
    }
    if (!test) item->setGeometry(QRect(QPoint(x, y), hint));
    x = x + hint.width() + _h;
    line_h = std::max(line_h, hint.height());
  }
  // y already contains the top margin, so only the bottom one is added.
  return y + line_h - rect.y() + m.bottom();
}

}  // namespace vm::hub
