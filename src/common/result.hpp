// Result<T>: the value of a fallible operation, or the user-facing message
// that explains why it failed. Messages are complete sentences meant for the
// user; no error codes of our own exist. Thread-agnostic value types.
#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace lorvane {

template <class T>
using Result = tl::expected<T, std::string>;

// Shorthand for returning a failure: `return fail("...");`.
inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

}  // namespace lorvane
