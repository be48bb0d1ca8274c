// A GET whose body is read with a size limit, for the module's two requests
// (the storyboard record and the sprite sheet), so that a reply that never
// ends cannot fill the memory. Blocking; uses the caller's client.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "common/http.hpp"

namespace lorvane::storyboard {

struct FetchError {
  enum class Kind {
    Send,  // not sent, or a status outside 2xx
    Body,  // the head arrived but the body could not be read (or was too long)
  };
  Kind kind;
  std::string cause;
};

// The whole body of a 2xx response of at most max_bytes, or why not. The cause
// of a failed status is the client's status text.
tl::expected<std::string, FetchError> fetch_body(http::Client& client, const http::Request& request,
                                                 std::uint64_t max_bytes);

}  // namespace lorvane::storyboard
