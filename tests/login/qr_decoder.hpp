// Reads a login QR image back for the tests: the PNG data URL decoded with
// libpng into grey pixels and scanned with zbar, which hands back the
// encoded bytes untouched.
#pragma once

#include <png.h>
#include <zbar.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lorvane::login::testing {

// The PNG bytes inside a "data:image/png;base64," URL (the prefix is assumed).
inline std::string png_of_data_url(std::string_view data_url) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : data_url.substr(data_url.find(',') + 1)) {
    if (c == '=') break;
    buffer = (buffer << 6) | static_cast<unsigned>(kAlphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

struct DecodedPng {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> grey;
};

inline Result<DecodedPng> decode_png(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return fail(image.message);
  }
  image.format = PNG_FORMAT_GRAY;
  DecodedPng out{image.width, image.height, std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.grey.data(), 0, nullptr)) {
    png_image_free(&image);
    return fail(image.message);
  }
  return out;
}

// The bytes of the one QR code in the image, or why none was found.
inline Result<std::string> scan_qr(const DecodedPng& png) {
  using namespace zbar;  // zbar.h declares its C interface there for C++
  std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(
      zbar_image_scanner_create(), &zbar_image_scanner_destroy);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> image(zbar_image_create(),
                                                                     &zbar_image_destroy);
  zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image.get(), png.width, png.height);
  zbar_image_set_data(image.get(), png.grey.data(), png.grey.size(), nullptr);
  if (zbar_scan_image(scanner.get(), image.get()) <= 0) return fail("no QR code found");
  const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get());
  return std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
}

}  // namespace lorvane::login::testing
