/*
 * Tests three ways of making cues: splitting plain text into timed pieces, turning a JSON object's
 * segments list into repaired, stably sorted cues, and reading one time value from a number or a
 * text. Each test runs a table of named cases under SCOPED_TRACE, so a failure names its case.
 * Segment times come from arithmetic, so they are compared through expect_cues_near instead of
 * exact equality.
 */
#include "cloud_asr/cue_makers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"

namespace lorvane::cloud_asr {
namespace {

using bilibili::Cue;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SplitCase {
  const char* name;
  std::string text;
  double start;
  double duration;
  std::vector<Cue> expected;
};

// Text is cut after 。！？, after ASCII ! ? ;, and at line breaks; the full-width comma and the ASCII
// full stop do not cut. Each trimmed piece gets time in proportion to its character count, with a
// minimum of 0.3 s, and boundaries are rounded to two places. For example, 6 and 7 characters over
// 10 s from 5 put the cut at 5 + 60/13 = 9.615, which rounds to 9.62. A duration that is zero,
// negative or NaN is treated as unknown, and the cases show 2.5 s per piece then.
TEST(SplitTextIntoCues, SharesTimeByLengthWithFloorAndRounding) {
  const SplitCase cases[] = {
      {"three marked sentences",
       "第一句。第二句！第三句？",
       0,
       9,
       {{0, 3, "第一句。"}, {3, 6, "第二句！"}, {6, 9, "第三句？"}}},
      {"full-width comma does not cut",
       "你好，世界。今天天气很好！",
       5,
       10,
       {{5, 9.62, "你好，世界。"}, {9.62, 15, "今天天气很好！"}}},
      // The cursor stays unrounded: 2.0454... + 2.0454... ends at 4.09, not 4.10.
      {"CRLF lines, unknown duration",
       "one\r\ntwo\r\nthree",
       0,
       0,
       {{0, 2.05, "one"}, {2.05, 4.09, "two"}, {4.09, 7.5, "three"}}},
      {"0.3 s floor carries past the end",
       "a;b;c",
       0,
       0.5,
       {{0, 0.3, "a;"}, {0.3, 0.6, "b;"}, {0.6, 0.9, "c"}}},
      {"ASCII full stop does not cut",
       "It rains. We stay in",
       0,
       4,
       {{0, 4, "It rains. We stay in"}}},
      {"ASCII ! and ? cut", "Go! Now? ok", 0, 9, {{0, 3, "Go!"}, {3, 7, "Now?"}, {7, 9, "ok"}}},
      {"pieces are trimmed",
       "  first!\u3000 second  ",
       0,
       12,
       {{0, 6, "first!"}, {6, 12, "second"}}},
      {"negative duration counts as unknown", "a。b。", 0, -5, {{0, 2.5, "a。"}, {2.5, 5, "b。"}}},
      {"NaN duration counts as unknown", "a。b。", 0, kNaN, {{0, 2.5, "a。"}, {2.5, 5, "b。"}}},
      // 2 × 4.5 ÷ 8 = 1.125 exactly: the half goes away from zero.
      {"half rounds up", "a!bcdefg", 0, 4.5, {{0, 1.13, "a!"}, {1.13, 4.5, "bcdefg"}}},
      {"negative half rounds down",
       "a!bcdefg",
       -1.125,
       4.5,
       {{-1.13, 0, "a!"}, {0, 3.38, "bcdefg"}}},
      {"single piece", "只有一句", 0, 3, {{0, 3, "只有一句"}}},
      {"blank lines give no pieces", "\n\n  \r\nx\n\n", 0, 1, {{0, 1, "x"}}},
      {"white space only", " \t\u3000\n\u00A0", 0, 10, {}},
      {"empty", "", 0, 10, {}},
      {"marks alone are pieces", "。！", 0, 1, {{0, 0.5, "。"}, {0.5, 1, "！"}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_text_into_cues(c.text, c.start, c.duration), c.expected);
  }
}

// Only the count and text of the pieces are checked here; the times themselves are not.
TEST(SplitTextIntoCues, AbsurdTimesGiveOneCuePerPieceWithoutFailing) {
  struct Absurd {
    const char* name;
    double start;
    double duration;
  };
  const Absurd cases[] = {{"infinite duration", 0, kInf},
                          {"huge duration", 0, 1e308},
                          {"NaN start", kNaN, 10},
                          {"infinite start", kInf, 10},
                          {"huge negative start", -1e308, 1},
                          {"tiny duration", 0, 1e-300}};
  for (const Absurd& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cues = split_text_into_cues("一。二。三。", c.start, c.duration);
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[2].text, "三。");
  }
}

Json parse(const std::string& text) { return Json::parse(text); }

// The sizes are asserted first, so the loop never indexes past the shorter list. Times are then
// compared within gtest's four-ULP tolerance.
void expect_cues_near(const std::vector<Cue>& actual, const std::vector<Cue>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("cue " + std::to_string(i));
    EXPECT_DOUBLE_EQ(actual[i].start, expected[i].start);
    EXPECT_DOUBLE_EQ(actual[i].end, expected[i].end);
    EXPECT_EQ(actual[i].text, expected[i].text);
  }
}

struct SegmentCase {
  const char* name;
  std::string json;
  double limit;
  std::vector<Cue> expected;
};

// A start comes from the first key present among start, start_time and timestamp, even if that
// value is null. Text comes from text, else from content; it is trimmed, and an empty result drops
// the segment. A missing or null end takes the next element's start (0 for a non-object), or start
// + 2 for the last element. Times are clamped to 0 at the bottom, to 1e9 at the top, and by a
// positive limit. An end not after its start then becomes start + 0.1. Equal starts keep their
// array order.
TEST(ParseSegments, RepairsTimesAndSortsStably) {
  const SegmentCase cases[] = {
      {"six mixed elements",
       R"({"segments":[
            {"start":"0:05","text":"  第二段  "},
            {"start":0,"end":null,"content":"第一段"},
            {"timestamp":"1:02:03.5","text":"后面"},
            {"start":3,"end":2,"text":"倒着"},
            {"start":4,"text":""},
            "stray"]})",
       0,
       {{0, 3723.5, "第一段"}, {3, 3.1, "倒着"}, {5, 5.1, "第二段"}, {3723.5, 3723.6, "后面"}}},
      {"last segment without end", R"({"segments":[{"start":7,"text":"x"}]})", 0, {{7, 9, "x"}}},
      {"limit clamps ends and starts",
       R"({"segments":[{"start":10,"end":30,"text":"a"},{"start":50,"text":"b"}]})",
       20,
       {{10, 20, "a"}, {20, 20.1, "b"}}},
      {"NaN limit means none",
       R"({"segments":[{"start":5e9,"text":"a"}]})",
       kNaN,
       {{1e9, 1e9 + 0.1, "a"}}},
      {"negative start raised to 0",
       R"({"segments":[{"start":-4,"end":1,"text":"a"}]})",
       0,
       {{0, 1, "a"}}},
      {"equal starts keep array order",
       R"({"segments":[{"start":5,"text":"first"},{"start":1,"text":"b"},
                       {"start":5,"text":"second"}]})",
       0,
       {{1, 5, "b"}, {5, 5.1, "first"}, {5, 7, "second"}}},
      {"null text does not fall back to content",
       R"({"segments":[{"start":1,"text":null,"content":"x"}]})",
       0,
       {}},
      {"content when text is absent",
       R"({"segments":[{"start":1,"content":" x "}]})",
       0,
       {{1, 3, "x"}}},
      {"null start does not fall back",
       R"({"segments":[{"start":null,"start_time":5,"text":"x"}]})",
       0,
       {{0, 2, "x"}}},
      {"start_time then timestamp",
       R"({"segments":[{"start_time":"5","timestamp":9,"text":"x"},{"timestamp":"0:09","text":"y"}]})",
       0,
       {{5, 9, "x"}, {9, 11, "y"}}},
      {"null end does not fall back to end_time",
       R"({"segments":[{"start":1,"end":null,"end_time":9,"text":"x"},{"start":4,"text":"y"}]})",
       0,
       {{1, 4, "x"}, {4, 6, "y"}}},
      {"end_time when end is absent",
       R"({"segments":[{"start":1,"end_time":"9","text":"x"}]})",
       0,
       {{1, 9, "x"}}},
      {"unreadable end is 0, then raised",
       R"({"segments":[{"start":1,"end":"soon","text":"x"}]})",
       0,
       {{1, 1.1, "x"}}},
      {"next element of any kind gives the end",
       R"({"segments":[{"start":1,"text":"x"},42]})",
       0,
       {{1, 1.1, "x"}}},
      {"absurd times",
       R"({"segments":[{"start":"inf","text":"a"},{"start":"-inf","end":"nan","text":"b"},
                       {"start":1e308,"end":-1e308,"text":"c"},{"start":"inf:-inf","text":"d"}]})",
       0,
       {{0, 0.1, "b"}, {0, 2, "d"}, {1e9, 1e9 + 0.1, "a"}, {1e9, 1e9 + 0.1, "c"}}},
      {"no segments member", R"({"text":"x"})", 0, {}},
      {"segments not an array", R"({"segments":{"start":1,"text":"x"}})", 0, {}},
      {"value not an object", R"([{"start":1,"text":"x"}])", 0, {}},
      {"no usable text", R"({"segments":[{"text":5},{"content":"  "},{"start":1}]})", 0, {}},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_cues_near(parse_segments(parse(c.json), c.limit), c.expected);
  }
}

