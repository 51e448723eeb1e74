#pragma once
// Pixel work that Qt does not offer as such: a separable resampler with the Lanczos-3
// and Keys cubic kernels, the 299/587/114 grey conversion and an 8-bit RGB conversion
// that drops alpha instead of compositing it.
#include <QImage>

// Pixel loops vectorise well with AVX2, so they are built twice: `name_avx2` and
// `name_base` run the always-inline `name` built for AVX2 and for the base CPU, and the
// caller picks one per call with cpu_has_avx2() (no load-time resolver, which the
// sanitizers cannot run).
#define VM_AVX2_AND_BASE(ret, name, params, args)                 \
  [[gnu::target("avx2")]] ret name##_avx2 params { return name args; } \
  ret name##_base params { return name args; }

namespace vm {

// True when the processor runs AVX2.
bool cpu_has_avx2();

enum class ResampleFilter {
  Lanczos3,  // sinc windowed by sinc, three lobes
  Bicubic,   // Keys cubic convolution, a = -0.5
};

// `src` resized to exactly `width` x `height`. The kernel is widened by the shrink factor
// when an axis gets smaller, so shrinking averages instead of skipping rows. An axis whose
// size does not change is not filtered. Grey8, RGB888, RGB32 and ARGB32 keep their format
// (each channel is filtered on its own); any other format is first converted by
// `to_rgb888_dropping_alpha`. Throws std::invalid_argument for a null source or a size below 1.
QImage resample(const QImage& src, int width, int height, ResampleFilter filter);

// 8-bit RGB with the colour channels as they are: alpha is discarded, not composited.
// Palette, 16-bit and grey sources come out as RGB888 too.
QImage to_rgb888_dropping_alpha(const QImage& src);

// 8-bit grey, L = (299 R + 587 G + 114 B) / 1000 rounded; alpha is ignored.
// A Grey8 source comes back as it is.
QImage to_grey_601(const QImage& src);

}  // namespace vm
