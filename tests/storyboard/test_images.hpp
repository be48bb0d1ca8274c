// Images for the storyboard tests, made in memory: pixel patterns, a plain
// PNG writer (stored deflate blocks, so no compression library is needed), a
// one-colour lossless WebP written bit by bit, and JPEG encoding and decoding
// through TurboJPEG as an independent check of the module's own codec code.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storyboard/image.hpp"

namespace lorvane::storyboard::testing {

using PixelFn = std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, std::uint32_t c)>;

inline Image make_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                        const PixelFn& pixel) {
  Image image{width, height, channels, {}};
  image.pixels.reserve(std::size_t{width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < channels; ++c) image.pixels.push_back(pixel(x, y, c));
  return image;
}

inline Image grey_image(std::uint32_t width, std::uint32_t height,
                        std::vector<std::uint8_t> values) {
  return Image{width, height, 1, std::move(values)};
}

namespace detail {

inline void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

inline std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out.append(body);
  put_be32(out, crc32(body));
}

}  // namespace detail

// A PNG of declared size width × height (8-bit grey or RGB), with the given
// pixel bytes (may be fewer than the size needs, to make a short file).
inline std::string encode_png_raw(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                  const std::vector<std::uint8_t>& pixels) {
  std::string out = "\x89PNG\r\n\x1A\n";
  std::string ihdr;
  detail::put_be32(ihdr, width);
  detail::put_be32(ihdr, height);
  ihdr += std::string{'\x08', static_cast<char>(channels == 3 ? 2 : 0), '\0', '\0', '\0'};
  detail::put_chunk(out, "IHDR", ihdr);

  std::string raw;  // each row starts with filter type 0
  const std::size_t row = std::size_t{width} * channels;
  for (std::size_t start = 0; start < pixels.size(); start += row) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(pixels.data()) + start,
               std::min(row, pixels.size() - start));
  }
  std::string zlib = "\x78\x01";
  std::size_t pos = 0;
  do {
    const std::size_t len = std::min<std::size_t>(65535, raw.size() - pos);
    const bool last = pos + len == raw.size();
    zlib.push_back(last ? '\x01' : '\x00');
    zlib.push_back(static_cast<char>(len & 0xFF));
    zlib.push_back(static_cast<char>(len >> 8));
    zlib.push_back(static_cast<char>(~len & 0xFF));
    zlib.push_back(static_cast<char>((~len >> 8) & 0xFF));
    zlib.append(raw, pos, len);
    pos += len;
  } while (pos < raw.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  detail::put_be32(zlib, (b << 16) | a);
  detail::put_chunk(out, "IDAT", zlib);
  detail::put_chunk(out, "IEND", "");
  return out;
}

inline std::string encode_png(const Image& image) {
  return encode_png_raw(image.width, image.height, image.channels, image.pixels);
}

// A lossless WebP of one colour: every prefix code has a single symbol, so
// the pixels themselves take no bits.
inline std::string encode_uniform_webp(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                       std::uint8_t g, std::uint8_t b) {
  std::vector<int> bits;
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bits.push_back((v >> i) & 1);
  };
  put(0x2F, 8);
  put(width - 1, 14);
  put(height - 1, 14);
  put(0, 1);  // no alpha
  put(0, 3);  // version 0
  put(0, 1);  // no transform
  put(0, 1);  // no colour cache
  put(0, 1);  // no meta prefix codes
  for (std::uint32_t symbol : {std::uint32_t{g}, std::uint32_t{r}, std::uint32_t{b}, 255u}) {
    put(1, 1), put(0, 1), put(1, 1), put(symbol, 8);  // simple code, one 8-bit symbol
  }
  put(1, 1), put(0, 1), put(0, 1), put(0, 1);  // distance code: the single symbol 0
  while (bits.size() % 8) bits.push_back(0);
  std::string data;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    int byte = 0;
    for (int j = 0; j < 8; ++j) byte |= bits[i + j] << j;
    data.push_back(static_cast<char>(byte));
  }
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string chunk = "VP8L" + le32(static_cast<std::uint32_t>(data.size())) + data;
  if (data.size() % 2) chunk.push_back('\0');
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunk.size())) + "WEBP" + chunk;
}

struct TjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// JPEG of an RGB or grey image through TurboJPEG (4:4:4 for colour).
inline std::string encode_test_jpeg(const Image& image, int quality = 95) {
  std::unique_ptr<void, TjFree> handle(tjInitCompress());
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool grey = image.channels == 1;
  if (tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width), 0,
                  static_cast<int>(image.height), grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_444, quality, 0) != 0) {
    throw std::runtime_error(tjGetErrorStr2(handle.get()));
  }
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return bytes;
}

// Decodes a JPEG file's bytes completely with TurboJPEG; throws when it is not
// a JPEG that decodes without error.
inline Image decode_test_jpeg(const std::string& bytes) {
  std::unique_ptr<void, TjFree> handle(tjInitDecompress());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, bytes.size(), &width, &height, &subsamp,
                          &colorspace) != 0) {
    throw std::runtime_error(tjGetErrorStr2(handle.get()));
  }
  Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 3, {}};
  image.pixels.resize(image.stride() * image.height);
  if (tjDecompress2(handle.get(), data, bytes.size(), image.pixels.data(), width, 0, height,
                    TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
    throw std::runtime_error(tjGetErrorStr2(handle.get()));
  }
  return image;
}

}  // namespace lorvane::storyboard::testing
