// Reading one HTTP/1.1 request off a connection's bytes: where the head ends,
// how long the body is (Content-Length only; no chunked bodies), and the
// request's method, target, headers and body as texts. Pure functions; the
// connection (connection.hpp) feeds them what it has received so far.
//
// The head ends at its first empty line (lines end with a line feed, one
// carriage return before it dropped, so bare line feeds work too). Texts are
// read as UTF-8 with invalid sequences replaced by U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "common/http.hpp"

namespace lorvane::server {

// Head and body together may not be longer than this.
inline constexpr std::size_t kMaxRequestBytes = 16384;

struct HttpRequest {
  std::string method = "GET";  // first word of the request line, upper-cased
  std::string target = "/";    // second word
  std::string path;            // target up to its first "?"
  std::string query;           // what follows that "?"
  http::Headers headers;       // split at the first colon, values as sent
  std::string body;

  // Values of every header of that name (ASCII case-insensitive).
  std::vector<std::string_view> header_values(std::string_view name) const;
};

// The method upper-cased by the Unicode mapping ("get" -> "GET"); ASCII
// methods take a quick path with the same result.
std::string upper_method(std::string_view method);

// Size of the head, up to and including its empty line, or nothing while
// that line has not arrived.
std::optional<std::size_t> find_head_end(std::string_view received);

// The request's line and headers from the head bytes (the whole text when
// the peer ended before the empty line), with `body` as the body.
HttpRequest parse_request(std::string_view head, std::string_view body);

// The text without the blanks and tabs around it (HTTP's optional white
// space around header values).
std::string_view trim_ows(std::string_view text);

enum class FramingError { BadRequest, TooLarge };
struct BodyFraming {
  std::size_t content_length = 0;  // no Content-Length: no body
  bool expect_continue = false;    // "Expect: 100-continue"
};
// How the body is framed: any Transfer-Encoding, or a Content-Length that is
// not a plain decimal number or differs from another one, is BadRequest; a
// head and body longer than kMaxRequestBytes is TooLarge.
tl::expected<BodyFraming, FramingError> body_framing(const HttpRequest& head,
                                                     std::size_t head_size);

}  // namespace lorvane::server
