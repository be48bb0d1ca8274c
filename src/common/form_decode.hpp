// Decoding of application/x-www-form-urlencoded texts (URL queries and form
// bodies) by the WHATWG URL standard's parsing rules, the counterpart of
// http::form_encode: pairs split at "&", name and value split at the first
// "=", "+" read as a blank, "%XX" escapes decoded (a "%" not followed by two
// hexadecimal digits is kept as it stands), empty pairs skipped, a pair
// without "=" taken with an empty value, and the bytes read as UTF-8 with
// each maximal invalid subsequence replaced by U+FFFD. Pure and thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/http.hpp"

namespace lorvane::http {

// Every pair of the text, in order, repeats kept.
QueryPairs form_decode(std::string_view text);

// Name -> value; when a name occurs more than once the last value wins.
using QueryMap = std::map<std::string, std::string, std::less<>>;
QueryMap form_decode_map(std::string_view text);

// The value of `name` in the map, or the empty text when it is missing.
std::string query_value(const QueryMap& query, std::string_view name);

// "%XX" escapes decoded, other bytes kept (no "+" rule, no UTF-8 check).
std::string percent_decode(std::string_view text);

// The bytes read as UTF-8 the way the WHATWG encoding standard decodes: valid
// text is unchanged, each maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace lorvane::http
