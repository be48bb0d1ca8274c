// Calendar dates and instants held at a fixed UTC offset, with the few
// formats the program writes. Pure functions, except local_today(), which
// reads the clock and the computer's time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lorvane {

struct CalendarDate {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  bool operator==(const CalendarDate&) const = default;
};

// An instant (seconds since 1970-01-01T00:00:00Z) seen at a fixed offset.
struct OffsetDateTime {
  std::int64_t unix_seconds = 0;
  std::int32_t offset_seconds = 0;  // east of UTC
};

// Today's date in the computer's local time zone.
CalendarDate local_today();

// The instant at the given offset, or nothing when its local date falls
// outside the years 0000 to 9999 (what RFC 3339 can write).
std::optional<OffsetDateTime> at_offset(std::int64_t unix_seconds, std::int32_t offset_seconds);

// "%Y-%m-%d".
std::string format_date(const CalendarDate& date);
// The local calendar date of an instant at its offset.
CalendarDate date_of(const OffsetDateTime& time);
// "%Y-%m-%d %H:%M" at the instant's own offset.
std::string format_minutes(const OffsetDateTime& time);
// RFC 3339 with seconds and the numeric offset: 2024-05-01T20:00:00+08:00.
std::string format_rfc3339(const OffsetDateTime& time);

// Whole seconds of a time held as a float: negative values and NaN give 0,
// the fraction is cut off, values beyond the u64 range give its largest value.
std::uint64_t whole_seconds(double seconds);

// A float truncated toward zero into i64, saturating; NaN gives 0.
std::int64_t saturating_i64(double value);
// A float truncated toward zero into u64, saturating; negatives and NaN give 0.
std::uint64_t saturating_u64(double value);

}  // namespace lorvane
