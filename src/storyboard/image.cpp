#include "storyboard/image.hpp"

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace lorvane::storyboard {
namespace {

// ---- Pixel loops ---------------------------------------------------------------
// The loops that touch every pixel of a sheet are built twice on x86-64 Linux,
// for AVX2 and for the baseline, and the loader picks the one the processor
// runs. Both give the same numbers: the grey values are exact integers and the
// float sums run in the same order.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define STORYBOARD_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define STORYBOARD_PIXEL_LOOP
#endif

// BT.709 luma of stored 8-bit values, rounded to the nearest integer with
// halves up: floor((2126 R + 7152 G + 722 B + 5000) / 10000). Done in single
// precision so that it vectorises without an integer division: the weighted
// sum and the added 5000.5 are exact in a float (below 2^22, in steps of 0.5),
// and the one rounding of the product by 1e-4 errs by less than 3.1e-5 while
// the quotient stays at least 5e-5 away from the next integer, so truncation
// gives the exact result. A test checks this for all 2^24 colours.
inline float luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  const float sum = 2126.0f * static_cast<float>(r) + 7152.0f * static_cast<float>(g) +
                    722.0f * static_cast<float>(b);
  return static_cast<float>(static_cast<std::int32_t>((sum + 5000.5f) * 1e-4f));
}

// Grey of a colour pixel whose channels start at `pixel`; `step` is the
// pixel's size, 3 for RGB or 4 for RGBX. A whole 32-bit RGBX pixel is taken
// apart by shifts, which keeps the loops free of byte shuffles.
template <std::size_t step>
inline float pixel_luma(const std::uint8_t* pixel) {
  if constexpr (step == 4 && std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, pixel, 4);
    return luma(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
  } else {
    return luma(pixel[0], pixel[1], pixel[2]);
  }
}

template <std::size_t step>
inline void grey_row_float(const std::uint8_t* __restrict pixels, std::size_t count,
                           float* __restrict out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = pixel_luma<step>(pixels + step * i);
}

STORYBOARD_PIXEL_LOOP
void grey_row(const std::uint8_t* __restrict pixels, std::size_t count, std::uint32_t channels,
              std::uint8_t* __restrict out) {
  if (channels == 4) {
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<std::uint8_t>(pixel_luma<4>(pixels + 4 * i));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<std::uint8_t>(pixel_luma<3>(pixels + 3 * i));
    }
  }
}

inline void bytes_to_float(const std::uint8_t* __restrict in, std::size_t count,
                           float* __restrict out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

inline void add_weighted(const float* __restrict in, std::size_t count, float weight,
                         float* __restrict out) {
  for (std::size_t i = 0; i < count; ++i) out[i] += weight * in[i];
}

// Rounded to the nearest integer (halves up) and clamped to 0..255: the sum
// plus one half, truncated, is exact in double precision, and clamping after
// rounding gives the same byte as clamping before. Written without branches
// so that it vectorises. The values are weighted means of bytes, far inside
// the range of a 32-bit integer.
inline std::uint8_t to_byte(float value) {
  const auto rounded = static_cast<std::int32_t>(static_cast<double>(value) + 0.5);
  return static_cast<std::uint8_t>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
}

}  // namespace

// One axis of a resizer: the weights of every output sample, flattened, and
// the same weights listed by source sample (the outputs each one feeds, in
// ascending order), for passes that read every source line only once.
struct TriangleResizer::Axis {
  std::vector<std::uint32_t> first, count;
  std::vector<std::size_t> offset;
  std::vector<float> weights;
  std::vector<std::size_t> use_offset;  // uses of source j: use_offset[j] .. use_offset[j + 1]
  std::vector<std::uint32_t> use_output;
  std::vector<float> use_weight;

