// Decoding of sheets by their content: JPEG through TurboJPEG, PNG through
// libpng, WebP through libwebp. The pixel budget is checked from the header
// before any pixel memory is allocated.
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

#include "storyboard/image.hpp"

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

// A deleter for the TurboJPEG handle, so it is destroyed on every return path of decode_jpeg,
// early failures included.
struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

// TurboJPEG's text for the last failure of the handle.
std::string tj_error(void* handle) { return tjGetErrorStr2(handle); }

const unsigned char* bytes_of(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The length test runs first, so a short input is rejected rather than compared past its end.
// Checking for WEBP at offset 8 needs at least 12 bytes.
bool starts_with_bytes(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

// All three decoders call this before blank_image allocates. The product is taken in 64 bits:
// 70000 × 70000 is 4.9 × 10⁹, which would wrap in 32 bits but is compared whole here.
Result<void> check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail(std::string(kEmptyImage));
  if (width * height > kMaxImagePixels) {
    return fail(fmt::format(fmt::runtime(kTooLarge), width, height, kMaxImagePixels));
  }
  return {};
}

// ---- JPEG ------------------------------------------------------------------

Result<Image> decode_jpeg(std::string_view bytes) {
  TjHandle handle(tjInitDecompress());
  // With no handle to ask, the error text is requested with a null handle, which gives TurboJPEG's
  // global last error.
  if (!handle) return fail(tj_error(nullptr));
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  // Only the header is parsed here. It gives the size and colour space without allocating pixels,
  // so check_size can refuse an oversized sheet first.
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

  // Grey JPEGs decode to one byte per pixel. Every other colour space becomes four-byte RGBX,
  // whose fourth byte is padding.
  const bool grey = colorspace == TJCS_GRAY;
  Image image = blank_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            grey ? 1 : 4);
  // A pitch of 0 lets TurboJPEG derive the row length from the width and pixel format. A nonzero
  // return whose error code is TJERR_WARNING still returns the decoded image.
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
  // Read state that the read and error callbacks share through libpng's io and error pointers. The
  // check in png_read_memory keeps pos at or below size.
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
  // Filled by png_on_error so decode_png can report the text after the jump. snprintf cuts longer
  // messages to 199 characters.
  char error[200];
};

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  // Written as size − pos so the bound cannot overflow. png_error does not return, so the memcpy
  // runs only when the request fits.
  if (length > input->size - input->pos) png_error(png, "PNG data ends early");
  std::memcpy(out, input->data + input->pos, length);
  input->pos += length;
}

void png_on_error(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  // The message is stored before png_longjmp returns control to the setjmp in png_read_layout or
  // png_read_rows, which then return false.
  std::snprintf(input->error, sizeof input->error, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

class PngReader {
 public:
  // The info struct is created only after the read struct, and the memory reader is installed only
  // when both exist. ok() reports whether both exist.
  explicit PngReader(PngInput* input) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, input, png_on_error, png_on_warning);
    if (png_) info_ = png_create_info_struct(png_);
    if (png_ && info_) png_set_read_fn(png_, input, png_read_memory);
  }
  // When info was never created, a null pointer is passed for it.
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
  // Must follow the transform calls so the channel count and row bytes read below describe the
  // transformed rows. Example: a 100-pixel-wide 16-bit RGBA image reports 3 channels and 300 row
  // bytes.
  png_read_update_info(png, info);
  layout->width = png_get_image_width(png, info);
  layout->height = png_get_image_height(png, info);
  layout->channels = png_get_channels(png, info);
  layout->row_bytes = png_get_rowbytes(png, info);
  return true;
}

// The second setjmp point: png_read_image writes straight through the given row pointers.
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
  // Only 1 or 3 channels are accepted, and anything else is refused before allocation.
  if (layout.channels != 1 && layout.channels != 3) {
    return fail(fmt::format(fmt::runtime(kUnsupportedLayout), layout.channels));
  }
  Image image =
      blank_image(layout.width, layout.height, static_cast<std::uint32_t>(layout.channels));
  // libpng writes whole rows into the image buffer, so its row length must equal the image stride.
  if (layout.row_bytes != image.stride()) {
    return fail(fmt::format(fmt::runtime(kUnsupportedLayout), layout.channels));
  }
  // One pointer per row into the image's own buffer, y × stride bytes from its start, so no
  // intermediate copy is made.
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
  // WebPGetInfo reads only the header, so the size is checked before any pixel memory exists.
  if (!WebPGetInfo(data, bytes.size(), &width, &height) || width <= 0 || height <= 0) {
    return fail(std::string(kWebpInvalid));
  }
  auto size_ok = check_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  if (!size_ok) return fail(size_ok.error());
  Image image =
      blank_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 3);
  // Decodes as three-byte RGB straight into the preallocated buffer, using the image stride as the
  // row length.
  if (!WebPDecodeRGBInto(data, bytes.size(), image.pixels.data(), image.pixels.size(),
                         static_cast<int>(image.stride()))) {
    return fail(std::string(kWebpInvalid));
  }
  return image;
}

}  // namespace

Result<Image> decode_image(std::string_view bytes) {
  // The decoder is chosen only by the leading signature bytes. For WebP, RIFF must be at the start
  // and WEBP at offset 8.
  if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes);
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1A\n")) return decode_png(bytes);
  if (starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes, "WEBP", 8)) {
    return decode_webp(bytes);
  }
  return fail(std::string(kUnknownFormat));
}

}  // namespace lorvane::storyboard
