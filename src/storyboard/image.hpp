// In-memory 8-bit images and the few operations keyframe picking needs:
// decoding a sheet by its content (JPEG, PNG, WebP), cropping, grey and RGB
// conversion, the separable triangle resize and baseline JPEG encoding.
//
// The pixel operations are our own small, exact functions, defined to the
// pixel; the codecs are the system's libjpeg-turbo, libpng and libwebp,
// reached only from image.cpp. An Image is a plain value (rows top to bottom,
// channels interleaved, no padding). The free functions are pure and
// thread-safe; the two classes say what they allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lorvane::storyboard {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 1 (grey), 3 (RGB) or 4 (RGBX: RGB and one unused byte, the layout colour
  // JPEGs are decoded to, because whole 32-bit pixels make the grey
  // conversion of a sheet run in vector registers).
  std::uint32_t channels = 0;
  std::vector<std::uint8_t> pixels;

  bool empty() const { return width == 0 || height == 0; }
  std::size_t stride() const { return std::size_t{width} * channels; }
};

// Largest image (width × height) that decode_image accepts. The size is read
// from the file's header and checked before any pixel memory is taken.
inline constexpr std::uint64_t kMaxImagePixels = 64'000'000;

// Decodes a JPEG, PNG or WebP image, told by its first bytes. Grey JPEG and
// PNG images come back with 1 channel, colour JPEGs as RGBX, colour PNG and
// WebP images as RGB (an alpha channel is dropped: the stored colour values
// are kept). The failure text is the reason
// (not a recognised format, a size beyond kMaxImagePixels, the codec's error).
// A JPEG that decodes with only warnings (for example data ending early, whose
// missing part the decoder fills in) is accepted: a damaged sheet still gives
// the tiles it holds rather than no keyframes at all. Progressive JPEGs with
// an unreasonable number of scans are refused.
Result<Image> decode_image(std::string_view bytes);

// An image of that size whose pixels are all 0.
Image blank_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels);

// The rectangle at (x, y) of size w × h, clipped to the image; empty when the
// rectangle lies outside it. Channels are kept.
Image crop(const Image& image, std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h);

// 8-bit grey: each value is the BT.709 luma 0.2126 R + 0.7152 G + 0.0722 B of
// the stored values (no linearisation), rounded to the nearest integer (halves
// up), at most 255, exactly. A grey image is returned unchanged.
Image to_grey(const Image& image);

// 8-bit RGB: grey values repeated in the three channels, the unused byte of
// RGBX dropped; an RGB image is returned unchanged.
Image to_rgb(const Image& image);

// Weights of one axis of the triangle resize, reducing or enlarging `src`
// samples to `dst`. Reducing by a factor s, output sample i is centred at
// (i + 0.5) × s in source coordinates and gives source sample j the weight
// max(0, 1 − |j + 0.5 − centre| / max(s, 1)); the weights of each output
// sample are normalised to sum 1 (samples of weight 0 are left out). Empty
// when either size is 0.
struct TriangleTap {
  std::uint32_t first = 0;      // first source sample
  std::vector<double> weights;  // for samples first, first + 1, ...
};
std::vector<TriangleTap> triangle_taps(std::uint32_t src, std::uint32_t dst);

// Separable triangle (linear) resize between two fixed sizes, with the weights
// of both axes built once (computed in double precision, applied in single
// precision). The vertical pass runs first; its result is kept in floating
// point and only the horizontal pass rounds to the nearest integer (halves up)
// and clamps to 0..255, so no rounding to 8 bits happens between the passes. resize() may be called
// from several threads at once; grey_thumbnail() reuses buffers of the object and may not.
class TriangleResizer {
 public:
  TriangleResizer(std::uint32_t src_width, std::uint32_t src_height, std::uint32_t dst_width,
                  std::uint32_t dst_height);
  ~TriangleResizer();
  TriangleResizer(TriangleResizer&&) noexcept;
  TriangleResizer& operator=(TriangleResizer&&) noexcept;

  std::uint32_t src_width() const { return src_width_; }
  std::uint32_t src_height() const { return src_height_; }

  // The resized image (channels kept). An empty source, or a source whose size
  // differs from the one the resizer was built for, gives an empty image.
  Image resize(const Image& source) const;

  // resize(to_grey(crop(image, x, y, src_width, src_height))) written into
  // `out`, without the intermediate images, to the bit (RGBX images have
  // AVX2 and AVX-512 kernels of their own on x86-64, chosen at run time, with
  // the same operations in the same order). The rectangle must lie inside
  // the image; otherwise `out` becomes empty.
  void grey_thumbnail(const Image& image, std::uint64_t x, std::uint64_t y, Image& out);

  // The thumbnails of `count` rectangles side by side, the first at (x, y),
  // each src_width further right, made in one pass over those rows of the
  // image (the tiles of one row of a sheet). Each is laid out column by
  // column: thumbnail i starts at i × dst_width × thumbnail_lines(), its
  // column c holds the dst_height values from c × thumbnail_lines() on, and
  // the places from dst_height to thumbnail_lines() hold 0. Empty when the
  // rectangles do not all lie inside the image. The bytes are the resizer's
  // own and stay valid until its next call.
  std::span<const std::uint8_t> grey_thumbnail_row(const Image& image, std::uint64_t x,
                                                   std::uint64_t y, std::uint64_t count);
  // dst_height rounded up to a multiple of 8.
  std::size_t thumbnail_lines() const { return (std::size_t{dst_height_} + 7) / 8 * 8; }

  struct Axis;  // the weights of one axis, flattened (defined in image.cpp)

 private:
  std::uint32_t src_width_, src_height_, dst_width_, dst_height_;
  std::unique_ptr<Axis> horizontal_, vertical_;
  // Scratch of grey_thumbnail and grey_thumbnail_row.
  std::vector<float> grey_, rows_, columns_, sums_;
  std::vector<std::uint8_t> bytes_;
  bool rows_clear_ = false;  // rows_ is all 0
};

// One-off triangle resize (builds the weights each call).
Image resize_triangle(const Image& source, std::uint32_t width, std::uint32_t height);

// Baseline JPEG encoding with one TurboJPEG handle kept for many images. Colour
// is encoded with 4:2:0 chroma subsampling. One thread at a time.
class JpegEncoder {
 public:
  // Fails with TurboJPEG's reason when no encoder can be made.
  static Result<JpegEncoder> create();
  ~JpegEncoder();
  JpegEncoder(JpegEncoder&&) noexcept;
  JpegEncoder& operator=(JpegEncoder&&) noexcept;

  // The rectangle (x, y, w × h) of the image, clipped to it, as an RGB JPEG of
  // the given quality (1..100): grey images are encoded as RGB with equal
  // channels. Fails with the encoder's reason, or for an empty rectangle.
  Result<std::string> encode_rgb(const Image& image, std::uint64_t x, std::uint64_t y,
                                 std::uint64_t w, std::uint64_t h, int quality);

 private:
  explicit JpegEncoder(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// The whole image as an RGB JPEG (see JpegEncoder::encode_rgb).
Result<std::string> encode_jpeg(const Image& image, int quality);

}  // namespace lorvane::storyboard
