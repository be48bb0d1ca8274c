// The search module's plain readers of reply members. Unlike the platform
// client's readers they keep strings exactly as sent: no entity decoding, no
// trimming. The argument is the result of a member lookup, so it may be
// absent (nullptr). They never fail; pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.hpp"

namespace lorvane::search {

// Absent or null: ""; true/false: "true"/"false"; a number: its JSON text
// (integers in decimal); a string: exactly as sent; arrays and objects: "".
std::string value_text(const Json* value);
// A string of [+-]digits (trimmed) that fits; an integer as it is; a float
// truncated and saturated (NaN 0); everything else 0.
std::int64_t value_i64(const Json* value);
// A string of [+]digits (trimmed) that fits; a non-negative integer as it is;
// a float truncated and saturated (negative and NaN 0); everything else 0.
std::uint64_t value_u64(const Json* value);

}  // namespace lorvane::search
