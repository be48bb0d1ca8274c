/*
 * Tests the text helpers against their expected outputs. trim removes ASCII and Unicode white
 * space from both ends, but not U+200B, a BOM or invalid bytes. Validation rejects overlong,
 * surrogate, out-of-range and truncated sequences, and sanitising repairs them with U+FFFD.
 * Counting and cutting work on scalar values. Case mapping is the full Unicode one, while
 * ascii_lower touches ASCII only.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(Trim, RemovesExactlyTheWhiteSpaceProperty) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The last case shows that trimming does not sanitise: the bytes 0xFF 0xFE survive unchanged
  // between the removed spaces.
  const Case cases[] = {
      {"ascii blanks and controls", " \t\n\v\f\r x y \r\n", "x y"},
      {"next line U+0085", "\u0085x\u0085", "x"},
      {"no-break and ideographic space", "\u00A0\u3000x\u3000\u00A0", "x"},
      {"ogham, en quad, hair space", "\u1680\u2000\u200Ax", "x"},
      {"line/paragraph separators, narrow nbsp, math space", "\u2028\u2029\u202F\u205Fx", "x"},
      {"zero width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"BOM is not white space", "\uFEFFx", "\uFEFFx"},
      {"inner white space stays", "a \u3000 b", "a \u3000 b"},
      {"only white space", " \u3000\t", ""},
      {"empty", "", ""},
      {"invalid bytes are kept", " \xff\xfe ", "\xff\xfe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.input), c.expected) << c.name;
  }
  // trim_end removes only the trailing run, so the leading space stays.
  EXPECT_EQ(trim_end(" a \u3000\n"), " a");
}

TEST(Utf8, ValidityAndSanitising) {
  struct Case {
    const char* name;
    std::string input;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "abc", true},
      {"chinese and emoji", "中文😀", true},
      {"NUL byte is valid", std::string("a\0b", 3), true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated sequence", "\xE4\xB8", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.name;
    // Sanitising must yield valid UTF-8 for every case, including the truncated E4 B8.
    EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.input))) << c.name;
  }
  // A single invalid byte becomes exactly one U+FFFD.
  EXPECT_EQ(sanitize_utf8("a\xffz"), "a\uFFFDz");
}

TEST(Utf8, CountsAndCutsByScalarValues) {
  // "a中😀" is 1 + 3 + 4 = 8 bytes but 3 scalar values.
  EXPECT_EQ(count_scalars("a中😀"), 3u);
  EXPECT_EQ(take_scalars("a中😀b", 3), "a中😀");
  // Asking for more scalars than exist returns the whole string, and asking for zero returns an
  // empty one.
  EXPECT_EQ(take_scalars("ab", 10), "ab");
  EXPECT_EQ(take_scalars("中文", 0), "");
  EXPECT_EQ(encode_utf8(decode_utf8("x中😀")), "x中😀");
}

TEST(CaseMapping, FullUnicodeMappings) {
  struct Case {
    const char* input;
    const char* lower;
    const char* upper;
  };
  // Full mappings can change length. "ß" upper-cases to "SS", a sigma at the end of a word
  // lower-cases to "ς", and "İ" lower-cases to i plus a combining dot.
  const Case cases[] = {
      {"ZH-Hant", "zh-hant", "ZH-HANT"},
      {"ÀÉÎ", "àéî", "ÀÉÎ"},
      {"Straße", "straße", "STRASSE"},  // one character maps to two
      {"ΣΑΣ", "σας", "ΣΑΣ"},            // final sigma
      {"İ", "i̇", "İ"},                  // dotted capital I lower-cases to two characters
      {"中文", "中文", "中文"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower(c.input), c.lower) << c.input;
    EXPECT_EQ(to_upper(c.input), c.upper) << c.input;
  }
  // ascii_lower leaves the non-ASCII "Ä" as it is, unlike to_lower.
  EXPECT_EQ(ascii_lower("AbC-Ä"), "abc-Ä");
  EXPECT_TRUE(iequals_ascii("Set-Cookie", "set-cookie"));
}

}  // namespace
}  // namespace lorvane