  Axis(const std::vector<TriangleTap>& taps, std::uint32_t src) {
    std::vector<std::vector<std::pair<std::uint32_t, float>>> uses(src);
    for (std::uint32_t i = 0; i < taps.size(); ++i) {
      first.push_back(taps[i].first);
      count.push_back(static_cast<std::uint32_t>(taps[i].weights.size()));
      offset.push_back(weights.size());
      for (std::size_t k = 0; k < taps[i].weights.size(); ++k) {
        const auto w = static_cast<float>(taps[i].weights[k]);
        weights.push_back(w);
        uses[taps[i].first + k].emplace_back(i, w);
      }
    }
    for (const auto& list : uses) {
      use_offset.push_back(use_output.size());
      for (auto [output, w] : list) {
        use_output.push_back(output);
        use_weight.push_back(w);
      }
    }
    use_offset.push_back(use_output.size());
  }
  std::size_t size() const { return first.size(); }
};

namespace {

// Output row y is the weighted sum of source rows; `src` holds rows of
// `row_len` floats, `out` gets axis.size() rows.
void vertical_pass(const float* src, std::size_t row_len, const TriangleResizer::Axis& axis,
                   float* out) {
  for (std::size_t y = 0; y < axis.size(); ++y) {
    float* row = out + y * row_len;
    std::fill(row, row + row_len, 0.0f);
    const float* weights = axis.weights.data() + axis.offset[y];
    for (std::uint32_t k = 0; k < axis.count[y]; ++k) {
      add_weighted(src + (axis.first[y] + k) * row_len, row_len, weights[k], row);
    }
  }
}

// Each row of `rows` (row_len floats, `channels` interleaved) becomes
// axis.size() bytes per channel in `out`.
void horizontal_pass(const float* rows, std::size_t row_len, std::uint32_t height,
                     std::uint32_t channels, const TriangleResizer::Axis& axis, std::uint8_t* out) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* src = rows + y * row_len;
    for (std::size_t x = 0; x < axis.size(); ++x) {
      const float* weights = axis.weights.data() + axis.offset[x];
      const float* base = src + std::size_t{axis.first[x]} * channels;
      for (std::uint32_t c = 0; c < channels; ++c) {
        float sum = 0.0f;
        for (std::uint32_t k = 0; k < axis.count[x]; ++k)
          sum += weights[k] * base[k * channels + c];
        *out++ = to_byte(sum);
      }
    }
  }
}

// Rows of a tile lie a sheet row apart, which the processor does not guess;
// the thumbnail asks for the row this many rows ahead while it works.
constexpr std::size_t kPrefetchRows = 4;

inline void prefetch_row(const std::uint8_t* row, std::size_t bytes) {
#if defined(__GNUC__)
  for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(row + b);
#else
  (void)row, (void)bytes;
#endif
}

inline void round_to_bytes(const float* __restrict in, std::size_t count,
                           std::uint8_t* __restrict out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = to_byte(in[i]);
}

// Column c of the rows becomes line c of the columns (lines of `lines` floats).
inline void transpose(const float* __restrict rows, std::size_t height, std::size_t width,
                      std::size_t lines, float* __restrict columns) {
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t r = 0; r < height; ++r) columns[c * lines + r] = rows[r * width + c];
  }
}

struct ThumbnailWork {
  const std::uint8_t* first;  // top-left pixel of the rectangle
  std::size_t stride;         // bytes per image row
  std::uint32_t channels;
  std::uint32_t src_width, src_height, dst_width, dst_height;
  std::size_t lines;  // dst_height padded to a multiple of 8
};

