#pragma once
// Pictures for the benchmarks that read, cut or scale chat screenshots.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <random>

namespace vm::bench {

// A chat capture: a title bar, then bubbles of 2 to 8 text lines on a light grey
// background, alternately white on the left and green on the right, with avatars and
// glyph-like marks, so the compressors get real work, as a screenshot gives them.
inline QImage chat_capture(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(QColor(237, 237, 237));
  QPainter p(&img);
  std::mt19937 rng(7);
  const int line = std::max(12, width / 27);  // a text line, about 40 rows at 1080 wide
  p.fillRect(0, 0, width, line * 3, QColor(247, 247, 247));
  int y = line * 4;
  for (int i = 0; y < height - line * 4; ++i) {
    const int lines = 2 + static_cast<int>(rng() % 5);
    const int h = lines * line / 2 + line / 2;
    const int w = width / 3 + static_cast<int>(rng() % (width / 3));
    const int x = i % 2 ? width - w - width / 6 : width / 6;
    p.fillRect(x, y, w, h, i % 2 ? QColor(149, 236, 105) : Qt::white);
    p.fillRect(i % 2 ? width - width / 8 : width / 40, y, width / 11, width / 11, QColor(90, 120, 160));  // avatar
    for (int l = 0; l < lines / 2; ++l)
      for (int gx = x + line / 3; gx < x + w - line / 2; gx += line / 2 + static_cast<int>(rng() % 4))
        p.fillRect(gx, y + line / 3 + l * line, line / 3, line * 2 / 3, QColor(30, 30, 30));
    y += h + line;
  }
  return img;
}

}  // namespace vm::bench
