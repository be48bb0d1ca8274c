/*
 * Checks the storyboard image helpers: grey and RGB conversion, cropping, the triangle-filter
 * resizer and its grey thumbnails, decoding by content, and JPEG encoding. Inputs are built with
 * make_image, with_x and the test encoders. Results are compared with values worked out by hand,
 * with an exact integer luma formula, or with a slower chain of the same steps. That chain is
 * resize of to_grey of crop, set against the resizer's fused grey_thumbnail and
 * grey_thumbnail_row. A TriangleResizer is built for one source size and one target size, and is
 * reused across calls with its buffers.
 */
#include "storyboard/image.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "fakes/test_support.hpp"
#include "test_images.hpp"

namespace lorvane::storyboard {
namespace {

using testing::decode_test_jpeg;
using testing::encode_png;
using testing::encode_png_raw;
using testing::encode_test_jpeg;
using testing::encode_uniform_webp;
using testing::grey_image;
using testing::make_image;

// The largest 64-bit value, used to show that crop clamps offsets and sizes whose sum would
// overflow.
constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

// Each channel value is (7x + 13y + 50c) mod 256. At pixel (1, 2) that gives 7 + 26 = 33 for
// channel 0, 83 for channel 1 and 133 for channel 2, the values the crop test expects.
Image gradient_rgb(std::uint32_t w, std::uint32_t h) {
  return make_image(w, h, 3, [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return static_cast<std::uint8_t>((x * 7 + y * 13 + c * 50) % 256);
  });
}

// Pure red gives 0.2126 × 255 = 54.2, which becomes 54. For (0, 14, 76), 7152·14 + 722·76 = 100128
// + 54872 = 155000, which is 15.5 exactly, so it goes to 16.
TEST(Grey, Bt709OnStoredValuesRoundedExactly) {
  struct Case {
    std::uint8_t r, g, b, grey;
  };
  const Case cases[] = {
      {0, 0, 0, 0},    {255, 255, 255, 255}, {255, 0, 0, 54}, {0, 255, 0, 182},
      {0, 0, 255, 18}, {10, 20, 30, 19},     {0, 14, 76, 16},  // exactly 15.5: halves go up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.r} << "," << int{c.g} << "," << int{c.b});
    const Image grey = to_grey(Image{1, 1, 3, {c.r, c.g, c.b}});
    ASSERT_EQ(grey.channels, 1u);
    EXPECT_EQ(int{grey.pixels.at(0)}, int{c.grey});
  }
  // A one-channel image passes through with its values unchanged.
  const Image already = grey_image(2, 1, {7, 250});
  EXPECT_EQ(to_grey(already).pixels, already.pixels);
}

// The RGBX layout of an RGB image (the fourth byte unused).
Image with_x(const Image& rgb) {
  // Appends four bytes for every three source bytes, so the source must hold a whole number of RGB
  // pixels.
  Image out{rgb.width, rgb.height, 4, {}};
  for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) {
    out.pixels.insert(out.pixels.end(),
                      {rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2], 0xFF});
  }
  return out;
}

TEST(Grey, EveryColourMatchesTheIntegerFormula) {
  // All 2^24 colours, as RGB and as RGBX, against the luma computed in exact
  // integers: floor((2126 R + 7152 G + 722 B + 5000) / 10000).
  Image rgb{65536, 1, 3, std::vector<std::uint8_t>(65536 * 3)};
  // The RGBX buffer starts filled with 0xFF, so every fourth byte is set. Only the first three
  // bytes of each pixel are rewritten below.
  Image rgbx{65536, 1, 4, std::vector<std::uint8_t>(65536 * 4, 0xFF)};
  std::vector<std::uint8_t> expected(65536);
  // One red value per pass: the 65536 pixels cover every green-blue pair, with green in the high
  // byte of gb and blue in the low byte. Both layouts are compared before red moves on, 256 passes
  // in all.
  for (std::uint32_t r = 0; r < 256; ++r) {
    for (std::uint32_t gb = 0; gb < 65536; ++gb) {
      const std::uint8_t channels[3] = {static_cast<std::uint8_t>(r),
                                        static_cast<std::uint8_t>(gb >> 8),
                                        static_cast<std::uint8_t>(gb & 0xFF)};
      std::copy_n(channels, 3, rgb.pixels.data() + 3 * gb);
      std::copy_n(channels, 3, rgbx.pixels.data() + 4 * gb);
      // Adding 5000 before the integer division rounds halves up, as in the 15.5 case of the first
      // grey test.
      expected[gb] = static_cast<std::uint8_t>(
          (2126 * r + 7152 * (gb >> 8) + 722 * (gb & 0xFF) + 5000) / 10000);
    }
    ASSERT_EQ(to_grey(rgb).pixels, expected) << "red " << r << ", RGB";
    ASSERT_EQ(to_grey(rgbx).pixels, expected) << "red " << r << ", RGBX";
  }
}