// The grey thumbnail of one rectangle, every step in one function so that
// its loops are built for AVX2 together. Grey source rows are made one at a
// time and added into every output row they feed (each output row receives
// its terms in ascending source order, as in vertical_pass); the result is
// transposed so that the horizontal pass also runs over contiguous lines, all
// output rows at once (each sum again adds the same terms in the same order as
// horizontal_pass); then rounding and the transpose back. So the thumbnail
// equals resize(to_grey(crop(...))) to the bit.
STORYBOARD_PIXEL_LOOP
void grey_thumbnail_kernel(const ThumbnailWork& work, const TriangleResizer::Axis& horizontal,
                           const TriangleResizer::Axis& vertical, float* __restrict grey,
                           float* __restrict rows, float* __restrict columns,
                           float* __restrict sums, std::uint8_t* __restrict bytes,
                           std::uint8_t* __restrict out) {
  const std::size_t width = work.src_width, lines = work.lines;
  const std::size_t dst_width = work.dst_width, dst_height = work.dst_height;
  std::fill(rows, rows + dst_height * width, 0.0f);
  for (std::size_t row = 0; row < work.src_height; ++row) {
    const std::uint8_t* src = work.first + row * work.stride;
    if (row + kPrefetchRows < work.src_height) {
      prefetch_row(src + kPrefetchRows * work.stride, width * work.channels);
    }
    if (work.channels == 4) {
      grey_row_float<4>(src, width, grey);
    } else if (work.channels == 3) {
      grey_row_float<3>(src, width, grey);
    } else {
      bytes_to_float(src, width, grey);
    }
    for (std::size_t u = vertical.use_offset[row]; u < vertical.use_offset[row + 1]; ++u) {
      add_weighted(grey, width, vertical.use_weight[u], rows + vertical.use_output[u] * width);
    }
  }
  transpose(rows, dst_height, width, lines, columns);
  for (std::size_t ox = 0; ox < dst_width; ++ox) {
    float* sum = sums + ox * lines;
    std::fill(sum, sum + lines, 0.0f);
    const float* weights = horizontal.weights.data() + horizontal.offset[ox];
    const std::uint32_t taps = horizontal.count[ox], first = horizontal.first[ox];
    for (std::uint32_t k = 0; k < taps; ++k) {
      add_weighted(columns + (first + k) * lines, lines, weights[k], sum);
    }
  }
  round_to_bytes(sums, dst_width * lines, bytes);
  for (std::size_t r = 0; r < dst_height; ++r) {
    for (std::size_t c = 0; c < dst_width; ++c) out[r * dst_width + c] = bytes[c * lines + r];
  }
}

}  // namespace

Image blank_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  Image image{width, height, channels, {}};
  image.pixels.resize(image.stride() * height);
  return image;
}

Image crop(const Image& image, std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h) {
  const std::uint64_t x0 = std::min<std::uint64_t>(x, image.width);
  const std::uint64_t y0 = std::min<std::uint64_t>(y, image.height);
  const std::uint64_t x1 = x0 + std::min<std::uint64_t>(w, image.width - x0);
  const std::uint64_t y1 = y0 + std::min<std::uint64_t>(h, image.height - y0);
  Image out = blank_image(static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0),
                          image.channels);
  if (out.empty()) return Image{0, 0, image.channels, {}};
  for (std::uint64_t row = 0; row < out.height; ++row) {
    const std::uint8_t* src =
        image.pixels.data() + (y0 + row) * image.stride() + x0 * image.channels;
    std::copy_n(src, out.stride(), out.pixels.data() + row * out.stride());
  }
  return out;
}

Image to_grey(const Image& image) {
  if (image.channels == 1) return image;
  Image out = blank_image(image.width, image.height, 1);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    grey_row(image.pixels.data() + y * image.stride(), image.width, image.channels,
             out.pixels.data() + y * out.stride());
  }
  return out;
}

Image to_rgb(const Image& image) {
  if (image.channels == 3) return image;
  Image out = blank_image(image.width, image.height, 3);
  const std::size_t count = std::size_t{image.width} * image.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* pixel = image.pixels.data() + i * image.channels;
    for (std::size_t c = 0; c < 3; ++c) out.pixels[3 * i + c] = pixel[image.channels == 1 ? 0 : c];
  }
  return out;
}

