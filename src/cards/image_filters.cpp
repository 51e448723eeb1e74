/*
 * Resizes and converts images with integer arithmetic on 8-bit samples. `resample` filters one
 * axis at a time: `make_taps` works out, for each output position, which source samples count and
 * with what fixed-point weight, and the vertical and horizontal passes then apply that table. The
 * passes and the grey conversion come in an AVX2 and a base build, chosen at each call. Sources
 * are not modified; a call that has nothing to change may return an image sharing the source's
 * pixels.
 */
#include "cards/image_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vm {

namespace {

// Weights are fixed-point with this many fraction bits: 8-bit samples times weights whose
// sum is one (with negative lobes a little over one) stay within 32 bits.
constexpr int PRECISION_BITS = 22;

constexpr double PI = 3.14159265358979323846;

// The value at 0 is the limit of sin(x)/x, set by hand because the division would be 0/0.
double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= PI;
  return std::sin(x) / x;
}

double lanczos3(double x) {
  if (x > -3.0 && x < 3.0) return sinc(x) * sinc(x / 3.0);
  return 0.0;
}

// The two pieces meet at 0 for x = 1, and the value at 0 is 1, so at unchanged scale a sample
// exactly on the centre is kept as it is. Halfway between samples the four taps are -0.0625,
// 0.5625, 0.5625 and -0.0625, which sum to 1.
double keys_cubic(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

// The taps of one output position along one axis.
struct Taps {
  std::vector<int> first;    // first source index of each output position
  std::vector<int> count;    // taps of each output position
  std::vector<int32_t> weights;  // `stride` weights per output position
  int stride = 0;
};

// Both sizes must be at least 1. Shrinking 8 samples to 4 with Lanczos3 gives scale 2, support 6
// and stride 13; output 0 has its centre at 1.0 and takes samples 0 to 6, the part of its window
// that lies inside the image.
Taps make_taps(int in_size, int out_size, ResampleFilter filter) {
  const double support_unit = filter == ResampleFilter::Lanczos3 ? 3.0 : 2.0;
  double (*kernel)(double) = filter == ResampleFilter::Lanczos3 ? lanczos3 : keys_cubic;
  const double scale = static_cast<double>(in_size) / out_size;
  // When enlarging, the scale is below 1 and the kernel keeps its own width; a narrower one could
  // miss the samples around the centre.
  const double filter_scale = std::max(scale, 1.0);
  const double support = support_unit * filter_scale;
  Taps t;
  t.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
  t.first.resize(out_size);
  t.count.resize(out_size);
  t.weights.assign(static_cast<size_t>(out_size) * t.stride, 0);
  std::vector<double> w(t.stride);
  for (int o = 0; o < out_size; ++o) {
    // Pixel centres lie at half positions: at scale 2, output 0 maps to 1.0, midway between the
    // centres 0.5 and 1.5 of the first two samples.
    const double center = (o + 0.5) * scale;
    const int lo = std::max(static_cast<int>(center - support + 0.5), 0);
    const int hi = std::min(static_cast<int>(center + support + 0.5), in_size);
    // The cap keeps a row of weights within its `stride` slots, so it cannot run into the next
    // position's weights.
    const int n = std::min(hi - lo, t.stride);
    double total = 0.0;
    for (int k = 0; k < n; ++k) {
      w[k] = kernel((k + lo - center + 0.5) / filter_scale);
      total += w[k];
    }
    t.first[o] = lo;
    t.count[o] = n;
    int32_t* dst = &t.weights[static_cast<size_t>(o) * t.stride];
    for (int k = 0; k < n; ++k) {
      // Dividing by the total makes the weights sum to one, also at the borders where part of the
      // window is cut off; without it the edges would turn darker or lighter.
      const double v = total != 0.0 ? w[k] / total : 0.0;
      dst[k] = static_cast<int32_t>(std::lround(v * (1 << PRECISION_BITS)));
    }
  }
  return t;
}

// The accumulator must already hold the half unit that the passes start with, so the shift rounds
// to nearest: 99.6 becomes 100.1 and gives 100. The clamp is needed because negative lobes can
// push a sum below 0 or above 255 next to sharp edges.
inline uchar clip8(int32_t acc) {
  const int32_t v = acc >> PRECISION_BITS;
  return static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// `C` is both the bytes per pixel and the step between taps. `dst` must have the height and format
// of `src`, and `t` must be made for the two widths.
template <int C>
[[gnu::always_inline]] inline void horizontal_pass(const QImage& src, QImage& dst, const Taps& t) {
  const int out_w = dst.width();
  for (int y = 0; y < src.height(); ++y) {
    const uchar* in = src.constScanLine(y);
    uchar* out = dst.scanLine(y);
    for (int o = 0; o < out_w; ++o) {
      const int32_t* w = &t.weights[static_cast<size_t>(o) * t.stride];
      const uchar* p = in + static_cast<size_t>(t.first[o]) * C;
      int32_t acc[C];
      for (int c = 0; c < C; ++c) acc[c] = 1 << (PRECISION_BITS - 1);
      for (int k = 0; k < t.count[o]; ++k, p += C)
        for (int c = 0; c < C; ++c) acc[c] += w[k] * p[c];
      for (int c = 0; c < C; ++c) out[o * C + c] = clip8(acc[c]);
    }
  }
}

// The default case serves the 32-bit formats, whose fourth byte is filtered like a colour.
[[gnu::always_inline]] inline void horizontal_any(int channels, const QImage& src, QImage& dst, const Taps& t) {
  switch (channels) {
    case 1: horizontal_pass<1>(src, dst, t); break;
    case 3: horizontal_pass<3>(src, dst, t); break;
    default: horizontal_pass<4>(src, dst, t); break;
  }
}
VM_AVX2_AND_BASE(void, horizontal_any, (int channels, const QImage& src, QImage& dst, const Taps& t),
                 (channels, src, dst, t))

[[gnu::always_inline]] inline void vertical_pass(const QImage& src, QImage& dst, const Taps& t, int bytes_per_row) {
  // One sum per byte of a row: a byte mixes only with bytes at the same offset in other rows, so
  // this pass needs no channel count.
  std::vector<int32_t> acc(bytes_per_row);
  for (int o = 0; o < dst.height(); ++o) {
    std::fill(acc.begin(), acc.end(), 1 << (PRECISION_BITS - 1));
    const int32_t* w = &t.weights[static_cast<size_t>(o) * t.stride];
    for (int k = 0; k < t.count[o]; ++k) {
      const uchar* in = src.constScanLine(t.first[o] + k);
      const int32_t wk = w[k];
      int32_t* a = acc.data();
      for (int x = 0; x < bytes_per_row; ++x) a[x] += wk * in[x];
    }
    uchar* out = dst.scanLine(o);
    for (int x = 0; x < bytes_per_row; ++x) out[x] = clip8(acc[x]);
  }
}
VM_AVX2_AND_BASE(void, vertical_pass, (const QImage& src, QImage& dst, const Taps& t, int bytes_per_row),
                 (src, dst, t, bytes_per_row))

}  // namespace

QImage to_rgb888_dropping_alpha(const QImage& src) {
  if (src.isNull()) return {};
  if (src.format() == QImage::Format_RGB888) return src;
  if (!src.hasAlphaChannel()) return src.convertToFormat(QImage::Format_RGB888);
  // ARGB32 is not premultiplied, so the colours can be copied as they stand once the alpha byte is
  // skipped.
  const QImage argb = src.convertToFormat(QImage::Format_ARGB32);
  QImage out(argb.size(), QImage::Format_RGB888);
  if (out.isNull()) throw std::runtime_error("image too large to convert");
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uchar* o = out.scanLine(y);
    for (int x = 0; x < argb.width(); ++x) {
      o[3 * x] = static_cast<uchar>(qRed(in[x]));
      o[3 * x + 1] = static_cast<uchar>(qGreen(in[x]));
      o[3 * x + 2] = static_cast<uchar>(qBlue(in[x]));
    }
  }
  return out;
}

