/*
 * Tests QR rendering. qr_image_size scales a code's module count to pixels, encode_qr picks the
 * smallest version at level M, paint_qr draws the grey image, and qr_png_data_url wraps that image
 * as a base64 PNG data URL. Images are read back with the qr_decoder helpers, so each text must
 * come through encoding, PNG writing and scanning unchanged.
 */
#include "login/qr_image.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "fakes/test_support.hpp"
#include "login/qr_decoder.hpp"

namespace lorvane::login {
namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";

std::string png_of(const std::string& data_url) { return testing::png_of_data_url(data_url); }

struct SizeCase {
  unsigned version;
  unsigned module_pixels;
  unsigned side_pixels;
};

TEST(QrImage, WorkedSizes) {
  // A code has 17 + 4 × version modules, and the side adds a four-module quiet zone at each edge.
  // Version 1: 21 + 8 = 29 modules of 9 pixels makes 261. Version 40: 185 modules of 2 pixels
  // makes 370.
  const SizeCase cases[] = {{1, 9, 261}, {3, 7, 259}, {6, 6, 294}, {10, 4, 260}, {40, 2, 370}};
  for (const SizeCase& c : cases) {
    const QrImageSize size = qr_image_size(17 + 4 * c.version);
    EXPECT_EQ(size.module_pixels, c.module_pixels) << "version " << c.version;
    EXPECT_EQ(size.side_pixels, c.side_pixels) << "version " << c.version;
  }
  // 1000 modules would get under one pixel each, so the module size is floored at 1.
  EXPECT_EQ(qr_image_size(1000).module_pixels, 1u);  // at least one pixel
}

TEST(QrImage, EveryCodeDecodesBackToItsText) {
  const Json sample = Json::parse(fakes::read_test_data("platform/qrcode_generate.json"));
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"sample login URL", sample["data"]["url"].get<std::string>()},
      {"short", "a"},
      {"mixed case kept", "https://Example.COM/Path?Key=AbC"},
      {"digits", "12345678901234567890"},
      {"utf-8", "https://passport.example/登录?名字=洛天依&x=ü"},
      {"longest byte text of version 40", std::string(2331, 'q')},
  };
  for (const auto& c : cases) {
    const std::string url = qr_png_data_url(c.text);
    ASSERT_TRUE(url.starts_with(kPrefix)) << c.name;
    auto png = testing::decode_png(png_of(url));
    ASSERT_TRUE(png) << c.name << ": " << png.error();
    EXPECT_EQ(png->width, png->height) << c.name;
    // QR_MIN_SIDE_PIXELS bounds every image side from below.
    EXPECT_GE(png->width, QR_MIN_SIDE_PIXELS) << c.name;
    auto text = testing::scan_qr(*png);
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_EQ(*text, c.text) << c.name;
  }
}

TEST(QrImage, SmallestVersionAtLevelM) {
  // Level M holds 14 bytes in version 1 and 15 need version 2.
  EXPECT_EQ(encode_qr(std::string(14, 'x'))->version, 1u);
  EXPECT_EQ(encode_qr(std::string(15, 'x'))->version, 2u);
  EXPECT_EQ(encode_qr(std::string(2331, 'q'))->version, 40u);
  // A text needing version 3 gives the worked 259-pixel image.
  auto matrix = encode_qr(std::string(40, 'x'));
  ASSERT_TRUE(matrix);
  ASSERT_EQ(matrix->version, 3u);
  const GreyImage image = paint_qr(*matrix);
  EXPECT_EQ(image.width, 259u);
  // The quiet zone is light, the finder's corner dark.
  EXPECT_EQ(image.pixels[0], 255);
  // Version 3 uses 7-pixel modules, so the four-module quiet zone ends at pixel 28, and (28, 28)
  // is the outer corner of the finder pattern.
  EXPECT_EQ(image.pixels[std::size_t{28} * image.width + 28], 0);
}

TEST(QrImage, PngIsEightBitGrey) {
  const std::string png = png_of(qr_png_data_url("https://example.com/"));
  ASSERT_GT(png.size(), 26u);
  // Byte 0 of the PNG signature is not a letter, so the check starts at byte 1. IHDR's chunk type
  // sits at offset 12, bit depth at 24 and colour type at 25.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 0);  // colour type: greyscale
  const std::string url = qr_png_data_url("https://example.com/");
  // The payload must be standard base64 of the PNG bytes, which is what the test decoder undoes.
  EXPECT_EQ(url.substr(kPrefix.size()), base64_encode(png));
}

TEST(QrImage, TooLongTextGivesTheEmptyImage) {
  // 2332 bytes is one more than version 40 holds at level M, and empty text also gives the empty
  // string.
  EXPECT_EQ(qr_png_data_url(std::string(2332, 'q')), "");
  EXPECT_FALSE(encode_qr(std::string(2332, 'q')));
  EXPECT_EQ(qr_png_data_url(""), "");
}

}  // namespace
}  // namespace lorvane::login
