// The service's reply texts, byte for byte: the fixed CORS preflight, the
// head of every other reply, and the status lines and bodies of the replies
// that the service itself makes (the API's own replies come from the router).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvane::server {

// Sent whole for every OPTIONS request, before any token check.
inline constexpr std::string_view kCorsPreflightReply =
    "HTTP/1.1 204 No Content\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: content-type, x-sundaro-token\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n\r\n";
static_assert(kCorsPreflightReply.size() == 208);

// Interim reply to "Expect: 100-continue" before the body is read.
inline constexpr std::string_view kContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";

inline constexpr std::string_view kStatusOk = "200 OK";
inline constexpr std::string_view kStatusBadRequest = "400 Bad Request";
inline constexpr std::string_view kStatusUnauthorized = "401 Unauthorized";
inline constexpr std::string_view kStatusNotFound = "404 Not Found";
inline constexpr std::string_view kStatusTooLarge = "413 Payload Too Large";

inline constexpr std::string_view kApiContentType = "application/json; charset=utf-8";
inline constexpr std::string_view kJsonContentType = "application/json";

inline constexpr std::string_view kUnauthorizedBody = R"({"error":"unauthorized"})";
inline constexpr std::string_view kFrameNotFoundBody = R"({"error":"not found"})";
// Messages of the framing refusals (their bodies are {"error": message}).
inline constexpr std::string_view kBadRequestMessage = "请求格式错误";
inline constexpr std::string_view kTooLargeMessage = "请求过大";

// "HTTP/1.1 {status}\r\nContent-Type: {type}\r\nContent-Length: {length}\r\n
// Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n".
std::string reply_head(std::string_view status, std::string_view content_type,
                       std::size_t body_length);

// The head followed by the body.
std::string whole_reply(std::string_view status, std::string_view content_type,
                        std::string_view body);

}  // namespace lorvane::server