namespace {

// `rgb` must hold 32-bit pixels. The weights sum to 1000, so white stays 255, and the 500 rounds
// to nearest: pure red gives (76245 + 500) / 1000 = 76.
[[gnu::always_inline]] inline void grey_rows(const QImage& rgb, QImage& out) {
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* o = out.scanLine(y);
    for (int x = 0; x < rgb.width(); ++x)
      o[x] = static_cast<uchar>((qRed(in[x]) * 299 + qGreen(in[x]) * 587 + qBlue(in[x]) * 114 + 500) / 1000);
  }
}
VM_AVX2_AND_BASE(void, grey_rows, (const QImage& rgb, QImage& out), (rgb, out))

}  // namespace

// The processor is asked once, at the first call; later calls read the stored answer.
bool cpu_has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

QImage to_grey_601(const QImage& src) {
  if (src.isNull()) return {};
  if (src.format() == QImage::Format_Grayscale8) return src;
  // `grey_rows` reads each pixel as a QRgb, so any format other than these two is converted first.
  const QImage rgb = src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32
                         ? src
                         : src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  QImage out(rgb.size(), QImage::Format_Grayscale8);
  if (out.isNull()) throw std::runtime_error("image too large to convert");
  cpu_has_avx2() ? grey_rows_avx2(rgb, out) : grey_rows_base(rgb, out);
  return out;
}

QImage resample(const QImage& src, int width, int height, ResampleFilter filter) {
  if (src.isNull()) throw std::invalid_argument("resample: empty image");
  if (width < 1 || height < 1) throw std::invalid_argument("resample: target size below 1");
  QImage img = src;
  switch (img.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      break;
    default:
      img = to_rgb888_dropping_alpha(img);
  }
  // The formats let through above have 8, 24 or 32 bits a pixel, which gives the 1, 3 or 4
  // channels that `horizontal_any` knows.
  const int channels = img.depth() / 8;
  // Rows first: the vertical pass runs over whole rows at once and so is the cheaper one
  // per tap; the horizontal pass then has fewer rows to do when the image shrinks.
  if (img.height() != height) {
    QImage out(img.width(), height, img.format());
    if (out.isNull()) throw std::runtime_error("resample: image too large");
    const Taps taps = make_taps(img.height(), height, filter);
    // Only pixel bytes count, not the padding of a scan line: 5 RGB888 pixels are 15 bytes in a
    // 16-byte line.
    const int bytes = img.width() * channels;
    cpu_has_avx2() ? vertical_pass_avx2(img, out, taps, bytes) : vertical_pass_base(img, out, taps, bytes);
    img = out;
  }
  if (img.width() != width) {
    QImage out(width, img.height(), img.format());
    if (out.isNull()) throw std::runtime_error("resample: image too large");
    const Taps taps = make_taps(img.width(), width, filter);
    cpu_has_avx2() ? horizontal_any_avx2(channels, img, out, taps) : horizontal_any_base(channels, img, out, taps);
    img = out;
  }
  return img;
}

}  // namespace vm
