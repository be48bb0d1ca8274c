// The service token: made once per service from the system's secure random
// source, and the rule that admits a request by it. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "server/http_framing.hpp"

namespace lorvane::server {

// Header that carries the token (its name compared in any ASCII case).
inline constexpr std::string_view kTokenHeader = "x-sundaro-token";
// Query value that carries the token (image addresses cannot send headers).
inline constexpr std::string_view kTokenQueryName = "token";

// 48 characters, each drawn independently and uniformly from A-Z, a-z, 0-9
// (random bytes from OpenSSL's generator seeded by the system, with
// rejection sampling so that no character is more likely than another).
std::string make_token();

// Byte-for-byte equality in time that does not depend on where the texts
// differ (only on their lengths).
bool token_equals(std::string_view given, std::string_view token);

// A request that carries the token header is admitted when every such header
// (trimmed of blanks and tabs) equals the token; one without the header when
// its query value `token` (form-decoded, the last one winning) equals it.
bool request_admitted(const HttpRequest& request, std::string_view token);

}  // namespace lorvane::server