// Grey is repeated across three channels, and RGBX loses its fourth byte.
TEST(Rgb, RepeatsGreyDropsTheUnusedByteAndKeepsColour) {
  EXPECT_EQ(to_rgb(grey_image(2, 1, {7, 250})).pixels,
            (std::vector<std::uint8_t>{7, 7, 7, 250, 250, 250}));
  const Image colour = gradient_rgb(3, 2);
  EXPECT_EQ(to_rgb(colour).pixels, colour.pixels);
  EXPECT_EQ(to_rgb(with_x(colour)).pixels, colour.pixels);
}

TEST(Crop, ClipsToTheImage) {
  std::vector<std::uint8_t> values(12);
  for (std::uint8_t i = 0; i < 12; ++i) values[i] = i;
  const Image image = grey_image(4, 3, values);  // rows 0..3, 4..7, 8..11
  struct Case {
    std::string name;
    std::uint64_t x, y, w, h;
    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;
  };
  // "past the corner" asks for 5 × 5 at (3, 2) of a 4 × 3 image, so only column 3 of row 2
  // remains, value 11. A start at or beyond the width yields a 0 × 0 image with no pixels.
  const std::vector<Case> cases = {
      {"inside", 1, 1, 2, 2, 2, 2, {5, 6, 9, 10}},
      {"past the corner", 3, 2, 5, 5, 1, 1, {11}},
      {"whole, huge size", 0, 0, kHuge, kHuge, 4, 3, values},
      {"right of the image", 4, 0, 1, 1, 0, 0, {}},
      {"far outside", kHuge, kHuge, 3, 3, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = crop(image, c.x, c.y, c.w, c.h);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.pixels, c.pixels);
  }
  const Image colour = crop(gradient_rgb(4, 4), 1, 2, 1, 1);
  // Cropping keeps the channel count of its source.
  EXPECT_EQ(colour.channels, 3u);
  EXPECT_EQ(colour.pixels, (std::vector<std::uint8_t>{33, 83, 133}));  // x 1, y 2
}

TEST(Resize, TriangleWeightsWidenWithTheReduction) {
  // Halving: centres 1 and 3, support 2; j + 0.5 at distances 0.5 and 1.5.
  const auto half = triangle_taps(4, 2);
  // Each tap holds the first source sample it reads and its weights. For 4 to 2, output 0 reads
  // samples 0 to 2, and the raw weights 0.75, 0.75 and 0.25 are divided by their sum, 1.75.
  ASSERT_EQ(half.size(), 2u);
  EXPECT_EQ(half[0].first, 0u);
  ASSERT_EQ(half[0].weights.size(), 3u);
  EXPECT_DOUBLE_EQ(half[0].weights[0], 0.75 / 1.75);
  EXPECT_DOUBLE_EQ(half[0].weights[1], 0.75 / 1.75);
  EXPECT_DOUBLE_EQ(half[0].weights[2], 0.25 / 1.75);
  EXPECT_EQ(half[1].first, 1u);
  ASSERT_EQ(half[1].weights.size(), 3u);
  EXPECT_DOUBLE_EQ(half[1].weights[0], 0.25 / 1.75);
  EXPECT_DOUBLE_EQ(half[1].weights[2], 0.75 / 1.75);

  // Doubling: support stays 1; centre 0.75 sits between samples 0 and 1.
  const auto twice = triangle_taps(2, 4);
  // Samples sit at j + 0.5, so centre 0.75 is 0.25 from sample 0 and 0.75 from sample 1. A support
  // of 1 gives them weights 0.75 and 0.25.
  ASSERT_EQ(twice.size(), 4u);
  ASSERT_EQ(twice[1].weights.size(), 2u);
  EXPECT_DOUBLE_EQ(twice[1].weights[0], 0.75);
  EXPECT_DOUBLE_EQ(twice[1].weights[1], 0.25);

  // The same size: each output is its own source sample.
  for (const auto& tap : triangle_taps(48, 48)) ASSERT_EQ(tap.weights, std::vector<double>{1.0});
  // An empty source gives no taps at all.
  EXPECT_TRUE(triangle_taps(0, 4).empty());
}

