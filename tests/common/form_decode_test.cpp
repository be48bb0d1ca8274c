// Form decoding of queries by the WHATWG rules, the last value of a name
// winning in the map, and the UTF-8 replacement of maximal invalid parts.
#include "common/form_decode.hpp"

#include <gtest/gtest.h>

namespace lorvane::http {
namespace {

// Pairs keep their order and repeats; a '%' not followed by two hex digits stays as it is, so
// "%%41" gives "%A".
TEST(FormDecode, Pairs) {
  const struct {
    const char* name;
    std::string text;
    QueryPairs expected;
  } cases[] = {
      {"empty", "", {}},
      {"plain", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"plus is a blank, %2B a plus", "q=a+b%2Bc", {{"q", "a b+c"}}},
      {"escapes in names", "%6Ee%79=v", {{"ney", "v"}}},
      {"UTF-8 escapes", "q=%E4%B8%AD%e6%96%87", {{"q", "中文"}}},
      {"raw UTF-8 kept", "q=中文", {{"q", "中文"}}},
      {"bad escapes kept", "a=%zz%4&b=%&c=%%41", {{"a", "%zz%4"}, {"b", "%"}, {"c", "%A"}}},
      {"escape at the very end", "a=%41", {{"a", "A"}}},
      {"empty pairs skipped", "&&a=1&&&b=&", {{"a", "1"}, {"b", ""}}},
      {"no '=' gives an empty value", "flag&x", {{"flag", ""}, {"x", ""}}},
      {"split at the first '='", "a==b=c", {{"a", "=b=c"}}},
      {"empty name", "=v", {{"", "v"}}},
      {"repeats kept in order", "id=a&id=b", {{"id", "a"}, {"id", "b"}}},
      {"invalid byte replaced", "a=%FF", {{"a", "\xEF\xBF\xBD"}}},
      {"cut sequence is one replacement", "a=%E4%B8z", {{"a", "\xEF\xBF\xBDz"}}},
      {"surrogate bytes replaced one by one",
       "a=%ED%A0%80",
       {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"overlong form replaced", "a=%C0%AF", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"no fragment handling here", "a=1#x", {{"a", "1#x"}}},
  };
  // QueryPairs is compared as a whole, so both order and count matter.
  for (const auto& c : cases) EXPECT_EQ(form_decode(c.text), c.expected) << c.name;
}

// Three "id" entries collapse into one, so the map has 2 names.
TEST(FormDecode, MapLastValueWinsAndMissingIsEmpty) {
  const QueryMap map = form_decode_map("id=a&x=1&id=b&id");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(query_value(map, "id"), "");  // the last "id" has no "=": empty
  EXPECT_EQ(query_value(map, "x"), "1");
  EXPECT_EQ(query_value(form_decode_map("id=a&id=b"), "id"), "b");
  // A missing name and an empty value both give "", so the two cannot be told apart.
  EXPECT_EQ(query_value(map, "missing"), "");
}

// utf8_lossy replaces each maximal invalid part with U+FFFD: a cut 4-byte sequence is one
// replacement, while each stray continuation byte, each byte of the overlong E0 80 80, and each
// byte of F4 90 80 80 (above the Unicode range) gets its own.
TEST(FormDecode, Utf8Lossy) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98"
       "a",
       "\xEF\xBF\xBD"
       "a"},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF5", "\xEF\xBF\xBD"},
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // The raw bytes are streamed as the case label, so a failure shows the input.
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << c.bytes;
}

}  // namespace
}  // namespace lorvane::http
