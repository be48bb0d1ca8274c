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

constexpr std::string_view kUnknownFormat = "无法识别的图片格式（只支持 JPEG、PNG、WebP）";
constexpr std::string_view kTooLarge = "图片尺寸 {}×{} 超过上限 {} 像素";
constexpr std::string_view kBadHeader = "图片头部无效：{}";
constexpr std::string_view kUnsupportedLayout = "不支持的图片通道数：{}";
constexpr std::string_view kWebpInvalid = "WebP 数据无效";
constexpr std::string_view kEmptyImage = "图片是空的";
constexpr std::string_view kNoJpegFrame = "JPEG 数据里没有图像帧";

// Progressive JPEGs with more scans than this are refused by the decoder, so
// that a hostile sheet cannot keep it busy for minutes.
constexpr int kJpegDecodeFlags = TJFLAG_LIMITSCANS;

struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

// TurboJPEG's text for the last failure of the handle.
std::string tj_error(void* handle) { return tjGetErrorStr2(handle); }

const unsigned char* bytes_of(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

bool starts_with_bytes(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

Result<void> check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail(std::string(kEmptyImage));
  if (width * height > kMaxImagePixels) {
    return fail(fmt::format(fmt::runtime(kTooLarge), width, height, kMaxImagePixels));
  }
  return {};
}

Image blank_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  Image image{width, height, channels, {}};
  image.pixels.resize(image.stride() * height);
  return image;
}

// ---- JPEG ------------------------------------------------------------------

Result<Image> decode_jpeg(std::string_view bytes) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return fail(tj_error(nullptr));
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes_of(bytes), bytes.size(), &width, &height, &subsamp,
                          &colorspace) != 0) {
    return fail(fmt::format(fmt::runtime(kBadHeader), tj_error(handle.get())));
  }
  // Data that ends before the frame header reads as tables only, with no size.
  if (width <= 0 || height <= 0) {
    return fail(fmt::format(fmt::runtime(kBadHeader), kNoJpegFrame));
  }
  auto size_ok = check_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  if (!size_ok) return fail(size_ok.error());

  const bool grey = colorspace == TJCS_GRAY;
  Image image = blank_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            grey ? 1 : 4);
  if (tjDecompress2(handle.get(), bytes_of(bytes), bytes.size(), image.pixels.data(), width, 0,
                    height, grey ? TJPF_GRAY : TJPF_RGBX, kJpegDecodeFlags) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return fail(tj_error(handle.get()));
  }
  return image;
}

// ---- PNG -------------------------------------------------------------------
// libpng reports errors by longjmp. The functions that call setjmp hold no
// objects with destructors, and the callbacks below hold none either, so the
// jump skips nothing that needs cleaning; the RAII owner lives further up.

struct PngInput {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
  char error[200];
};

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > input->size - input->pos) png_error(png, "PNG data ends early");
  std::memcpy(out, input->data + input->pos, length);
  input->pos += length;
}

