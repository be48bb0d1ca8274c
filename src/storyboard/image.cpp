#include "storyboard/image.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The thumbnail of an RGBX sheet, the one every colour JPEG gives, has a
// kernel of its own in AVX2 intrinsics on x86-64, chosen at run time.
#if defined(__GNUC__) && defined(__x86_64__)
#define STORYBOARD_RGBX_AVX2 1
#else
#define STORYBOARD_RGBX_AVX2 0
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
// horizontal_pass); then rounding. So the thumbnail equals
// resize(to_grey(crop(...))) to the bit; it is left column by column in
// `bytes` (lines of work.lines, the padding 0).
STORYBOARD_PIXEL_LOOP
void grey_thumbnail_kernel(const ThumbnailWork& work, const TriangleResizer::Axis& horizontal,
                           const TriangleResizer::Axis& vertical, float* __restrict grey,
                           float* __restrict rows, float* __restrict columns,
                           float* __restrict sums, std::uint8_t* __restrict bytes) {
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
}

#if STORYBOARD_RGBX_AVX2

// Grey values of 8 RGBX pixels as floats. The weighted sum is taken in exact
// 32-bit integers: masking a pixel's word with 0x00FF00FF leaves R and B as
// two 16-bit numbers, shifting it by 8 first leaves G and the unused byte,
// and one multiply-add of 16-bit pairs each gives 2126 R + 722 B and
// 7152 G + 0 X. The rounding is luma()'s, in vectors.
__attribute__((target("avx2"), always_inline)) inline __m256 grey8_rgbx(
    const std::uint8_t* pixels) {
  const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i red_blue = _mm256_and_si256(words, low_bytes);
  const __m256i green_x = _mm256_and_si256(_mm256_srli_epi32(words, 8), low_bytes);
  const __m256i sum =
      _mm256_add_epi32(_mm256_madd_epi16(red_blue, _mm256_set1_epi32((722 << 16) | 2126)),
                       _mm256_madd_epi16(green_x, _mm256_set1_epi32(7152)));
  const __m256 scaled = _mm256_mul_ps(
      _mm256_add_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(5000.5f)), _mm256_set1_ps(1e-4f));
  return _mm256_round_ps(scaled, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// Rows r0 .. r0 + 7, columns c0 .. c0 + 7 of `rows` (rows of `width` floats)
// become lines c0 .. c0 + 7, places r0 .. r0 + 7 of `columns`; the block of
// `rows` is left cleared.
__attribute__((target("avx2"), always_inline)) inline void transpose8x8(float* rows,
                                                                        std::size_t width,
                                                                        float* columns,
                                                                        std::size_t lines) {
  __m256 r[8], t[8];
  for (std::size_t i = 0; i < 8; ++i) {
    r[i] = _mm256_loadu_ps(rows + i * width);
    _mm256_storeu_ps(rows + i * width, _mm256_setzero_ps());
  }
  for (std::size_t i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
  }
  for (std::size_t i = 0; i < 8; i += 4) {
    r[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
    r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
    r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
    r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    _mm256_storeu_ps(columns + i * lines, _mm256_permute2f128_ps(r[i], r[i + 4], 0x20));
    _mm256_storeu_ps(columns + (i + 4) * lines, _mm256_permute2f128_ps(r[i], r[i + 4], 0x31));
  }
}

// Adds weight[i] × grey into out[i] for N output rows at once, over the
// first `count` pixels of a row (a multiple of 8), the grey of each 8 pixels
// made once in registers.
template <std::size_t N>
__attribute__((target("avx2"), always_inline)) inline void add_grey_rgbx(
    const std::uint8_t* __restrict src, std::size_t count, float* const* out, const float* weight) {
  __m256 w[N];
  for (std::size_t i = 0; i < N; ++i) w[i] = _mm256_set1_ps(weight[i]);
  for (std::size_t x = 0; x < count; x += 8) {
    const __m256 grey = grey8_rgbx(src + 4 * x);
    for (std::size_t i = 0; i < N; ++i) {
      float* row = out[i] + x;
      _mm256_storeu_ps(row, _mm256_add_ps(_mm256_loadu_ps(row), _mm256_mul_ps(w[i], grey)));
    }
  }
}

// The horizontal half of rgbx_thumbnail_kernel for one rectangle: its
// columns of `rows` (work.lines rows, `stride` floats apart) are transposed
// into lines, and each output column's sums, 8 places at a time, stay in a
// register over all its terms (0 + the first term is the first term, the
// sums being non-negative); then they are rounded as to_byte() does, in
// floats: for v >= 0, v − trunc(v) is exact, so trunc(v) + (v − trunc(v) >=
// 0.5) is the nearest integer with halves up.
__attribute__((target("avx2"))) void rgbx_horizontal(const ThumbnailWork& work,
                                                     float* __restrict rows, std::size_t stride,
                                                     const TriangleResizer::Axis& horizontal,
                                                     float* __restrict columns,
                                                     std::uint8_t* __restrict bytes) {
  const std::size_t width = work.src_width, lines = work.lines;
  const std::size_t vector_end = width / 8 * 8;
  for (std::size_t r = 0; r < lines; r += 8) {
    for (std::size_t c = 0; c < vector_end; c += 8) {
      transpose8x8(rows + r * stride + c, stride, columns + c * lines + r, lines);
    }
    for (std::size_t c = vector_end; c < width; ++c) {
      for (std::size_t i = r; i < r + 8; ++i) {
        columns[c * lines + i] = std::exchange(rows[i * stride + c], 0.0f);
      }
    }
  }
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  for (std::size_t ox = 0; ox < work.dst_width; ++ox) {
    const float* weights = horizontal.weights.data() + horizontal.offset[ox];
    const float* column = columns + std::size_t{horizontal.first[ox]} * lines;
    const std::uint32_t taps = horizontal.count[ox];
    // Four vectors of 8 places at a time (the 32 lines of a 27-row
    // thumbnail), so that each weight is loaded once for all of them.
    for (std::size_t r0 = 0; r0 < lines; r0 += 32) {
      const std::size_t blocks = std::min<std::size_t>(4, (lines - r0) / 8);
      __m256 sum[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                       _mm256_setzero_ps()};
      for (std::uint32_t k = 0; k < taps; ++k) {
        const __m256 weight = _mm256_set1_ps(weights[k]);
        const float* line = column + k * lines + r0;
        for (std::size_t b = 0; b < blocks; ++b) {
          sum[b] = _mm256_add_ps(sum[b], _mm256_mul_ps(weight, _mm256_loadu_ps(line + 8 * b)));
        }
      }
      for (std::size_t b = 0; b < blocks; ++b) {
        const __m256 whole = _mm256_round_ps(sum[b], _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 up =
            _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(sum[b], whole), half, _CMP_GE_OQ), one);
        const __m256 rounded = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(whole, up), zero), top);
        const __m256i values = _mm256_cvttps_epi32(rounded);  // 0 .. 255
        const __m128i words =
            _mm_packus_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + ox * lines + r0 + 8 * b),
                         _mm_packus_epi16(words, words));
      }
    }
  }
}

