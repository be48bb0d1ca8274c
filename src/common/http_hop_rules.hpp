// The per-hop header rules of the HTTP client (see common/http.hpp): which of
// a request's headers go out on one hop of its redirect chain, and whether a
// redirect may carry the body on. Internal to the client; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.hpp"

namespace lorvane::http::detail {

// Where one hop goes, seen from the request's own origin.
struct HopTarget {
  std::string host;             // lower case, as the filter gets it
  bool other_origin = true;     // not the request's own origin (or unreadable)
  bool cookie_allowed = false;  // https, or a loopback host
};

HopTarget hop_target(const std::optional<Origin>& request_origin, std::string_view url);

// True for the default secret names and for the caller's `extra` ones (any case).
bool is_secret_header(std::string_view name, const std::vector<std::string>& extra);

// True when `header` goes out on the hop: the filter (when set) agrees, a
// Cookie only where cookies may go, a secret on another origin only when a
// filter is set and agreed.
bool header_goes(const Header& header, const HopTarget& hop, const HeaderFilter& filter,
                 const std::vector<std::string>& extra_secrets);

}  // namespace lorvane::http::detail
