#include "storyboard/download.hpp"

#include <fmt/format.h>

#include <optional>

namespace lorvane::storyboard {
namespace {

constexpr std::string_view kBodyTooLong = "内容超过 {} 字节的上限";

tl::unexpected<FetchError> failure(FetchError::Kind kind, std::string cause) {
  return tl::unexpected<FetchError>(FetchError{kind, std::move(cause)});
}

}  // namespace

tl::expected<std::string, FetchError> fetch_body(http::Client& client, const http::Request& request,
                                                 std::uint64_t max_bytes) {
  std::optional<http::Response> head;
  bool too_long = false;
  std::string body;
  const auto on_head = [&](const http::Response& response) {
    head = response;
    if (!response.ok()) return false;  // the status decides; the body is not needed
    if (response.content_length && *response.content_length > max_bytes) {
      too_long = true;
      return false;
    }
    return true;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    if (chunk.size() > max_bytes - body.size()) {
      too_long = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto sent = client.send_streamed(request, on_head, on_chunk);

  if (head && !head->ok()) return failure(FetchError::Kind::Send, http::status_error_text(*head));
  if (too_long) {
    return failure(FetchError::Kind::Body, fmt::format(fmt::runtime(kBodyTooLong), max_bytes));
  }
  if (!sent) return failure(head ? FetchError::Kind::Body : FetchError::Kind::Send, sent.error());
  if (!sent->ok()) return failure(FetchError::Kind::Send, http::status_error_text(*sent));
  if (sent->body_error) return failure(FetchError::Kind::Body, *sent->body_error);
  return body;
}

}  // namespace lorvane::storyboard