// The AVX-512 copy of add_grey_rgbx: 16 pixels at a time, the same
// integer sums and the same float operations.
template <std::size_t N>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void add_grey_rgbx16(
    const std::uint8_t* __restrict src, std::size_t count, float* const* out, const float* weight) {
  __m512 w[N];
  for (std::size_t i = 0; i < N; ++i) w[i] = _mm512_set1_ps(weight[i]);
  const __m512i low_bytes = _mm512_set1_epi32(0x00FF00FF);
  const __m512i red_blue_weights = _mm512_set1_epi32((722 << 16) | 2126);
  const __m512i green_weights = _mm512_set1_epi32(7152);
  const __m512 offset = _mm512_set1_ps(5000.5f), scale = _mm512_set1_ps(1e-4f);
  // Every lane; the masked forms of three instructions are used because their
  // plain forms' headers trip the compiler's uninitialised-value warning.
  constexpr __mmask16 kAll16 = 0xFFFF;
  for (std::size_t x = 0; x < count; x += 16) {
    const __m512i words = _mm512_loadu_si512(src + 4 * x);
    const __m512i sum = _mm512_add_epi32(
        _mm512_madd_epi16(_mm512_and_si512(words, low_bytes), red_blue_weights),
        _mm512_madd_epi16(_mm512_and_si512(_mm512_maskz_srli_epi32(kAll16, words, 8), low_bytes),
                          green_weights));
    const __m512 grey = _mm512_maskz_roundscale_ps(
        kAll16, _mm512_mul_ps(_mm512_add_ps(_mm512_maskz_cvtepi32_ps(kAll16, sum), offset), scale),
        _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    for (std::size_t i = 0; i < N; ++i) {
      float* row = out[i] + x;
      __m512 term = _mm512_mul_ps(w[i], grey);
      // AVX-512 has fused multiply-adds, and the compiler may fuse a product
      // and a sum it can see; the product must be rounded on its own to give
      // the same sums, so it is hidden from the compiler here.
      asm("" : "+v"(term));
      _mm512_storeu_ps(row, _mm512_add_ps(_mm512_loadu_ps(row), term));
    }
  }
}

// The vertical half of rgbx_thumbnail_kernel over the first multiple of 16
// pixels of the band, with AVX-512; returns that count.
__attribute__((target("avx512f,avx512bw"))) std::size_t rgbx_vertical_avx512(
    const ThumbnailWork& work, std::size_t band, const TriangleResizer::Axis& vertical,
    float* __restrict rows) {
  const std::size_t end = band / 16 * 16;
  const std::size_t* use_offset = vertical.use_offset.data();
  const std::uint32_t* use_output = vertical.use_output.data();
  const float* use_weight = vertical.use_weight.data();
  for (std::size_t row = 0; row < work.src_height; ++row) {
    const std::uint8_t* src = work.first + row * work.stride;
    for (std::size_t u = use_offset[row]; u < use_offset[row + 1];) {
      const std::size_t group = std::min<std::size_t>(3, use_offset[row + 1] - u);
      float* out[3];
      for (std::size_t i = 0; i < group; ++i) out[i] = rows + use_output[u + i] * band;
      if (group == 3) {
        add_grey_rgbx16<3>(src, end, out, use_weight + u);
      } else if (group == 2) {
        add_grey_rgbx16<2>(src, end, out, use_weight + u);
      } else {
        add_grey_rgbx16<1>(src, end, out, use_weight + u);
      }
      u += group;
    }
  }
  return end;
}

bool avx512_available() {
  static const bool available =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return available;
}

// grey_thumbnail_kernel for RGBX sources in AVX2, for `count` rectangles
// side by side at once, with the same float operations in the same order, so
// the same bytes. The sheet is read once, row after row over the width of all
// the rectangles; the grey of 8 pixels is made in registers and added at once
// into up to three output rows it feeds (the usual count when reducing).
// `rows` holds work.lines rows of count × src_width floats and must come
// all 0; the horizontal half leaves it so again (so no separate clearing
// pass over it is needed), and the rows from dst_height on are never
// written, as the padding of the transposed lines must stay 0.
// Thumbnail i is left in bytes from i × dst_width × lines on.
__attribute__((target("avx2"))) void rgbx_thumbnail_kernel(
    const ThumbnailWork& work, std::size_t count, const TriangleResizer::Axis& horizontal,
    const TriangleResizer::Axis& vertical, float* __restrict rows, float* __restrict columns,
    std::uint8_t* __restrict bytes) {
  const std::size_t width = work.src_width, lines = work.lines, band = count * width;
  const std::size_t band_vector_end = band / 8 * 8;
  const std::size_t* use_offset = vertical.use_offset.data();
  const std::uint32_t* use_output = vertical.use_output.data();
  const float* use_weight = vertical.use_weight.data();
  // With AVX-512 the first pixels, 16 at a time, go through the wider copy
  // of this loop; each sum still receives its terms in the same order.
  const std::size_t done =
      avx512_available() ? rgbx_vertical_avx512(work, band, vertical, rows) : 0;
  for (std::size_t row = 0; row < work.src_height; ++row) {
    const std::uint8_t* src = work.first + row * work.stride;
    for (std::size_t u = use_offset[row]; u < use_offset[row + 1];) {
      const std::size_t group = std::min<std::size_t>(3, use_offset[row + 1] - u);
      float* out[3];
      float* rest[3];
      for (std::size_t i = 0; i < group; ++i) {
        out[i] = rows + use_output[u + i] * band;
        rest[i] = out[i] + done;
      }
      const std::uint8_t* from = src + 4 * done;
      const std::size_t count8 = band_vector_end - done;
      if (group == 3) {
        add_grey_rgbx<3>(from, count8, rest, use_weight + u);
      } else if (group == 2) {
        add_grey_rgbx<2>(from, count8, rest, use_weight + u);
      } else {
        add_grey_rgbx<1>(from, count8, rest, use_weight + u);
      }
      for (std::size_t x = band_vector_end; x < band; ++x) {
        const float grey = pixel_luma<4>(src + 4 * x);
        for (std::size_t i = 0; i < group; ++i) out[i][x] += use_weight[u + i] * grey;
      }
      u += group;
    }
  }
  for (std::size_t t = 0; t < count; ++t) {
    rgbx_horizontal(work, rows + t * width, band, horizontal, columns,
                    bytes + t * work.dst_width * lines);
  }
}

bool rgbx_kernel_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

#else

bool rgbx_kernel_available() { return false; }

#endif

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

std::span<const std::uint8_t> TriangleResizer::grey_thumbnail_row(const Image& image,
                                                                  std::uint64_t x, std::uint64_t y,
                                                                  std::uint64_t count) {
  if (count == 0 || x > image.width || y > image.height ||
      (image.width - x) / std::max<std::uint32_t>(src_width_, 1) < count ||
      image.height - y < src_height_ || src_width_ == 0 || src_height_ == 0 ||
      horizontal_->size() == 0 || vertical_->size() == 0) {
    return {};
  }
  // Lines of the transposed intermediate are padded to whole vectors of 8
  // floats; the padding of columns_ stays 0.
  const std::size_t lines = thumbnail_lines(), size = std::size_t{dst_width_} * lines;
  const bool rgbx = image.channels == 4 && rgbx_kernel_available();
  const std::size_t band = rgbx ? count * src_width_ : src_width_;
  grey_.resize(src_width_);
  if (rows_.size() < band * lines || (rgbx && !rows_clear_)) rows_.assign(band * lines, 0.0f);
  rows_clear_ = rgbx;  // the other kernel leaves its sums in rows_
  if (columns_.size() != std::size_t{src_width_} * lines) {
    columns_.assign(std::size_t{src_width_} * lines, 0.0f);
  }
  sums_.resize(size);
  bytes_.resize(count * size);
  const std::uint8_t* first = image.pixels.data() + y * image.stride() + x * image.channels;
  const ThumbnailWork work{first,       image.stride(), image.channels, src_width_,
                           src_height_, dst_width_,     dst_height_,    lines};
  if (rgbx) {
#if STORYBOARD_RGBX_AVX2
    rgbx_thumbnail_kernel(work, count, *horizontal_, *vertical_, rows_.data(), columns_.data(),
                          bytes_.data());
#endif
    return bytes_;
  }
  for (std::size_t i = 0; i < count; ++i) {
    ThumbnailWork one = work;
    one.first += i * src_width_ * image.channels;
    grey_thumbnail_kernel(one, *horizontal_, *vertical_, grey_.data(), rows_.data(),
                          columns_.data(), sums_.data(), bytes_.data() + i * size);
  }
  return bytes_;
}

void TriangleResizer::grey_thumbnail(const Image& image, std::uint64_t x, std::uint64_t y,
                                     Image& out) {
  const std::span<const std::uint8_t> columns = grey_thumbnail_row(image, x, y, 1);
  if (columns.empty()) {
    out = Image{0, 0, 1, {}};
    return;
  }
  out.width = dst_width_;
  out.height = dst_height_;
  out.channels = 1;
  out.pixels.resize(std::size_t{dst_width_} * dst_height_);
  const std::size_t lines = thumbnail_lines();
  for (std::size_t r = 0; r < dst_height_; ++r) {
    for (std::size_t c = 0; c < dst_width_; ++c) {
      out.pixels[r * dst_width_ + c] = columns[c * lines + r];
    }
  }
}

Image resize_triangle(const Image& source, std::uint32_t width, std::uint32_t height) {
  return TriangleResizer(source.width, source.height, width, height).resize(source);
}

}  // namespace lorvane::storyboard
