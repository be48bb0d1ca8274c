/*
 * Checks the tile-selection helpers against worked cases. choose_tiles is expected to rank tiles
 * by change score, keep picks at least a minimum gap apart, then top up from tiles that have
 * detail, then from an even spread, and return ascending indices. The step test shows that
 * select_spaced, fill_from_detailed and fill_evenly each only append to the shared taken list.
 * Further tests pin minimum_gap, tile_times and keyframe_file_name.
 */
#include "storyboard/selection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lorvane::storyboard {
namespace {

// Used where n is far above any tile count, so the expected result must be bounded by the tile
// count alone.
constexpr std::uint64_t kHugeN = std::numeric_limits<std::uint64_t>::max();

struct ChoiceCase {
  std::string name;
  std::vector<double> detail;
  std::vector<double> change;
  std::uint64_t n;
  std::vector<std::size_t> expected;
};

std::vector<double> filled(std::size_t count, double value) {
  return std::vector<double>(count, value);
}

std::vector<double> with(std::vector<double> values,
                         std::initializer_list<std::pair<std::size_t, double>> set) {
  for (auto [i, v] : set) values[i] = v;
  return values;
}

TEST(ChooseTiles, PicksByChangeThenFillsAsDescribed) {
  // Trace of the T=100 case, where the gap is 5: 40 is taken, then 38, 44 and 36 are passed over
  // because each lies within 4 of it. 45 and 35 are exactly 5 away and are taken, and 60, 80 and
  // 10 complete the six.
  const std::vector<ChoiceCase> cases = {
      // The four worked examples.
      {"T=12 n=3: ranked 5, 6, 9 all taken (gap 1)",
       filled(12, 10.0),
       with(filled(12, 0.0), {{5, 40}, {6, 30}, {9, 20}}),
       3,
       {5, 6, 9}},
      {"T=100 n=6: gap 5 passes over 36..44 once 40 is taken",
       filled(100, 10.0),
       with(filled(100, 0.0), {{40, 50},
                               {38, 49},
                               {44, 48},
                               {36, 47},
                               {45, 46},
                               {35, 45},
                               {60, 44},
                               {80, 43},
                               {10, 42}}),
       6,
       {10, 35, 40, 45, 60, 80}},
      {"T=10 n=4: tile 3 ranked, detailed fill with step 3",
       filled(10, 10.0),
       with(filled(10, 0.0), {{3, 1}}),
       4,
       {0, 3, 4, 7}},
      {"T=10 n=4: every tile blank, even fill at ratio 2.5",
       filled(10, 0.0),
       filled(10, 0.0),
       4,
       {0, 2, 5, 7}},
      // Further cases.
      {"equal scores keep ascending order (stable ranking)",
       filled(12, 10.0),
       with(filled(12, 0.0), {{7, 5}, {2, 5}, {4, 5}}),
       2,
       {2, 4}},
      {"one pick among equal scores is the lowest tile",
       filled(12, 10.0),
       with(filled(12, 0.0), {{7, 5}, {2, 5}, {4, 5}}),
       1,
       {2}},
      {"detailed fill steps through the rest",
       with(filled(20, 0.0),
            {{0, 9}, {2, 9}, {4, 9}, {6, 9}, {8, 9}, {10, 9}, {12, 9}, {14, 9}, {16, 9}, {18, 9}}),
       filled(20, 0.0),
       4,
       {0, 4, 8, 12}},
      {"all three steps contribute",
       with(filled(10, 0.0), {{4, 7}, {5, 7}}),
       with(filled(10, 0.0), {{5, 3}}),
       5,
       {0, 2, 4, 5, 6}},
      {"a change on tile 0 is ignored",
       filled(3, 10.0),
       with(filled(3, 0.0), {{0, 99}, {2, 1}}),
       1,
       {2}},
      {"n above T: every tile once", filled(5, 0.0), filled(5, 0.0), 9, {0, 1, 2, 3, 4}},
      {"huge n: every tile once, without walking n values",
       filled(5, 10.0),
       with(filled(5, 0.0), {{3, 2}}),
       kHugeN,
       {0, 1, 2, 3, 4}},
      {"huge n, every tile blank: the even fill takes all",
       filled(4, 0.0),
       filled(4, 0.0),
       kHugeN,
       {0, 1, 2, 3}},
      {"n = 0 takes nothing", filled(5, 10.0), filled(5, 1.0), 0, {}},
      {"no tiles", {}, {}, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_tiles(c.detail, c.change, c.n), c.expected);
  }
}

// Every row fits tiles divided by n divided by 3, but never below 1. For example 100 / 6 = 16 and
// 16 / 3 = 5, while 10 / 4 = 2 and 2 / 3 = 0, raised to 1.
TEST(ChooseTiles, MinimumGap) {
  struct Case {
    std::uint64_t tiles, n, gap;
  };
  // kHugeN / 3 + 1 is the smallest n whose triple exceeds the 64-bit range.
  const Case cases[] = {{12, 3, 1},
                        {100, 6, 5},
                        {10, 4, 1},
                        {1000, 1, 333},
                        {0, 1, 1},
                        {100, kHugeN, 1},
                        {100, kHugeN / 3 + 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tiles << " tiles, n=" << c.n);
    EXPECT_EQ(minimum_gap(c.tiles, c.n), c.gap);
  }
}

TEST(ChooseTiles, StepsAppendToWhatIsTaken) {
  // Each step leaves what is taken alone and only appends.
  std::vector<std::size_t> taken = {6};
  // Tile 5 lies 1 from the already taken 6 and is skipped. Tile 9 is exactly 3 away and is
  // accepted, so a distance equal to the gap is far enough. Tile 2 is then 4 from 6 and 7 from 9.
  select_spaced(std::vector<std::size_t>{5, 9, 2}, 3, 3, taken);
  EXPECT_EQ(taken, (std::vector<std::size_t>{6, 9, 2}));

  taken = {1};
  // With 1 already taken, two tiles are still wanted, so positions 0 and 2 of the rest give tiles
  // 0 and 3.
  fill_from_detailed(std::vector<std::size_t>{0, 1, 2, 3, 4, 5}, 3, taken);
  EXPECT_EQ(taken, (std::vector<std::size_t>{1, 0, 3}));  // rest 0, 2, 3, 4, 5; step 5 div 2

  // The even spread at ratio 2.5 rounds 0, 2.5, 5 and 7.5 down, and tile 0 is already taken, so
  // only three are appended.
  taken = {0};
  fill_evenly(10, 4, taken);  // 0 (taken), 2, 5, 7
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 2, 5, 7}));
}