TEST(Resize, ComputedByHand) {
  struct Case {
    std::string name;
    Image source;
    std::uint32_t width, height;
    std::vector<std::uint8_t> expected;
  };
  // In "double a row", output 1 is 0.75·0 + 0.25·100 = 25. In "a half rounds up", 0 and 1 get
  // equal weights, giving 0.5, which becomes 1. In "colour channels apart", each channel is
  // averaged alone: (0 + 100) / 2 = 50, (10 + 30) / 2 = 20 and (200 + 0) / 2 = 100.
  const std::vector<Case> cases = {
      // (0·.75 + 100·.75 + 200·.25) / 1.75 = 71.4; (100·.25 + 200·.75 + 40·.75) / 1.75 = 117.1
      {"halve a row", grey_image(4, 1, {0, 100, 200, 40}), 2, 1, {71, 117}},
      {"double a row", grey_image(2, 1, {0, 100}), 4, 1, {0, 25, 75, 100}},
      {"a half rounds up", grey_image(2, 1, {0, 1}), 1, 1, {1}},
      // Both passes: 255 / 4 = 63.75.
      {"two by two to one", grey_image(2, 2, {0, 0, 0, 255}), 1, 1, {64}},
      {"a column", grey_image(1, 4, {0, 100, 200, 40}), 1, 2, {71, 117}},
      {"colour channels apart", Image{2, 1, 3, {0, 10, 200, 100, 30, 0}}, 1, 1, {50, 20, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = resize_triangle(c.source, c.width, c.height);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.pixels, c.expected);
  }
  // The vertical pass gives 0 and 0.5 here: rounded to 8 bits that would end
  // as 1; kept in floating point the result is 0.25, so 0.
  EXPECT_EQ(resize_triangle(grey_image(2, 2, {0, 1, 0, 0}), 1, 1).pixels,
            std::vector<std::uint8_t>{0});
  // With equal sizes every weight is 1, so the image comes back unchanged. An empty source gives
  // an empty image.
  const Image same = make_image(48, 27, 1, [](auto x, auto y, auto) { return (x * 5 + y) % 256; });
  EXPECT_EQ(resize_triangle(same, 48, 27).pixels, same.pixels);
  EXPECT_TRUE(resize_triangle(Image{}, 48, 27).empty());
  // A resizer built for one size refuses another instead of reading past it.
  EXPECT_TRUE(TriangleResizer(4, 4, 2, 2).resize(grey_image(2, 2, {1, 2, 3, 4})).empty());
}

TEST(Resize, GreyThumbnailEqualsResizeOfGreyCrop) {
  struct Case {
    std::string name;
    Image image;
    std::uint64_t x, y;
    std::uint32_t src_w, src_h, dst_w, dst_h;
  };
  // A linear congruential generator whose state is shared by the closure, so each image drawn gets
  // fresh noise and every run draws the same noise.
  std::uint32_t seed = 7;
  const auto noisy = [&seed](std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
    return make_image(w, h, channels, [&seed](auto, auto, auto) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<std::uint8_t>(seed >> 24);
    });
  };
  const Image sheet = noisy(330, 200, 3);
  const std::vector<Case> cases = {
      {"a tile of an RGB sheet", sheet, 160, 90, 160, 90, 48, 27},
      {"the same tile as RGBX", with_x(sheet), 160, 90, 160, 90, 48, 27},
      {"a grey sheet", to_grey(sheet), 3, 5, 160, 90, 48, 27},
      {"a small rectangle enlarged", sheet, 300, 190, 20, 10, 48, 27},
      {"odd sizes", noisy(40, 30, 3), 1, 2, 37, 23, 5, 3},
      {"odd sizes as RGBX", with_x(noisy(40, 30, 3)), 1, 2, 37, 23, 5, 3},
      {"a small rectangle of RGBX enlarged", with_x(noisy(30, 20, 3)), 3, 4, 13, 9, 48, 27},
      {"the same size", noisy(48, 27, 3), 0, 0, 48, 27, 48, 27},
      {"the same size as RGBX", with_x(noisy(48, 27, 3)), 0, 0, 48, 27, 48, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One resizer serves both the fused thumbnail and the reference resize, so both use the same
    // taps.
    TriangleResizer resizer(c.src_w, c.src_h, c.dst_w, c.dst_h);
    Image thumbnail;
    resizer.grey_thumbnail(c.image, c.x, c.y, thumbnail);
    const Image expected = resizer.resize(to_grey(crop(c.image, c.x, c.y, c.src_w, c.src_h)));
    ASSERT_EQ(thumbnail.width, c.dst_w);
    ASSERT_EQ(thumbnail.height, c.dst_h);
    EXPECT_EQ(thumbnail.pixels, expected.pixels);
    resizer.grey_thumbnail(c.image, c.x, c.y, thumbnail);  // the buffers are reused
    EXPECT_EQ(thumbnail.pixels, expected.pixels);
  }
  // A rectangle reaching past the image gives nothing rather than reading past it.
  TriangleResizer resizer(160, 90, 48, 27);
  Image thumbnail;
  // x 200 plus the width of 160 reaches column 360, past the sheet's 330 columns.
  resizer.grey_thumbnail(sheet, 200, 0, thumbnail);
  EXPECT_TRUE(thumbnail.empty());
}

TEST(Resize, SameSizeThumbnailOfEveryRgbxColourIsItsGrey) {
  // Weights of 1 leave the grey values as they are, so the thumbnail of a
  // 256 × 256 square (green by row, blue by column) shows the grey conversion
  // of every colour, in the layout colour JPEGs are decoded to.
  TriangleResizer resizer(256, 256, 256, 256);
  // The 0xFF fill sets each fourth byte. Each pass rewrites only red, green and blue.
  Image square{256, 256, 4, std::vector<std::uint8_t>(256 * 256 * 4, 0xFF)};
  std::vector<std::uint8_t> expected(256 * 256);
  Image thumbnail;
  for (std::uint32_t r = 0; r < 256; ++r) {
    for (std::uint32_t gb = 0; gb < 65536; ++gb) {
      square.pixels[4 * gb] = static_cast<std::uint8_t>(r);
      square.pixels[4 * gb + 1] = static_cast<std::uint8_t>(gb >> 8);
      square.pixels[4 * gb + 2] = static_cast<std::uint8_t>(gb & 0xFF);
      expected[gb] = static_cast<std::uint8_t>(
          (2126 * r + 7152 * (gb >> 8) + 722 * (gb & 0xFF) + 5000) / 10000);
    }
    // The same resizer and thumbnail buffer are reused for all 256 passes.
    resizer.grey_thumbnail(square, 0, 0, thumbnail);
    ASSERT_EQ(thumbnail.pixels, expected) << "red " << r;
  }
}

TEST(Resize, ARowOfThumbnailsEqualsTheResizedGreyCrops) {
  // A row of ten platform-sized tiles of noise, whose sums come close to a
  // rounding boundary somewhere: a kernel that rounded a product or a sum
  // differently would show here.
  std::uint32_t seed = 11;
  const auto noisy = make_image(10 * 160 + 7, 95, 3, [&seed](auto, auto, auto) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 24);
  });
  for (const Image& image : {noisy, with_x(noisy), to_grey(noisy)}) {
    SCOPED_TRACE(::testing::Message() << image.channels << " channels");
    // Built for 160 × 90 tiles shrunk to 48 × 27.
    TriangleResizer resizer(160, 90, 48, 27);
    const std::size_t lines = resizer.thumbnail_lines();
    // Each thumbnail is 32 lines for a height of 27. The check below expects the five extra lines
    // to hold zero.
    ASSERT_EQ(lines, 32u);
    // Copied out, since the row's bytes are the resizer's own.
    const auto row = resizer.grey_thumbnail_row(image, 7, 3, 10);
    const std::vector<std::uint8_t> thumbnails(row.begin(), row.end());
    ASSERT_EQ(thumbnails.size(), 10 * 48 * lines);
    for (std::uint32_t i = 0; i < 10; ++i) {
      const Image expected = resizer.resize(to_grey(crop(image, 7 + 160 * i, 3, 160, 90)));
      std::size_t wrong = 0;
      for (std::uint32_t y = 0; y < lines; ++y) {
        for (std::uint32_t x = 0; x < 48; ++x) {
          // Stored column by column: thumbnail i takes 48 × 32 bytes, and within it column x, line
          // y sits at x · lines + y.
          const std::uint8_t value = thumbnails[i * 48 * lines + x * lines + y];
          wrong += value != (y < 27 ? expected.pixels[y * 48 + x] : 0);
        }
      }
      EXPECT_EQ(wrong, 0u) << "thumbnail " << i;
    }
    // Eleven tiles would need 1767 columns. From y 10, 90 rows would end at row 100, past the
    // image's 95 rows.
    EXPECT_TRUE(resizer.grey_thumbnail_row(image, 7, 3, 11).empty());  // one too many
    EXPECT_TRUE(resizer.grey_thumbnail_row(image, 0, 10, 1).empty());  // too low
  }
}