void png_on_error(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->error, sizeof input->error, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

class PngReader {
 public:
  explicit PngReader(PngInput* input) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, input, png_on_error, png_on_warning);
    if (png_) info_ = png_create_info_struct(png_);
    if (png_ && info_) png_set_read_fn(png_, input, png_read_memory);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct PngLayout {
  png_uint_32 width, height;
  int channels;
  png_size_t row_bytes;
};

// Reads the header and sets the transforms to 8-bit grey or RGB without alpha.
bool png_read_layout(png_structp png, png_infop info, PngLayout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_scale_16(png);
  png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  layout->width = png_get_image_width(png, info);
  layout->height = png_get_image_height(png, info);
  layout->channels = png_get_channels(png, info);
  layout->row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool png_read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

Result<Image> decode_png(std::string_view bytes) {
  PngInput input{bytes_of(bytes), bytes.size(), 0, {}};
  PngReader reader(&input);
  if (!reader.ok()) return fail("libpng 初始化失败");
  PngLayout layout{};
  if (!png_read_layout(reader.png(), reader.info(), &layout)) return fail(input.error);
  auto size_ok = check_size(layout.width, layout.height);
  if (!size_ok) return fail(size_ok.error());
  if (layout.channels != 1 && layout.channels != 3) {
    return fail(fmt::format(fmt::runtime(kUnsupportedLayout), layout.channels));
  }
  Image image =
      blank_image(layout.width, layout.height, static_cast<std::uint32_t>(layout.channels));
  if (layout.row_bytes != image.stride()) {
    return fail(fmt::format(fmt::runtime(kUnsupportedLayout), layout.channels));
  }
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows[y] = image.pixels.data() + y * image.stride();
  if (!png_read_rows(reader.png(), rows.data())) return fail(input.error);
  return image;
}

// ---- WebP ------------------------------------------------------------------

Result<Image> decode_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int width = 0, height = 0;
  if (!WebPGetInfo(data, bytes.size(), &width, &height) || width <= 0 || height <= 0) {
    return fail(std::string(kWebpInvalid));
  }
  auto size_ok = check_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  if (!size_ok) return fail(size_ok.error());
  Image image =
      blank_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 3);
  if (!WebPDecodeRGBInto(data, bytes.size(), image.pixels.data(), image.pixels.size(),
                         static_cast<int>(image.stride()))) {
    return fail(std::string(kWebpInvalid));
  }
  return image;
}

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

Result<Image> decode_image(std::string_view bytes) {
  if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes);
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1A\n")) return decode_png(bytes);
  if (starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes, "WEBP", 8)) {
    return decode_webp(bytes);
  }
  return fail(std::string(kUnknownFormat));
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

Result<JpegEncoder> JpegEncoder::create() {
  void* handle = tjInitCompress();
  if (!handle) return fail(tj_error(nullptr));
  return JpegEncoder(handle);
}

JpegEncoder::~JpegEncoder() {
  if (handle_) tjDestroy(handle_);
}

JpegEncoder::JpegEncoder(JpegEncoder&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

JpegEncoder& JpegEncoder::operator=(JpegEncoder&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

Result<std::string> JpegEncoder::encode_rgb(const Image& image, std::uint64_t x, std::uint64_t y,
                                            std::uint64_t w, std::uint64_t h, int quality) {
  if (image.channels != 3 && image.channels != 4) {
    if (image.channels != 1) return fail(std::string(kEmptyImage));
    const Image rgb = to_rgb(crop(image, x, y, w, h));
    return encode_rgb(rgb, 0, 0, rgb.width, rgb.height, quality);
  }
  // Clipped to the image, then encoded in place: rows of the rectangle are
  // read straight from the image with its row length as the pitch.
  x = std::min<std::uint64_t>(x, image.width);
  y = std::min<std::uint64_t>(y, image.height);
  w = std::min<std::uint64_t>(w, image.width - x);
  h = std::min<std::uint64_t>(h, image.height - y);
  if (w == 0 || h == 0) return fail(std::string(kEmptyImage));
  const int width = static_cast<int>(w), height = static_cast<int>(h);
  unsigned long size = tjBufSize(width, height, TJSAMP_420);
  // The encoder writes the buffer; it need not be cleared first.
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
  unsigned char* out = buffer.get();
  const std::uint8_t* start = image.pixels.data() + y * image.stride() + x * image.channels;
  const int format = image.channels == 4 ? TJPF_RGBX : TJPF_RGB;
  if (tjCompress2(handle_, start, width, static_cast<int>(image.stride()), height, format, &out,
                  &size, TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0) {
    return fail(tj_error(handle_));
  }
  return std::string(reinterpret_cast<const char*>(out), size);
}

Result<std::string> encode_jpeg(const Image& image, int quality) {
  auto encoder = JpegEncoder::create();
  if (!encoder) return fail(encoder.error());
  return encoder->encode_rgb(image, 0, 0, image.width, image.height, quality);
}

}  // namespace lorvane::storyboard
