#pragma once
// Images the card tests draw themselves: chat screenshots of bubbles on a background,
// rows that carry their own index, and files of them under data/uploads.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "cards/message_bands.h"

namespace vm::test {

inline const QColor CHAT_BG(237, 237, 237);     // a light grey that also passes the white test
inline const QColor GREEN_BUBBLE(149, 236, 105);
inline const QColor WHITE_BUBBLE(255, 255, 255);

// Bubbles filling rows [top, bottom) of 60 % of the width, alternately right (green) and left (white).
inline QImage chat_image(int width, int height, const std::vector<Band>& bubbles, QColor bg = CHAT_BG,
                         QImage::Format format = QImage::Format_RGB32) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(bg);
  QPainter p(&img);
  for (size_t i = 0; i < bubbles.size(); ++i) {
    const int w = width * 6 / 10;
    const int x = i % 2 ? width - w - width / 20 : width / 20;
    p.fillRect(x, bubbles[i].top, w, bubbles[i].bottom - bubbles[i].top, i % 2 ? GREEN_BUBBLE : WHITE_BUBBLE);
  }
  p.end();
  return img.convertToFormat(format);
}

// `count` bubbles of `height` rows, the first at `first_top`, `gap` rows apart.
inline std::vector<Band> evenly(int count, int first_top, int height, int gap) {
  std::vector<Band> b;
  for (int i = 0; i < count; ++i) b.push_back({first_top + i * (height + gap), first_top + i * (height + gap) + height});
  return b;
}

// Every row a single colour that spells its index, so a slice tells where it was cut.
inline QImage row_indexed_image(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const QRgb c = qRgb(y & 0xff, (y >> 8) & 0xff, 40);
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    std::fill(row, row + width, c);
  }
  return img;
}
inline int row_index(const QImage& img, int y) {
  const QRgb c = img.pixel(0, y);
  return qRed(c) | (qGreen(c) << 8);
}

inline QString uploads() {
  QDir().mkpath(QStringLiteral("data/uploads"));
  return QDir::current().absoluteFilePath(QStringLiteral("data/uploads"));
}

// Saves `img` as data/uploads/<name> and returns its absolute path.
inline QString save_upload(const QImage& img, const QString& name, const char* format = nullptr) {
  const QString path = uploads() + QLatin1Char('/') + name;
  img.save(path, format);
  return path;
}

inline QStringList upload_names() {
  return QDir(uploads()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace vm::test
