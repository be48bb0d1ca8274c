// Turns what transcription services answer into timed cues: a plain text
// without times is cut into sentence-sized pieces spread over a known stretch
// of time by their length; a JSON list of timed segments is read, its missing
// or impossible times repaired, and sorted by start. Pure functions: no state,
// no input or output, no failure; an input they cannot use gives an empty
// list or the value 0. Safe to call from any thread.
//
// Times that are not numbers never come out of parse_time_value and
// parse_segments: a NaN time counts as unreadable (0), and every clamp here
// uses IEEE maxNum/minNum (std::fmax/std::fmin), so a NaN operand yields the
// other operand. Infinite or absurd times are clamped to the limit.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "bilibili/subtitles.hpp"
#include "common/json.hpp"

namespace lorvane::cloud_asr {

// Shortest length of a piece cut from a plain text, seconds.
inline constexpr double kMinPieceSeconds = 0.3;
// Length assumed for each piece when the duration is unknown, seconds.
inline constexpr double kUnknownPieceSeconds = 2.5;
// Shortest length of a segment, seconds.
inline constexpr double kMinSegmentSeconds = 0.1;
// Length given to a last segment that has no end, seconds.
inline constexpr double kLastSegmentSeconds = 2.0;
// The time limit when none is given, seconds.
inline constexpr double kNoTimeLimitSeconds = 1e9;

// Cuts `text` at line breaks and sentence ends (! ; ? ！ ； ？ 。) into
// trimmed, non-empty pieces and gives each a share of `duration` (0 or less:
// 2.5 s a piece) proportional to its character count, at least 0.3 s,
// starting at `start`; the last piece ends at start + duration unless the
// minimum pushes it further. Emitted times are rounded to 0.01 s (halves
// away from zero); the running cursor is not. Blank text gives no cues.
std::vector<bilibili::Cue> split_text_into_cues(std::string_view text, double start,
                                                double duration);

// Reads the `segments` array of `value` (an object) into cues: start from
// `start`/`start_time`/`timestamp`, end from `end`/`end_time` (else the next
// element's start, else start + 2 s), text from `text`/`content` (a fallback
// key only when the key before it is absent). Elements without a usable text
// are skipped; starts are clamped to [0, limit], ends to at least start +
// 0.1 s and at most limit (0 or less: 10^9 s). The result is sorted by start,
// stably. Anything else gives the empty list.
std::vector<bilibili::Cue> parse_segments(const Json& value, double limit);

// Seconds of a time value: a JSON number as it is; a string trimmed and read
// as a decimal number (infinity spellings accepted), or as ":"-separated
// parts folded by 60 (1:02:03.5 is 3723.5). An absent value (nullptr), any
// other type, an unreadable text or NaN gives 0.
double parse_time_value(const Json* value);

// A decimal floating-point text (optional sign, digits with an optional
// fraction, optional exponent, or an infinity spelling), consumed whole;
// nothing for hexadecimal forms, trailing text or NaN.
std::optional<double> read_decimal(std::string_view text);

}  // namespace lorvane::cloud_asr
