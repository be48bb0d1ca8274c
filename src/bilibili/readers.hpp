// Lenient readers of the platform's JSON replies: they turn a member (which
// may be absent: nullptr) into a text, a number or a flag and never fail; a
// missing or malformed member gives the default. Also the HTML entity decoder
// and the URL normaliser they rely on. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace lorvane::bilibili {

// String: entities decoded, then trimmed; booleans and numbers as their JSON
// text; anything else the empty text.
std::string json_text(const Json* member);
std::int64_t json_i64(const Json* member);
std::uint64_t json_u64_or(const Json* member, std::uint64_t fallback);
double json_f64(const Json* member);
bool json_bool(const Json* member);

// Decodes the few entities the platform uses; "&amp;" last, so a doubly
// escaped entity stays escaped once.
std::string unescape_html_entities(std::string_view text);
// Trims; "//x" becomes "https://x", "http://x" becomes "https://x".
std::string normalize_url(std::string_view text);

}  // namespace lorvane::bilibili