// (i * 7) % 3 equals i % 3, so the three start groups alternate along the array. Within a group,
// each adjacent pair must rise by original index.
TEST(ParseSegments, LongListsWithEqualStartsKeepArrayOrder) {
  // Three start values over sixty elements: each group must keep its order.
  Json segments = Json::array();
  for (int i = 0; i < 60; ++i) {
    segments.push_back({{"start", (i * 7) % 3}, {"end", 10}, {"text", std::to_string(i)}});
  }
  const auto cues = parse_segments(Json{{"segments", segments}}, 0);
  ASSERT_EQ(cues.size(), 60u);
  for (std::size_t i = 1; i < cues.size(); ++i) {
    SCOPED_TRACE(cues[i].text);
    const bool same_start = cues[i - 1].start == cues[i].start;
    EXPECT_LE(cues[i - 1].start, cues[i].start);
    if (same_start) {
      EXPECT_LT(std::stoi(cues[i - 1].text), std::stoi(cues[i].text));
    }
  }
}

// A NaN start and end both read as 0, and the end is then raised to 0.1.
TEST(ParseSegments, NaNTimesBuiltInMemoryCountAsZero) {
  Json value = {{"segments", Json::array({{{"start", kNaN}, {"end", kNaN}, {"text", "x"}}})}};
  expect_cues_near(parse_segments(value, 0), {{0, 0.1, "x"}});
}

