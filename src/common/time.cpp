/*
 * Converts between Unix seconds and proleptic Gregorian dates through day counts, then formats
 * them. local_parts turns an OffsetDateTime into a local date and time, and the date and RFC 3339
 * formatters all go through it. at_offset limits instants to local years 0000–9999, and only
 * instants it accepts are guaranteed four-digit years. The saturating helpers turn doubles into
 * integers without undefined casts.
 */
#include "common/time.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace lorvane {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so February ends the year and its leap day needs no special
  // case. Worked example: 1970-01-01 becomes y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4
  // × 146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil: day 0 is 1970-01-01 and day −1 is 1969-12-31. The month and year
// are shifted back from the March-based year at the end.
CalendarDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CalendarDate{static_cast<int>(y + (m <= 2)), m, d};
}

struct LocalParts {
  CalendarDate date;
  unsigned hour, minute, second;
};

LocalParts local_parts(const OffsetDateTime& t) {
  const std::int64_t local = t.unix_seconds + t.offset_seconds;
  std::int64_t days = local / kSecondsPerDay;
  // C++ division truncates toward zero, so a negative remainder is folded into the previous day.
  // Worked example: local −1 gives days 0 and rest −1, which become days −1 and rest 86399, that
  // is 1969-12-31 23:59:59.
  std::int64_t rest = local % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  return LocalParts{civil_from_days(days), static_cast<unsigned>(rest / 3600),
                    static_cast<unsigned>(rest % 3600 / 60), static_cast<unsigned>(rest % 60)};
}

}  // namespace

CalendarDate local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r is the POSIX reentrant form and fills parts from the computer's time zone.
  localtime_r(&now, &parts);
  return CalendarDate{parts.tm_year + 1900, static_cast<unsigned>(parts.tm_mon + 1),
                      static_cast<unsigned>(parts.tm_mday)};
}

std::optional<OffsetDateTime> at_offset(std::int64_t unix_seconds, std::int32_t offset_seconds) {
  const std::int64_t first = days_from_civil(0, 1, 1) * kSecondsPerDay;
  const std::int64_t last = days_from_civil(10000, 1, 1) * kSecondsPerDay - 1;
  // Compare before adding so that extreme inputs cannot overflow.
  if (unix_seconds < first - offset_seconds || unix_seconds > last - offset_seconds) {
    return std::nullopt;
  }
  return OffsetDateTime{unix_seconds, offset_seconds};
}

std::string format_date(const CalendarDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

CalendarDate date_of(const OffsetDateTime& time) { return local_parts(time).date; }

std::string format_minutes(const OffsetDateTime& time) {
  const LocalParts p = local_parts(time);
  return fmt::format("{} {:02}:{:02}", format_date(p.date), p.hour, p.minute);
}

std::string format_rfc3339(const OffsetDateTime& time) {
  const LocalParts p = local_parts(time);
  const std::int32_t offset = time.offset_seconds;
  // Worked example: an offset of −19800 gives "-05:30". Seconds left over from the offset's
  // minutes are not written.
  const char sign = offset < 0 ? '-' : '+';
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{}T{:02}:{:02}:{:02}{}{:02}:{:02}", format_date(p.date), p.hour, p.minute,
                     p.second, sign, magnitude / 3600, magnitude % 3600 / 60);
}

std::uint64_t whole_seconds(double seconds) { return saturating_u64(seconds); }

std::int64_t saturating_i64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is the first double past the i64 range, so casting it or any larger value would be
  // undefined. −2^63 itself is exact and casts normally.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::uint64_t saturating_u64(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  // 2^64 is the first double that no longer fits in u64.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace lorvane
