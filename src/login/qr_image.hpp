// The login QR code as an image: the text encoded as a standard QR code at
// error-correction level M in the smallest version that holds it (segment
// modes chosen for the shortest data, letters kept in their case), painted
// as an 8-bit grey PNG at least 256 pixels wide with a 4-module quiet zone,
// and offered as a data URL. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lorvane::login {

inline constexpr unsigned QR_QUIET_ZONE = 4;
inline constexpr unsigned QR_MIN_SIDE_PIXELS = 256;

// Pixel sizes of a code n modules wide: module size ceil(256 / (n + 8)), at
// least 1, and the square image's side (n + 8) × module size.
struct QrImageSize {
  unsigned module_pixels = 0;
  unsigned side_pixels = 0;
};
QrImageSize qr_image_size(unsigned modules_per_side);

// A QR code's modules, row by row; true is dark.
struct QrMatrix {
  unsigned version = 0;
  unsigned width = 0;  // modules per side, 17 + 4 × version
  std::vector<bool> dark;
};

// Encodes the bytes; fails when they fit no version.
Result<QrMatrix> encode_qr(std::string_view text);

// A grey image, one byte per pixel, row by row.
struct GreyImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> pixels;
};
// Dark modules 0, light modules and the quiet zone 255, scaled as qr_image_size says.
GreyImage paint_qr(const QrMatrix& matrix);
// The bytes of an 8-bit greyscale PNG file of the image.
Result<std::string> encode_grey_png(const GreyImage& image);

// "data:image/png;base64,..." of the text's QR code, or "" when any step fails.
std::string qr_png_data_url(std::string_view text);

}  // namespace lorvane::login
