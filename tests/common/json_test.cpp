/*
 * Tests the JSON helpers through their outputs. format_f64 must print the shortest text that reads
 * back to the same double, with a fraction or an exponent. dump_json sorts the keys of a Json
 * object, keeps insertion order for OrderedJson, writes NaN and infinity as null and escapes
 * control characters. parse_json must report failures as non-empty UTF-8 messages, with nesting
 * capped at kMaxJsonDepth. The member lookups return null for absent keys and for values that are
 * not objects.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/text.hpp"

namespace lorvane {
namespace {

TEST(FormatF64, ShortestRoundTripWithFractionOrExponent) {
  struct Case {
    double value;
    const char* expected;
  };
  // These pairs mark where the notation switches: 1e-5 is still written out as "0.00001" but 1e-6
  // becomes "1e-6", and 1e15 is written in full with ".0" while 1e16 becomes "1e16". Exponents
  // carry no "+" sign and no leading zeros.
  const Case cases[] = {
      {0.0, "0.0"},         {-0.0, "-0.0"},
      {1.0, "1.0"},         {1.5, "1.5"},
      {100.0, "100.0"},     {0.1, "0.1"},
      {0.001, "0.001"},     {0.0001, "0.0001"},
      {1e-5, "0.00001"},    {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},   {1e15, "1000000000000000.0"},
      {1e16, "1e16"},       {1e21, "1e21"},
      {1.25e21, "1.25e21"}, {123456.789, "123456.789"},
      {-2.5, "-2.5"},       {324.79999999999995, "324.79999999999995"},
      {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const Case& c : cases) {
    const std::string text = format_f64(c.value);
    EXPECT_EQ(text, c.expected);
    // The strtod check proves nothing was lost by shortening. For example, 324.79999999999995
    // cannot be written as 324.8, because that text reads back as a neighbouring double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
  }
}

TEST(DumpJson, FollowsTheWireConventions) {
  Json doc = {{"zeta", 1},
              {"alpha", 2.0},
              {"Beta", -3},
              {"nan", std::numeric_limits<double>::quiet_NaN()},
              {"inf", std::numeric_limits<double>::infinity()},
              {"big", 18446744073709551615ull},
              {"text", "a\"b\\c\n\x01中"},
              {"list", {true, nullptr, 0.5}}};
  EXPECT_EQ(dump_json(doc),
            R"({"Beta":-3,"alpha":2.0,"big":18446744073709551615,"inf":null,)"
            R"("list":[true,null,0.5],"nan":null,"text":"a\"b\\c\n\u0001中","zeta":1})");
  OrderedJson ordered;
  ordered["s"] = 1.0;
  ordered["e"] = 2.25;
  ordered["t"] = "x";
  // OrderedJson keeps the order of assignment (s, e, t) instead of sorting.
  EXPECT_EQ(dump_json(ordered), R"({"s":1.0,"e":2.25,"t":"x"})");
}

TEST(ParseJson, ErrorsAreMessagesAndNestingIsBounded) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // NUL bytes count as input. A NUL after a complete value is trailing text, not a terminator.
  // Brackets inside a string do not count toward the depth limit.
  const Case cases[] = {
      {"object", R"({"a":[1,2]})", true},
      {"white space around", " \n[1] \t", true},
      {"truncated", R"({"a":[1,)", false},
      {"trailing text", "{} x", false},
      {"empty", "", false},
      {"invalid UTF-8 in a string", "\"\xff\"", false},
      {"nesting at the limit", std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'),
       true},
      {"nesting beyond the limit", std::string(100000, '['), false},
      {"brackets inside strings do not count", "\"" + std::string(100000, '[') + "\"", true},
      {"NUL after the value", std::string(R"({"cues":[]})") + '\0', false},
      {"NUL then more text", std::string("{}") + '\0' + "garbage", false},
      {"NUL inside a string", std::string("\"a") + '\0' + "b\"", false},
      {"NUL alone", std::string(1, '\0'), false},
      {"lone byte 0xEF after the value", "{}\xef", false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_json(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.name;
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty()) << c.name;
      // The message must be valid UTF-8 even when the input held bytes such as 0xFF.
      EXPECT_TRUE(is_valid_utf8(parsed.error())) << c.name << ": " << parsed.error();
    }
  }
}

TEST(ParseJson, NumberKindsFollowTheirWriting) {
  // 18446744073709551616 is one past the largest uint64, so it can only be held as a float. 1.0
  // and 1e2 are floats because of how they are written, although their values are whole.
  const auto doc = parse_json(R"([1, -1, 1.0, 18446744073709551616, 1e2])");
  ASSERT_TRUE(doc);
  EXPECT_TRUE((*doc)[0].is_number_unsigned());
  EXPECT_TRUE((*doc)[1].is_number_integer() && !(*doc)[1].is_number_unsigned());
  EXPECT_TRUE((*doc)[2].is_number_float());
  EXPECT_TRUE((*doc)[3].is_number_float());
  EXPECT_TRUE((*doc)[4].is_number_float());
}

TEST(JsonMember, AbsentForNonObjects) {
  const Json doc = {{"a", {{"b", 1}}}};
  EXPECT_EQ(json_member(json_member(doc, "a"), "b")->get<int>(), 1);
  // json_member takes and returns a pointer, so a missing "x" yields nullptr, and the outer call
  // on that nullptr yields nullptr too.
  EXPECT_EQ(json_member(json_member(doc, "x"), "b"), nullptr);
  EXPECT_EQ(json_member(Json::array({1}), "a"), nullptr);
  // A later key counts only when the earlier ones are absent, null included.
  const Json element = {{"text", nullptr}, {"content", "c"}, {"end", 2}};
  EXPECT_TRUE(json_first_member(element, {"text", "content"})->is_null());
  EXPECT_EQ(*json_first_member(element, {"end_time", "end"}), 2);
  EXPECT_EQ(json_first_member(element, {"x", "y"}), nullptr);
  EXPECT_EQ(json_first_member(Json::array(), {"text"}), nullptr);
}

}  // namespace
}  // namespace lorvane