TEST(Decode, TellsTheFormatByContent) {
  const Image grey = make_image(5, 4, 1, [](auto x, auto y, auto) { return x * 40 + y; });
  const Image colour = gradient_rgb(6, 3);
  struct Case {
    std::string name;
    std::string bytes;
    std::uint32_t width, height, channels;
    std::vector<std::uint8_t> pixels;  // checked when not empty (lossless formats)
  };
  const std::vector<Case> cases = {
      {"grey PNG", encode_png(grey), 5, 4, 1, grey.pixels},
      {"RGB PNG", encode_png(colour), 6, 3, 3, colour.pixels},
      {"lossless WebP", encode_uniform_webp(5, 3, 10, 200, 30), 5, 3, 3,
       make_image(5, 3, 3,
                  [](auto, auto, auto c) {
                    // Every pixel of the uniform WebP has the colour 10, 200, 30.
                    return std::array{10, 200, 30}[c];
                  })
           .pixels},
      {"grey JPEG", encode_test_jpeg(grey), 5, 4, 1, {}},
      {"colour JPEG, as RGBX", encode_test_jpeg(gradient_rgb(64, 48)), 64, 48, 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image(c.bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->channels, c.channels);
    // Whatever the format, the buffer holds exactly width × height × channels bytes.
    EXPECT_EQ(image->pixels.size(), std::size_t{c.width} * c.height * c.channels);
    if (!c.pixels.empty()) {
      EXPECT_EQ(image->pixels, c.pixels);
    }
  }
}

std::string jpeg_with_size(std::uint16_t width, std::uint16_t height) {
  std::string bytes = encode_test_jpeg(gradient_rgb(16, 16));
  // The search starts at offset 2 to pass over the start-of-image marker. A baseline frame header
  // holds a two-byte length and a one-byte precision before its big-endian height and width, hence
  // offsets 5 to 8.
  const std::size_t sof = bytes.find("\xFF\xC0", 2);
  bytes[sof + 5] = static_cast<char>(height >> 8);
  bytes[sof + 6] = static_cast<char>(height & 0xFF);
  bytes[sof + 7] = static_cast<char>(width >> 8);
  bytes[sof + 8] = static_cast<char>(width & 0xFF);
  return bytes;
}

TEST(Decode, RefusesBadInputWithAReason) {
  const std::string jpeg = encode_test_jpeg(gradient_rgb(64, 48));
  const std::string png = encode_png(gradient_rgb(8, 8));
  std::string bad_crc = png;
  bad_crc[29] ^= 0x55;  // inside the IHDR CRC
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason_part;
  };
  // Each reason is matched as a substring of the error. The GIF and text inputs are not
  // recognised, while a bare JPEG marker is recognised and then fails in its header.
  const std::vector<Case> cases = {
      {"empty", "", "无法识别的图片格式"},
      {"text", "<html>not found</html>", "无法识别的图片格式"},
      {"GIF", "GIF89a\x01\x00\x01\x00", "无法识别的图片格式"},
      {"JPEG magic alone", "\xFF\xD8\xFF", "图片头部无效"},
      {"JPEG cut in its header", jpeg.substr(0, 40), "图片头部无效"},
      {"JPEG declaring 60000 × 60000", jpeg_with_size(60000, 60000), "超过上限"},
      {"PNG declaring 20000 × 20000", encode_png_raw(20000, 20000, 1, {}), "超过上限"},
      {"PNG cut short", png.substr(0, png.size() / 2), "PNG"},
      {"PNG with a bad CRC", bad_crc, "CRC"},
      {"WebP that is no WebP", std::string("RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0garbage", 27),
       "WebP 数据无效"},
      {"WebP declaring 16384 × 16384", encode_uniform_webp(16384, 16384, 1, 2, 3), "超过上限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().find(c.reason_part), std::string::npos) << image.error();
  }
}

TEST(Decode, AcceptsAJpegWhoseDataEndsEarly) {
  // The decoder warns and fills in what is missing; the sheet keeps its size.
  const std::string jpeg = encode_test_jpeg(gradient_rgb(64, 48));
  // Only the first two thirds of the encoded bytes are passed to the decoder.
  auto image = decode_image(jpeg.substr(0, jpeg.size() * 2 / 3));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 64u);
  EXPECT_EQ(image->height, 48u);
}

