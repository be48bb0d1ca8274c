/*
 * Tests the lenient JSON readers used on platform replies: the text, signed,
 * unsigned-with-default, float and boolean readers, plus the HTML-entity decoder, the URL
 * normaliser and the ASCII digit parser. Each reader takes a pointer to a member that may be
 * absent. The cases therefore cover every JSON kind, texts with blanks or signs, and values
 * outside the target range. A last test feeds random, invalid and very long inputs to every reader
 * to show that none of them crashes.
 */
#include "bilibili/readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace lorvane::bilibili {
namespace {

// Range limits, used as the expected values of the saturating and bit-keeping cases.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// A JSON value read from its text, so that numbers get the kind their
// spelling gives them (unsigned, signed or float), as in a platform reply.
Json J(const std::string& text) {
  auto parsed = parse_json(text);
  // A malformed case text throws, so a typo in a case fails the test instead of testing some other
  // value.
  if (!parsed) throw std::runtime_error("bad test JSON: " + text);
  return *parsed;
}

// One reader input: a JSON text, or nothing for an absent member.
struct Member {
  // An empty optional stands for an absent member; get() then hands the readers nullptr, the form
  // they take for a missing key.
  std::optional<Json> value;
  const Json* get() const { return value ? &*value : nullptr; }
};
Member M(const std::string& text) { return {J(text)}; }
// V wraps a value that JSON text cannot spell, such as NaN.
Member V(Json value) { return {std::move(value)}; }
const Member kAbsent{};

TEST(JsonText, DecodesTrimsAndWritesScalars) {
  struct Case {
    const char* name;
    Member member;
    std::string expected;
  };
  // Texts are entity-decoded once and trimmed of Unicode blanks after decoding, so &nbsp; at the
  // ends goes too. Numbers are written back keeping their kind: a whole float keeps ".0", 1E2
  // prints as 100.0, but 1e21 keeps its exponent. Null, arrays, objects and an absent member all
  // give the empty text.
  const Case cases[] = {
      {"entity between letters, blanks around", M(R"("  a&amp;b  ")"), "a&b"},
      {"doubly escaped entity decoded once", M(R"("&amp;lt;")"), "&lt;"},
      {"unicode blanks trimmed", M("\"\u3000\u00A0x y\u2003\""), "x y"},
      {"nbsp entity trimmed after decoding", M(R"("&nbsp;x&nbsp;")"), "x"},
      {"unsigned integer", M("12"), "12"},
      {"negative integer", M("-7"), "-7"},
      {"largest unsigned", M("18446744073709551615"), "18446744073709551615"},
      {"whole float keeps a fraction", M("1.0"), "1.0"},
      {"float", M("1.5"), "1.5"},
      {"float with exponent", M("1e21"), "1e21"},
      {"exponent spelling is a float", M("1E2"), "100.0"},
      {"negative zero", M("-0.0"), "-0.0"},
      {"true", M("true"), "true"},
      {"false", M("false"), "false"},
      {"null", M("null"), ""},
      {"array", M(R"(["a"])"), ""},
      {"object", M(R"({"a":"b"})"), ""},
      {"absent", kAbsent, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_text(c.member.get()), c.expected) << c.name;
  }
}

TEST(JsonI64, ReadsIntegersFloatsAndTexts) {
  struct Case {
    const char* name;
    Member member;
    std::int64_t expected;
  };
  // Numbers are truncated toward zero but saturate instead of overflowing: 1e300 gives the largest
  // signed value, NaN gives 0, and unsigned 2^64 − 1 keeps its bits as -1. Texts are read only as
  // plain decimal integers with optional blanks and one sign. A fraction, an inner blank, a
  // full-width digit or a value outside the signed range gives 0.
  const Case cases[] = {
      {"integer", M("42"), 42},
      {"negative integer", M("-42"), -42},
      {"unsigned above the signed range keeps its bits", M("18446744073709551615"), -1},
      {"largest signed", M("9223372036854775807"), kI64Max},
      {"smallest signed", M("-9223372036854775808"), kI64Min},
      {"float truncated", M("3.9"), 3},
      {"negative float truncated toward zero", M("-3.9"), -3},
      {"huge float saturates", M("1e300"), kI64Max},
      {"huge negative float saturates", M("-1e300"), kI64Min},
      {"two to the 63 saturates", M("9223372036854775808.0"), kI64Max},
      {"NaN", V(Json(std::nan(""))), 0},
      {"text with blanks", M(R"("  -42  ")"), -42},
      {"text with plus", M(R"("+7")"), 7},
      {"text with fraction", M(R"("4.0")"), 0},
      {"empty text", M(R"("")"), 0},
      {"sign alone", M(R"("-")"), 0},
      {"two signs", M(R"("+-1")"), 0},
      {"inner blank", M(R"("1 2")"), 0},
      {"full-width digit", M("\"\uFF11\""), 0},
      {"text above the range", M(R"("9223372036854775808")"), 0},
      {"text at the bottom of the range", M(R"("-9223372036854775808")"), kI64Min},
      {"text below the range", M(R"("-9223372036854775809")"), 0},
      {"true", M("true"), 0},
      {"null", M("null"), 0},
      {"array", M("[1]"), 0},
      {"object", M(R"({"a":1})"), 0},
      {"absent", kAbsent, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_i64(c.member.get()), c.expected) << c.name;
  }
}

TEST(JsonU64Or, NegativeNumbersGiveZeroNegativeTextsTheDefault) {
  struct Case {
    const char* name;
    Member member;
    std::uint64_t expected;
  };
  // The default 7 separates the two failure paths. A negative number clamps to 0, while a text
  // that is not an unsigned decimal, such as "-1" or "5.0", or a value that is not a number, gives
  // the default. Text one past the largest unsigned also falls back to 7, whereas a huge float
  // saturates.
  const Case cases[] = {
      {"text with plus", M(R"("+12")"), 12},
      {"text with minus gives the default", M(R"("-1")"), 7},
      {"negative number gives 0", M("-1"), 0},
      {"float truncated", M("3.9"), 3},
      {"negative float", M("-0.5"), 0},
      {"NaN", V(Json(std::nan(""))), 0},
      {"huge float saturates", M("1e20"), kU64Max},
      {"largest unsigned", M("18446744073709551615"), kU64Max},
      {"text of the largest", M(R"("18446744073709551615")"), kU64Max},
      {"text above the range", M(R"("18446744073709551616")"), 7},
      {"text with blanks", M(R"("  5 ")"), 5},
      {"text zero", M(R"("0")"), 0},
      {"empty text", M(R"("")"), 7},
      {"plus alone", M(R"("+")"), 7},
      {"trailing letter", M(R"("5a")"), 7},
      {"text with fraction", M(R"("5.0")"), 7},
      {"full-width digit", M("\"\uFF15\""), 7},
      {"null", M("null"), 7},
      {"true", M("true"), 7},
      {"object", M(R"({"a":1})"), 7},
      {"array", M("[1]"), 7},
      {"absent", kAbsent, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_u64_or(c.member.get(), 7), c.expected) << c.name;
  }
}

TEST(JsonF64, ReadsNumbersAndDecimalTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Member member;
    double expected;
  };
  // Texts accept blanks, a sign, a leading dot, an exponent and "inf", and overflow to infinity.
  // Hexadecimal, two signs and trailing garbage give 0.0.
  const Case cases[] = {
      {"integer", M("1"), 1.0},
      {"negative integer", M("-1"), -1.0},
      {"largest unsigned", M("18446744073709551615"), 18446744073709551615.0},
      {"float", M("324.79999999999995"), 324.79999999999995},
      {"text with blanks", M(R"(" 2.5 ")"), 2.5},
      {"text with exponent", M(R"("-1.5e-3")"), -0.0015},
      {"text with plus", M(R"("+2")"), 2.0},
      {"text with leading dot", M(R"(".5")"), 0.5},
      {"text of digits", M(R"("163")"), 163.0},
      {"text infinity", M(R"("inf")"), inf},
      {"text beyond the range", M(R"("1e999")"), inf},
      {"text with trailing garbage", M(R"("1.5x")"), 0.0},
      {"hexadecimal text", M(R"("0x10")"), 0.0},
      {"two signs", M(R"("+-1")"), 0.0},
      {"letters", M(R"("abc")"), 0.0},
      {"empty text", M(R"("")"), 0.0},
      {"true", M("true"), 0.0},
      {"null", M("null"), 0.0},
      {"array", M("[1]"), 0.0},
      {"absent", kAbsent, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_f64(c.member.get()), c.expected) << c.name;
  }
  // NaN is checked separately because EXPECT_EQ never finds NaN equal to itself.
  EXPECT_TRUE(std::isnan(json_f64(M(R"("nan")").get())));
}

