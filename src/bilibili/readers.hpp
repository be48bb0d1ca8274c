// Lenient readers of the platform's JSON replies: they turn a member (which
// may be absent: nullptr) into a text, a number or a flag and never fail; a
// missing or malformed member gives the default. Also the HTML entity decoder
// and the URL normaliser they rely on. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace lorvane::bilibili {

// String: entities decoded, then trimmed; booleans and numbers as their JSON
// text (integers in decimal, floats in their shortest exact form with a
// fraction or an exponent); anything else the empty text.
std::string json_text(const Json* member);
// Integers as they are (an unsigned value above the signed range keeps its bit
// pattern), floats truncated and saturated, texts of [+-]digits; else 0.
std::int64_t json_i64(const Json* member);
// Non-negative integers as they are, negative numbers 0, floats truncated and
// saturated, texts of [+]digits; anything else (a "-" text included) the fallback.
std::uint64_t json_u64_or(const Json* member, std::uint64_t fallback);
// Numbers as floats, texts through the standard text-to-float conversion; else 0.
double json_f64(const Json* member);
// true/false as they are, integers not 0, texts other than "", "0" and "false"
// (any case); floats and everything else false.
bool json_bool(const Json* member);

// A run of ASCII digits 0-9 (nothing else, no sign) as an unsigned 64-bit
// number; nothing when the text is empty, holds another character or is too large.
std::optional<std::uint64_t> parse_ascii_u64(std::string_view digits);

// Decodes the few entities the platform uses; "&amp;" last, so a doubly
// escaped entity stays escaped once.
std::string unescape_html_entities(std::string_view text);
// Trims; "//x" becomes "https://x", "http://x" becomes "https://x".
std::string normalize_url(std::string_view text);

}  // namespace lorvane::bilibili
