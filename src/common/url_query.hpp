// The query of an absolute URL as decoded name/value pairs, the way a form
// reads them ("+" as blank, percent escapes decoded). Pure and thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "common/http.hpp"

namespace lorvane {

// Pairs of an application/x-www-form-urlencoded text, in order: pieces split
// at "&" (empty ones skipped), name and value at the first "=" (a piece
// without one has the empty value). Bad escapes stay as written; decoded
// bytes that are not UTF-8 become U+FFFD.
http::QueryPairs form_decode(std::string_view text);

// The decoded query pairs of an absolute URL (any scheme); nothing when the
// text is not one. A URL without query gives no pairs.
std::optional<http::QueryPairs> url_query_pairs(std::string_view url);

}  // namespace lorvane
