/*
 * Tests the lenient JSON readers used by search: value_text turns scalars into text, and value_i64
 * and value_u64 turn numbers or numeric strings into integers. Each reader takes a pointer, and a
 * null pointer or an unsupported JSON type gives an empty string or zero, never an error. The
 * tables pin down the edge cases: strings kept verbatim, strict parsing of numeric text, and
 * truncating, saturating float conversion.
 */
#include "search/readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lorvane::search {
namespace {

// One row per input kind: JSON value, expected text, and a name used in the failure message.
struct TextCase {
  const char* name;
  Json value;
  std::string expected;
};

TEST(SearchReaders, TextKeepsStringsAsSent) {
  // Strings are returned as sent, with blanks and entities intact, while floats keep a fractional
  // digit, so 2.0 prints as "2.0".
  const TextCase cases[] = {
      {"string with blanks and entity", " a&amp;b ", " a&amp;b "},
      {"true", true, "true"},
      {"false", false, "false"},
      {"unsigned", 12, "12"},
      {"negative", -7, "-7"},
      {"float", 1.5, "1.5"},
      {"whole float", 2.0, "2.0"},
      {"null", nullptr, ""},
      {"array", Json::array({1}), ""},
      {"object", Json::object({{"a", 1}}), ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(value_text(&c.value), c.expected) << c.name;
  EXPECT_EQ(value_text(nullptr), "");
}

struct I64Case {
  const char* name;
  Json value;
  std::int64_t expected;
};

TEST(SearchReaders, SignedIntegers) {
  // Numeric text may have outer blanks and a plus sign but must be a whole number in range;
  // otherwise the result is 0, not a clamped value. Floats truncate toward zero and saturate at
  // the int64 limits, NaN gives 0, and booleans are not read as numbers.
  const I64Case cases[] = {
      {"integer", -101, -101},
      {"text", "-101", -101},
      {"text with blanks and plus", " +42 ", 42},
      {"text with fraction", "4.0", 0},
      {"text out of range", "9223372036854775808", 0},
      {"sign alone", "-", 0},
      {"float truncated", -3.9, -3},
      {"huge float", 1e300, std::numeric_limits<std::int64_t>::max()},
      {"tiny float", -1e300, std::numeric_limits<std::int64_t>::min()},
      {"nan", std::nan(""), 0},
      {"true", true, 0},
      {"null", nullptr, 0},
      {"array", Json::array(), 0},
  };
  for (const I64Case& c : cases) EXPECT_EQ(value_i64(&c.value), c.expected) << c.name;
  EXPECT_EQ(value_i64(nullptr), 0);
}

struct U64Case {
  const char* name;
  Json value;
  std::uint64_t expected;
};

TEST(SearchReaders, UnsignedIntegers) {
  // Anything negative gives 0: a minus sign in text, a negative integer or a negative float.
  // Out-of-range text also gives 0, while a huge float saturates at the uint64 maximum.
  const U64Case cases[] = {
      {"integer", 123, 123},
      {"text", "123", 123},
      {"text with plus and blanks", " +5 ", 5},
      {"text with minus", "-1", 0},
      {"text too large", "18446744073709551616", 0},
      {"negative integer", -1, 0},
      {"float truncated", 3.9, 3},
      {"negative float", -0.5, 0},
      {"huge float", 1e300, std::numeric_limits<std::uint64_t>::max()},
      {"nan", std::nan(""), 0},
      {"false", false, 0},
      {"object", Json::object(), 0},
  };
  for (const U64Case& c : cases) EXPECT_EQ(value_u64(&c.value), c.expected) << c.name;
  EXPECT_EQ(value_u64(nullptr), 0u);
}

}  // namespace
}  // namespace lorvane::search
