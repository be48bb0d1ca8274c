// The integer readers are the platform client's (the same rules); only the
// text reader differs, as it keeps strings untouched.
#include "search/readers.hpp"

#include "bilibili/readers.hpp"

namespace lorvane::search {

std::string value_text(const Json* value) {
  if (value != nullptr && value->is_string()) return value->get<std::string>();
  return bilibili::json_text(value);
}

std::int64_t value_i64(const Json* value) { return bilibili::json_i64(value); }

std::uint64_t value_u64(const Json* value) { return bilibili::json_u64_or(value, 0); }

}  // namespace lorvane::search
