#include "widgets/image_files.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace vm {

int screen_bound() {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return 0;
  const QRect r = s->availableGeometry();
  return std::max(r.width(), r.height());
}

QImage read_image_within(const QString& path, int bound) {
  QImageReader reader(path);
  if (!reader.canRead()) return {};
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > bound || size.height() > bound))
    return read_scaled(reader, size.scaled(bound, bound, Qt::KeepAspectRatio));
  return reader.read();
}

namespace {

// Byte 28 of a PNG file is the interlace method of its header; an unreadable header counts
// as interlaced, which keeps the file on the reader's own path.
bool png_interlaced(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return true;
  const QByteArray head = f.read(29);
  return head.size() < 29 || head.mid(12, 4) != "IHDR" || head.at(28) != 0;
}

// Reduces a 4-byte-per-pixel image with the weights and the truncating integer steps of
// Qt's PNG reader: the source rows of each output row are summed with their overlaps and
// divided, then the columns of that reduced row likewise. Rows of full weight are summed
// plainly in 16 bits (257 rows of 255 fit) and multiplied once, and the row division runs
// in double precision (exact here: the quotient is below 256 and the divisor below 2^23),
// so the loops vectorise and the whole picture is read once.
QImage box_reduce(const QImage& src, const QSize& target) {
  const quint32 iysz = src.height(), ixsz = src.width();
  const quint32 oysz = target.height(), oxsz = target.width();
  const quint32 ibw = 4 * ixsz;
  QImage out(target, src.format());
  if (out.isNull()) return {};
  std::vector<quint32> acc_buf(ibw), plain_buf(ibw);
  std::vector<quint16> part_buf(ibw);
  std::vector<uchar> row_buf(ibw);
  quint32* __restrict acc = acc_buf.data();
  quint32* __restrict plain = plain_buf.data();
  quint16* __restrict part = part_buf.data();
  uchar* __restrict row = row_buf.data();
  const double divisor = iysz;
  quint32 y = 0;  // the next source row
  qint32 rval = 0;
  for (quint32 oy = 0; oy < oysz; ++oy) {
    // The rest of the last row read belongs to this output row as well.
    if (rval > 0) {
      const uchar* __restrict last = src.constScanLine(static_cast<int>(y - 1));
      for (quint32 i = 0; i < ibw; ++i) acc[i] = quint32(rval) * last[i];
    } else {
      std::fill(acc, acc + ibw, 0u);
    }
    std::fill(plain, plain + ibw, 0u);
    std::fill(part, part + ibw, quint16(0));
    int part_rows = 0;
    for (rval = qint32(iysz) - rval; rval > 0 && y < iysz; rval -= qint32(oysz)) {
      const uchar* __restrict in = src.constScanLine(static_cast<int>(y++));
      const quint32 fact = std::min(oysz, quint32(rval));
      if (fact != oysz) {
        for (quint32 i = 0; i < ibw; ++i) acc[i] += fact * in[i];
        continue;
      }
      for (quint32 i = 0; i < ibw; ++i) part[i] = quint16(part[i] + in[i]);
      if (++part_rows == 257) {
        for (quint32 i = 0; i < ibw; ++i) plain[i] += part[i];
        std::fill(part, part + ibw, quint16(0));
        part_rows = 0;
      }
    }
    rval = -rval;
    for (quint32 i = 0; i < ibw; ++i)
      row[i] = uchar(static_cast<double>(static_cast<qint32>(acc[i] + oysz * (plain[i] + part[i]))) / divisor);

    uchar* data = out.scanLine(static_cast<int>(oy));
    quint32 a[4] = {0, 0, 0, 0};
    qint32 cval = qint32(oxsz);
    quint32 ix = 0;
    for (quint32 ox = 0; ox < oxsz; ++ox) {
      for (quint32 i = 0; i < 4; ++i) a[i] = quint32(cval) * row[ix + i];
      for (cval = qint32(ixsz) - cval; cval > 0; cval -= qint32(oxsz)) {
        ix += 4;
        if (ix >= ibw) break;
        const quint32 fact = std::min(oxsz, quint32(cval));
        for (quint32 i = 0; i < 4; ++i) a[i] += fact * row[ix + i];
      }
      cval = -cval;
      for (quint32 i = 0; i < 4; ++i) data[4 * ox + i] = uchar(a[i] / ixsz);
    }
  }
  out.setColorSpace(src.colorSpace());
  return out;
}

bool four_bytes(QImage::Format f) { return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32; }

}  // namespace

QImage read_scaled(QImageReader& reader, const QSize& target) {
  const QSize size = reader.size();
  const bool whole = !target.isEmpty() && size.isValid() && target.width() <= size.width() &&
                     target.height() <= size.height() && target != size && size.height() < (1 << 23) &&
                     qint64(size.width()) * size.height() * 4 <= kWholeDecodeBytes &&
                     reader.format() == "png" && four_bytes(reader.imageFormat()) &&
                     reader.transformation() == QImageIOHandler::TransformationNone && !reader.fileName().isEmpty() &&
                     !png_interlaced(reader.fileName());
  if (!whole) {
    reader.setScaledSize(target);
    return reader.read();
  }
  const QImage full = reader.read();
  if (full.isNull()) return full;
  if (full.size() != size || !four_bytes(full.format()))
    return full.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return box_reduce(full, target);
}

namespace {

QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool same_file(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

QString copy_file_over(const QString& src, const QString& dst) {
  if (same_file(src, dst)) return QStringLiteral("Destination file is the same file.");
  QFile in(src);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  const QFileInfo target(dst);
  QTemporaryFile out(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
  if (!out.open()) return out.errorString();
  QByteArray chunk;
  while (!(chunk = in.read(1 << 20)).isEmpty()) {
    if (out.write(chunk) != chunk.size()) return out.errorString();
  }
  if (in.error() != QFileDevice::NoError) return in.errorString();
  if (!out.flush()) return out.errorString();
  out.setPermissions(in.permissions());
  out.close();
  if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(dst).constData()) != 0)
    return errno_text();
  out.setAutoRemove(false);
  return {};
}

}  // namespace vm
