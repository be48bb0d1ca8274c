/*
 * Copies the request to set its body limit, then sorts failures into Send (no response, or a
 * status outside 2xx) and Body (cut at the limit, or a read error).
 */
#include "storyboard/download.hpp"

#include <fmt/format.h>

namespace lorvane::storyboard {
namespace {

constexpr std::string_view kBodyTooLong = "内容超过 {} 字节的上限";

tl::unexpected<FetchError> failure(FetchError::Kind kind, std::string cause) {
  return tl::unexpected<FetchError>(FetchError{kind, std::move(cause)});
}

}  // namespace

tl::expected<std::string, FetchError> fetch_body(http::Client& client, const http::Request& request,
                                                 std::uint64_t max_bytes) {
  http::Request limited = request;
  limited.max_body_bytes = max_bytes;
  auto sent = client.send(limited);
  if (!sent) return failure(FetchError::Kind::Send, sent.error());
  if (!sent->ok()) return failure(FetchError::Kind::Send, http::status_error_text(*sent));
  // Truncation is checked before any body error, so an overlong reply always names the limit in
  // its cause.
  if (sent->body_truncated) {
    return failure(FetchError::Kind::Body, fmt::format(fmt::runtime(kBodyTooLong), max_bytes));
  }
  if (sent->body_error) return failure(FetchError::Kind::Body, *sent->body_error);
  return std::move(sent->body);
}

}  // namespace lorvane::storyboard
