// libqrencode makes the modules, our own loop paints them, and libpng's
// simplified writer turns the pixels into a PNG file in memory.
#include "login/qr_image.hpp"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/base64.hpp"

namespace lorvane::login {
namespace {

constexpr char kDataUrlPrefix[] = "data:image/png;base64,";
constexpr char kPngFailed[] = "PNG encoding failed: ";

struct QrDeleter {
  void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};
using QrHandle = std::unique_ptr<QRcode, QrDeleter>;

// Releases what libpng's simplified writer holds, whatever happened.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// A text without NUL goes through the mode-choosing encoder (case kept);
// one with NUL can only be encoded as bytes.
QrHandle encode_bytes(std::string_view text) {
  // QRcode_encodeString reads a C string, so it is used only when no NUL would cut the text short.
  // Case sensitivity is set to 1 so letters keep their case.
  if (text.find('\0') == std::string_view::npos) {
    const std::string owned(text);
    return QrHandle(QRcode_encodeString(owned.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  }
  return QrHandle(QRcode_encodeData(static_cast<int>(text.size()),
                                    reinterpret_cast<const unsigned char*>(text.data()), 0,
                                    QR_ECLEVEL_M));
}

}  // namespace

// Worked example: a version 1 code is 21 modules wide, 29 with the quiet zone, so module_pixels =
// (256 + 28) / 29 = 9 and the side is 261. A version 40 code (177 wide, 185 in all) gives 2 and
// 370.
QrImageSize qr_image_size(unsigned modules_per_side) {
  const unsigned modules = modules_per_side + 2 * QR_QUIET_ZONE;
  unsigned module_pixels = (QR_MIN_SIDE_PIXELS + modules - 1) / modules;
  if (module_pixels == 0) module_pixels = 1;
  return {module_pixels, modules * module_pixels};
}

Result<QrMatrix> encode_qr(std::string_view text) {
  // errno is cleared first so a stale value from an earlier call is not reported; EINVAL stands in
  // when the library sets none.
  errno = 0;
  QrHandle code = encode_bytes(text);
  if (!code) {
    return fail(std::string("QR encoding failed: ") + std::strerror(errno != 0 ? errno : EINVAL));
  }
  QrMatrix matrix;
  matrix.version = static_cast<unsigned>(code->version);
  matrix.width = static_cast<unsigned>(code->width);
  matrix.dark.resize(static_cast<std::size_t>(matrix.width) * matrix.width);
  // Bit 0 of each libqrencode module byte is the dark flag; the other bits are ignored.
  for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
  return matrix;
}

GreyImage paint_qr(const QrMatrix& matrix) {
  const QrImageSize size = qr_image_size(matrix.width);
  // The image starts all white (255), which leaves the quiet zone and light modules as they are.
  GreyImage image{size.side_pixels, size.side_pixels,
                  std::vector<std::uint8_t>(std::size_t{size.side_pixels} * size.side_pixels, 255)};
  const unsigned m = size.module_pixels;
  for (unsigned row = 0; row < matrix.width; ++row) {
    for (unsigned column = 0; column < matrix.width; ++column) {
      if (!matrix.dark[std::size_t{row} * matrix.width + column]) continue;
      // Module coordinates are shifted by the quiet zone before scaling, and each dark module is
      // filled as an m × m block, one memset per pixel row.
      const std::size_t top = std::size_t{row + QR_QUIET_ZONE} * m;
      const std::size_t left = std::size_t{column + QR_QUIET_ZONE} * m;
      for (unsigned y = 0; y < m; ++y) {
        std::memset(&image.pixels[(top + y) * image.width + left], 0, m);
      }
    }
  }
  return image;
}

Result<std::string> encode_grey_png(const GreyImage& image) {
  PngImage png;
  png.image.width = image.width;
  png.image.height = image.height;
  png.image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only asks libpng for the size the file needs. A row stride of
  // 0 means rows are exactly width bytes.
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    return fail(kPngFailed + std::string(png.image.message));
  }
  std::string bytes(size, '\0');
  // The second call writes into a buffer of that size, and the resize then keeps only the bytes
  // written.
  if (!png_image_write_to_memory(&png.image, bytes.data(), &size, 0, image.pixels.data(), 0,
                                 nullptr)) {
    return fail(kPngFailed + std::string(png.image.message));
  }
  bytes.resize(size);
  return bytes;
}

// Any failure collapses to "", so callers see an empty image rather than an error.
std::string qr_png_data_url(std::string_view text) {
  auto matrix = encode_qr(text);
  if (!matrix) return {};
  auto png = encode_grey_png(paint_qr(*matrix));
  if (!png) return {};
  return kDataUrlPrefix + base64_encode(*png);
}

}  // namespace lorvane::login
