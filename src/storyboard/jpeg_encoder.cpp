// Baseline JPEG encoding of RGB rectangles through TurboJPEG.
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "storyboard/image.hpp"

namespace lorvane::storyboard {
namespace {

constexpr std::string_view kEmptyImage = "图片是空的";

// TurboJPEG's text for the last failure of the handle.
std::string tj_error(void* handle) { return tjGetErrorStr2(handle); }

}  // namespace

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