TEST(Encode, WritesBaselineJpegThatDecodes) {
  const Image colour = make_image(160, 90, 3, [](auto, auto, auto c) { return c == 0 ? 200 : 40; });
  auto jpeg = encode_jpeg(colour, 75);
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_NE(jpeg->find("\xFF\xC0"), std::string::npos);  // a baseline frame header
  const Image decoded = decode_test_jpeg(*jpeg);
  EXPECT_EQ(decoded.width, 160u);
  EXPECT_EQ(decoded.height, 90u);
  // A tolerance of 3 allows for lossy encoding at quality 75. pixels[0] and pixels[1] are the
  // first pixel's red and green.
  EXPECT_NEAR(decoded.pixels[0], 200, 3);
  EXPECT_NEAR(decoded.pixels[1], 40, 3);

  auto grey = encode_jpeg(grey_image(2, 2, {9, 9, 9, 9}), 75);
  ASSERT_TRUE(grey) << grey.error();
  EXPECT_EQ(decode_test_jpeg(*grey).width, 2u);
  // Encoding an empty image fails.
  EXPECT_FALSE(encode_jpeg(Image{}, 75));
}

TEST(Encode, ARectangleOfAnRgbxSheet) {
  // Left half red, right half blue; the rectangle is taken from the right.
  const Image sheet =
      with_x(make_image(64, 32, 3, [](std::uint32_t x, std::uint32_t, std::uint32_t c) {
        return static_cast<std::uint8_t>(x < 32 ? (c == 0 ? 220 : 20) : (c == 2 ? 220 : 20));
      }));
  // One encoder is created once and reused for each rectangle below.
  auto encoder = JpegEncoder::create();
  ASSERT_TRUE(encoder) << encoder.error();
  // The rectangle at x 32, y 8, sized 32 × 16, lies wholly in the blue half.
  auto jpeg = encoder->encode_rgb(sheet, 32, 8, 32, 16, 75);
  ASSERT_TRUE(jpeg) << jpeg.error();
  const Image decoded = decode_test_jpeg(*jpeg);
  EXPECT_EQ(decoded.width, 32u);
  EXPECT_EQ(decoded.height, 16u);
  // Pixel 100 of the decoded RGB output should have red near 20 and blue near 220.
  EXPECT_NEAR(decoded.pixels[3 * 100 + 0], 20, 4);
  EXPECT_NEAR(decoded.pixels[3 * 100 + 2], 220, 4);
  auto clipped = encoder->encode_rgb(sheet, 60, 30, 100, 100, 75);  // 4 × 2 remain
  ASSERT_TRUE(clipped) << clipped.error();
  EXPECT_EQ(decode_test_jpeg(*clipped).width, 4u);
  EXPECT_FALSE(encoder->encode_rgb(sheet, 64, 0, 8, 8, 75));  // nothing inside
}

}  // namespace
}  // namespace lorvane::storyboard