std::vector<TriangleTap> triangle_taps(std::uint32_t src, std::uint32_t dst) {
  std::vector<TriangleTap> taps;
  if (src == 0 || dst == 0) return taps;
  taps.reserve(dst);
  const double scale = static_cast<double>(src) / dst;
  const double support = std::max(scale, 1.0);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const double lo = std::clamp(std::floor(centre - support), 0.0, static_cast<double>(src - 1));
    const double hi = std::clamp(std::ceil(centre + support), lo + 1, static_cast<double>(src));
    TriangleTap tap{static_cast<std::uint32_t>(lo), {}};
    double sum = 0.0;
    for (auto j = tap.first; j < static_cast<std::uint32_t>(hi); ++j) {
      const double w = std::max(0.0, 1.0 - std::abs(j + 0.5 - centre) / support);
      tap.weights.push_back(w);
      sum += w;
    }
    for (double& w : tap.weights) w = sum > 0.0 ? w / sum : 1.0 / tap.weights.size();
    // Samples of weight 0 add nothing; leaving them out saves the work.
    while (tap.weights.size() > 1 && tap.weights.back() == 0.0) tap.weights.pop_back();
    while (tap.weights.size() > 1 && tap.weights.front() == 0.0) {
      tap.weights.erase(tap.weights.begin());
      ++tap.first;
    }
    taps.push_back(std::move(tap));
  }
  return taps;
}

TriangleResizer::TriangleResizer(std::uint32_t src_width, std::uint32_t src_height,
                                 std::uint32_t dst_width, std::uint32_t dst_height)
    : src_width_(src_width),
      src_height_(src_height),
      dst_width_(dst_width),
      dst_height_(dst_height),
      horizontal_(std::make_unique<Axis>(triangle_taps(src_width, dst_width), src_width)),
      vertical_(std::make_unique<Axis>(triangle_taps(src_height, dst_height), src_height)) {}

TriangleResizer::~TriangleResizer() = default;
TriangleResizer::TriangleResizer(TriangleResizer&&) noexcept = default;
TriangleResizer& TriangleResizer::operator=(TriangleResizer&&) noexcept = default;

Image TriangleResizer::resize(const Image& source) const {
  if (source.empty() || source.width != src_width_ || source.height != src_height_ ||
      horizontal_->size() == 0 || vertical_->size() == 0) {
    return Image{0, 0, source.channels, {}};
  }
  std::vector<float> values(source.pixels.size());
  bytes_to_float(source.pixels.data(), values.size(), values.data());
  std::vector<float> rows(source.stride() * dst_height_);
  vertical_pass(values.data(), source.stride(), *vertical_, rows.data());
  Image out = blank_image(dst_width_, dst_height_, source.channels);
  horizontal_pass(rows.data(), source.stride(), dst_height_, source.channels, *horizontal_,
                  out.pixels.data());
  return out;
}

void TriangleResizer::grey_thumbnail(const Image& image, std::uint64_t x, std::uint64_t y,
                                     Image& out) {
  if (x > image.width || y > image.height || image.width - x < src_width_ ||
      image.height - y < src_height_ || src_width_ == 0 || src_height_ == 0 ||
      horizontal_->size() == 0 || vertical_->size() == 0) {
    out = Image{0, 0, 1, {}};
    return;
  }
  // Lines of the transposed intermediate are padded to whole vectors of 8
  // floats; the padding stays 0.
  const std::size_t lines = (std::size_t{dst_height_} + 7) / 8 * 8;
  grey_.resize(src_width_);
  rows_.resize(std::size_t{src_width_} * dst_height_);
  if (columns_.size() != std::size_t{src_width_} * lines) {
    columns_.assign(std::size_t{src_width_} * lines, 0.0f);  // the padding stays 0
  }
  sums_.resize(std::size_t{dst_width_} * lines);
  bytes_.resize(sums_.size());
  out.width = dst_width_;
  out.height = dst_height_;
  out.channels = 1;
  out.pixels.resize(std::size_t{dst_width_} * dst_height_);
  const std::uint8_t* first = image.pixels.data() + y * image.stride() + x * image.channels;
  grey_thumbnail_kernel(ThumbnailWork{first, image.stride(), image.channels, src_width_,
                                      src_height_, dst_width_, dst_height_, lines},
                        *horizontal_, *vertical_, grey_.data(), rows_.data(), columns_.data(),
                        sums_.data(), bytes_.data(), out.pixels.data());
}

Image resize_triangle(const Image& source, std::uint32_t width, std::uint32_t height) {
  return TriangleResizer(source.width, source.height, width, height).resize(source);
}

}  // namespace lorvane::storyboard
