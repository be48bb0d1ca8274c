// The query of an absolute URL as decoded name/value pairs, read by
// http::form_decode ("+" as blank, percent escapes decoded). Pure and
// thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "common/http.hpp"

namespace lorvane {

// The decoded query pairs of an absolute URL (any scheme); nothing when the
// text is not one. A URL without query gives no pairs.
std::optional<http::QueryPairs> url_query_pairs(std::string_view url);

}  // namespace lorvane