TEST(JsonBool, FollowsTheLenientRules) {
  struct Case {
    const char* name;
    Member member;
    bool expected;
  };
  // Non-zero signed integers are true, but a float is false even at 1.0, and so is an unsigned
  // value above the signed range. A trimmed text is false when it is empty, "0", or false written
  // as FALSE, False or false. Texts such as "00", "no" and "falsy" are true.
  const Case cases[] = {
      {"true", M("true"), true},
      {"false", M("false"), false},
      {"number 2", M("2"), true},
      {"number 0", M("0"), false},
      {"number -1", M("-1"), true},
      {"unsigned above the signed range", M("9223372036854775808"), false},
      {"float 1.0", M("1.0"), false},
      {"text FALSE", M(R"("FALSE")"), false},
      {"text False", M(R"("False")"), false},
      {"text false with blanks", M(R"(" false ")"), false},
      {"text no", M(R"("no")"), true},
      {"text 00", M(R"("00")"), true},
      {"text 0", M(R"("0")"), false},
      {"text 0 with blanks", M(R"(" 0 ")"), false},
      {"empty text", M(R"("")"), false},
      {"blank text", M(R"("   ")"), false},
      {"text 1", M(R"("1")"), true},
      {"other five letters", M(R"("falsy")"), true},
      {"six letters", M(R"("falses")"), true},
      {"one non-ASCII character", M("\"\u4E2D\""), true},
      {"null", M("null"), false},
      {"array", M("[true]"), false},
      {"object", M(R"({"a":true})"), false},
      {"absent", kAbsent, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_bool(c.member.get()), c.expected) << c.name;
  }
}

