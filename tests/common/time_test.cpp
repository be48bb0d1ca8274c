/*
 * Tests the time helpers. at_offset turns Unix seconds into a time at a fixed UTC offset, and
 * refuses instants whose local date falls outside years 0000 to 9999. The results are formatted as
 * a date, as minutes and as RFC 3339. whole_seconds and saturating_i64 convert doubles by
 * truncating and clamping. local_today is checked only for plausibility.
 */
#include "common/time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lorvane {
namespace {

// An offset in seconds east of UTC, +08:00.
constexpr std::int32_t kBeijing = 8 * 3600;

TEST(OffsetTime, FormatsAtItsOwnOffset) {
  struct Case {
    std::int64_t unix_seconds;
    std::int32_t offset;
    const char* date;
    const char* minutes;
    const char* rfc3339;
  };
  // Epoch 0 at +8 h reads 08:00 on 1970-01-01. -1 at offset 0 must give the last second of 1969,
  // so negative seconds round down to the earlier day, not toward zero. -5 h 30 min is formatted
  // "-05:30". The last case lands on the final local second of 9999.
  const Case cases[] = {
      {0, kBeijing, "1970-01-01", "1970-01-01 08:00", "1970-01-01T08:00:00+08:00"},
      {1714565109, kBeijing, "2024-05-01", "2024-05-01 20:05", "2024-05-01T20:05:09+08:00"},
      {1714492800 - 1, kBeijing, "2024-04-30", "2024-04-30 23:59", "2024-04-30T23:59:59+08:00"},
      {-1, 0, "1969-12-31", "1969-12-31 23:59", "1969-12-31T23:59:59+00:00"},
      {951782400, -5 * 3600 - 1800, "2000-02-28", "2000-02-28 18:30", "2000-02-28T18:30:00-05:30"},
      {253402300799 - kBeijing, kBeijing, "9999-12-31", "9999-12-31 23:59",
       "9999-12-31T23:59:59+08:00"},
  };
  for (const Case& c : cases) {
    const auto t = at_offset(c.unix_seconds, c.offset);
    ASSERT_TRUE(t.has_value()) << c.rfc3339;
    EXPECT_EQ(format_date(date_of(*t)), c.date);
    EXPECT_EQ(format_minutes(*t), c.minutes);
    EXPECT_EQ(format_rfc3339(*t), c.rfc3339);
  }
}

TEST(OffsetTime, UnrepresentableInstantsAreRefused) {
  // The last two values are one second past the local end of 9999 and one second before local
  // 0000-01-01T00:00, as the check after the loop shows.
  const std::int64_t cases[] = {std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min(), 253402300800 - kBeijing,
                                -62167219200 - kBeijing - 1};
  for (std::int64_t seconds : cases) {
    EXPECT_FALSE(at_offset(seconds, kBeijing).has_value()) << seconds;
  }
  EXPECT_TRUE(at_offset(-62167219200 - kBeijing, kBeijing).has_value());  // 0000-01-01T00:00
}

TEST(WholeSeconds, ClampsAndTruncates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::uint64_t whole;
    std::int64_t signed_value;
  };
  // whole_seconds maps negatives and NaN to 0 and truncates 61.5 to 61. saturating_i64 truncates
  // -3.7 to -3, maps NaN to 0 and clamps the infinities. 2^63 still fits the unsigned result but
  // saturates the signed one.
  const Case cases[] = {
      {0.0, 0, 0},
      {0.9, 0, 0},
      {61.5, 61, 61},
      {-3.7, 0, -3},
      {nan, 0, 0},
      {inf, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {-inf, 0, std::numeric_limits<std::int64_t>::min()},
      {1e300, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {9223372036854775808.0, 9223372036854775808ull, std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole_seconds(c.value), c.whole) << c.value;
    EXPECT_EQ(saturating_i64(c.value), c.signed_value) << c.value;
  }
}

TEST(LocalToday, IsAPlausibleDate) {
  const CalendarDate today = local_today();
  // The current date depends on the clock, so only its range is checked.
  EXPECT_GE(today.year, 2024);
  EXPECT_GE(today.month, 1u);
  EXPECT_LE(today.month, 12u);
  EXPECT_EQ(format_date(CalendarDate{2024, 5, 1}), "2024-05-01");
}

}  // namespace
}  // namespace lorvane