// Times come from the index, cut to the tile count. With no index they are i × duration / tiles,
// or zeros when the duration is absent, zero, negative or NaN.
TEST(TileTimes, FollowsIndexOrDuration) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> index;
    std::uint64_t tiles;
    std::optional<double> duration;
    std::vector<double> expected;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"shorter index: only its tiles", {5, 6, 7}, 4, 100.0, {5, 6, 7}},
      {"longer index: the first tiles values", {1, 2, 3, 4, 5, 6}, 4, 100.0, {1, 2, 3, 4}},
      {"index as long as the grid", {9, 8}, 2, std::nullopt, {9, 8}},
      {"negative times kept", {-5, 3}, 2, std::nullopt, {-5, 3}},
      {"no index: spread over the duration", {}, 4, 100.0, {0, 25, 50, 75}},
      {"no index: thirds", {}, 3, 10.0, {0, 10.0 / 3, 20.0 / 3}},
      {"no index, duration 0", {}, 3, 0.0, {0, 0, 0}},
      {"no index, no duration", {}, 3, std::nullopt, {0, 0, 0}},
      {"no index, negative duration", {}, 2, -4.0, {0, 0}},
      {"no index, NaN duration", {}, 2, nan, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tile_times(c.index, c.tiles, c.duration), c.expected);
  }
}

// Ordinal, minutes and seconds are padded to two digits but never cut: 125 minutes stays 125,
// ordinal 123 keeps three digits, and 60 minutes is not carried into hours.
TEST(KeyframeFileName, PadsToTwoDigitsWithoutWrappingMinutes) {
  struct Case {
    std::uint64_t ordinal, minutes, seconds;
    std::string expected;
  };
  const Case cases[] = {{3, 125, 25, "03_125-25.jpg"},
                        {1, 0, 0, "01_00-00.jpg"},
                        {12, 5, 59, "12_05-59.jpg"},
                        {123, 60, 7, "123_60-07.jpg"}};
  for (const auto& c : cases) {
    EXPECT_EQ(keyframe_file_name(c.ordinal, c.minutes, c.seconds), c.expected);
  }
}

}  // namespace
}  // namespace lorvane::storyboard