TEST(UnescapeHtmlEntities, DecodesTheFixedSetInOrder) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Only the listed entities decode, each once, so "&amp;lt;" gives "&lt;" rather than "<".
  // Lowercase "&#x2f;", upper-case names and an entity without its semicolon stay as written.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"&lt;b&gt; &quot;c&quot; &#39;d&#x27; &#x2F; &apos;", "<b> \"c\" 'd' / '"},
      {"a&nbsp;b", "a\u00A0b"},
      {"&amp;lt;", "&lt;"},
      {"&amp;amp;", "&amp;"},
      {"&amp;gt;", "&gt;"},
      {"&&lt;", "&<"},
      {"&#x2f;", "&#x2f;"},
      {"&AMP;&Lt;", "&AMP;&Lt;"},
      {"&lt", "&lt"},
      {"&", "&"},
      {"  &lt;  ", "  <  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unescape_html_entities(c.text), c.expected) << c.text;
  }
}

TEST(NormalizeUrl, UpgradesProtocolRelativeAndPlainHttp) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  //i0.hdslb.com/a.jpg  ", "https://i0.hdslb.com/a.jpg"},
      {"http://i1.hdslb.com/b.jpg", "https://i1.hdslb.com/b.jpg"},
      {"\u3000http://a/b\u00A0", "https://a/b"},
      {"https://a/b", "https://a/b"},
      {"ftp://a/b", "ftp://a/b"},
      {"HTTP://A/B", "HTTP://A/B"},
      {"Http://a", "Http://a"},
      {"///x", "https:///x"},
      {"http://", "https://"},
      {"a/b", "a/b"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_url(c.text), c.expected) << c.text;
  }
}

TEST(ParseAsciiU64, TakesOnlyAsciiDigitsInRange) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> expected;
  };
  // Leading zeros are allowed, but a sign, any blank or a non-ASCII digit rejects the text, and
  // 2^64 or more gives nullopt.
  const Case cases[] = {
      {"0", 0},
      {"00012", 12},
      {"18446744073709551615", kU64Max},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"1 ", std::nullopt},
      {"\uFF11", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_ascii_u64(c.text), c.expected) << c.text;
  }
}

// Texts that are no valid UTF-8, hold NUL bytes or are megabytes long go
// through every reader without a crash (the sanitizers watch the memory).
TEST(Readers, SurviveArbitraryBytes) {
  // A fixed seed gives the same random inputs on every run, so a crash can be reproduced.
  std::mt19937 random(20240501);
  // Hand-picked inputs: NUL bytes around an entity, invalid UTF-8, a cut multi-byte blank,
  // megabytes of blanks, and two million digits.
  std::vector<std::string> inputs = {
      std::string("\0\0&amp;\0", 8),
      "\xFF\xFE&lt;\xC3",
      "\xE3\x80",  // a cut ideographic space
      std::string(1 << 20, ' ') + "x" + std::string(1 << 20, '\t'),
      std::string(2 << 20, '7'),
  };
  std::string entities;
  // 200 000 copies of a 14-byte entity pair make an input of 2 800 000 bytes.
  for (int i = 0; i < 200000; ++i) entities += "&amp;lt;&nbsp;";
  inputs.push_back(entities);
  for (int i = 0; i < 50; ++i) {
    // Random lengths below 512, filled with random bytes that cover every byte value.
    std::string bytes(static_cast<std::size_t>(random() % 512), '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 256);
    inputs.push_back(bytes);
  }
  for (const std::string& input : inputs) {
    // Each input is wrapped as a JSON string, so every reader goes down its text path.
    const Json value(input);
    (void)json_text(&value);
    (void)json_i64(&value);
    (void)json_u64_or(&value, 1);
    (void)json_f64(&value);
    (void)json_bool(&value);
    (void)normalize_url(input);
    (void)unescape_html_entities(input);
  }
  const Json long_entities(entities);
  // Decoding reaches past the start of the long input. Each "&amp;lt;" becomes "&lt;" and each
  // "&nbsp;" a no-break space, so the first 10 bytes are "&lt;" (4), U+00A0 (2 bytes in UTF-8) and
  // "&lt;" (4).
  EXPECT_EQ(json_text(&long_entities).substr(0, 10), "&lt;\u00A0&lt;");
  const Json long_digits(std::string(2 << 20, '7'));
  // Two million sevens overflow 64 bits, so the unsigned reader gives its default 3 and the signed
  // reader gives 0.
  EXPECT_EQ(json_u64_or(&long_digits, 3), 3u);
  EXPECT_EQ(json_i64(&long_digits), 0);
}

}  // namespace
}  // namespace lorvane::bilibili
