/*
 * Checks base64_encode against the RFC 4648 vectors, the round trip through base64_decode, the
 * rejection of broken text, that writing into a buffer stops at base64_encoded_size, and that long
 * output is never wrapped.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane {
namespace {

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
    // The size is known from the input length alone: 1 byte gives 4 characters, two of them '='
    // padding.
    EXPECT_EQ(base64_encoded_size(c.in.size()), c.out.size()) << c.in;
  }
}

TEST(Base64, DecodingReadsBackWhatWasEncodedAndRefusesBrokenText) {
  // The last input has bytes outside ASCII, so decoding must give back raw bytes.
  for (std::string in : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\x7f"}) {
    auto back = base64_decode(base64_encode(in));
    ASSERT_TRUE(back) << in << ": " << back.error();
    EXPECT_EQ(*back, in);
  }
  // Rejected in turn: padding cut short, a character outside the alphabet, too much padding, data
  // after padding, and an inner blank.
  for (std::string_view broken : {"Zg=", "Zm9v!A==", "Z===", "Zg==Zg==", "Zm 9v"})
    EXPECT_FALSE(base64_decode(broken)) << broken;
}

TEST(Base64, EncodingIntoABufferWritesNothingPastItsSize) {
  for (std::size_t size = 0; size <= 7; ++size) {
    std::string in(size, 'x');
    // Four '#' guard bytes past the encoded size show whether anything is written beyond it.
    std::string out(base64_encoded_size(size) + 4, '#');
    std::size_t written = base64_encode_into(in, out.data());
    EXPECT_EQ(written, base64_encoded_size(size)) << size;
    EXPECT_EQ(out.substr(written), "####") << size;
    EXPECT_EQ(out.substr(0, written), base64_encode(in)) << size;
  }
}

// 10000 bytes would be broken into many lines by wrapping encoders; here the output is exactly
// base64_encoded_size long and has no '\n'.
TEST(Base64, LongInputHasNoLineBreaks) {
  std::string in(10000, 'a');
  std::string out = base64_encode(in);
  EXPECT_EQ(out.size(), base64_encoded_size(in.size()));
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace lorvane