struct TimeCase {
  const char* name;
  Json value;
  double expected;
};

// Numbers are returned unchanged, except NaN, which gives 0. Texts are trimmed of Unicode white
// space, split on colons, and summed as hours, minutes and seconds; each part must be a plain
// decimal number. A malformed part, hexadecimal form, unit suffix, inner blank or NaN spelling
// gives 0, as does any value that is neither a number nor a text. Infinity spellings and overflow
// give ±inf. "inf:-inf" folds to inf·60 − inf, which is NaN, so it also gives 0.
TEST(ParseTimeValue, NumbersTextsAndColonParts) {
  const TimeCase cases[] = {
      {"integer", 90, 90},
      {"float", 2.5, 2.5},
      {"negative number kept", -3, -3},
      {"padded text", " 90 ", 90},
      {"Unicode padding", "\u3000 90\u00A0", 90},
      {"hours minutes seconds", "1:02:03.5", 3723.5},
      {"minutes seconds", "2:30", 150},
      {"parts trimmed", " 1 : 30 ", 90},
      {"exponent", "1e2", 100},
      {"leading plus", "+5", 5},
      {"fraction without integer", ".5", 0.5},
      {"integer with point", "5.", 5},
      {"negative text", "-1.5", -1.5},
      {"infinity", "inf", kInf},
      {"Infinity spelled out", "-Infinity", -kInf},
      {"plus INF", "+INF", kInf},
      {"overflow", "1e400", kInf},
      {"negative overflow", "-1e400", -kInf},
      {"underflow", "1e-400", 0},
      {"empty first part", ":30", 0},
      {"empty last part", "1:", 0},
      {"empty middle part", "1::2", 0},
      {"bad part", "1:x", 0},
      {"unit suffix", "5s", 0},
      {"hexadecimal float", "0x1p3", 0},
      {"hexadecimal integer", "0x10", 0},
      {"double sign", "+-5", 0},
      {"two minus signs", "--5", 0},
      {"bare exponent", "1e", 0},
      {"exponent only", "e5", 0},
      {"inner blank", "1 5", 0},
      {"decimal comma", "1,5", 0},
      {"partial infinity", "infin", 0},
      {"nan", "nan", 0},
      {"NaN", "NaN", 0},
      {"negative nan", "-nan", 0},
      {"nan with payload", "nan(1)", 0},
      {"folding to NaN", "inf:-inf", 0},
      {"colon with infinity", "1:inf", kInf},
      {"empty text", "", 0},
      {"blank text", "   ", 0},
      {"true", true, 0},
      {"null", nullptr, 0},
      {"array", Json::array({1}), 0},
      {"object", Json::object({{"s", 1}}), 0},
      {"NaN number", kNaN, 0},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_time_value(&c.value), c.expected);
  }
  // A missing value, passed as a null pointer, also reads as 0.
  EXPECT_EQ(parse_time_value(nullptr), 0);
}

}  // namespace
}  // namespace lorvane::cloud_asr
