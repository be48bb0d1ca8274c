/*
 * Splits a raw HTTP/1 request into its parts. find_head_end scans the received bytes for the blank
 * line that ends the head. parse_request reads the request line and headers from that head and
 * converts both head and body to UTF-8 lossily. body_framing then decides, from the parsed headers
 * and the head's size, how many body bytes follow and whether the client waits for 100 Continue.
 * Lines may end in CRLF or a bare LF.
 */
#include "server/http_framing.hpp"

#include <charconv>

#include "common/form_decode.hpp"
#include "common/text.hpp"

namespace lorvane::server {
namespace {

std::string_view without_cr(std::string_view line) {
  // Stripping a trailing CR lets CRLF and bare-LF lines read the same.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The first two words of the request line, words being separated by runs of
// Unicode white space.
void read_request_line(std::string_view line, HttpRequest& request) {
  // Example: "get  /a?b=1 HTTP/1.1" gives method "GET", target "/a?b=1", path "/a" and query
  // "b=1". Words past the second are ignored, and a missing word leaves the field at its default.
  const std::u32string text = decode_utf8(line);
  std::u32string words[2];
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < 2;) {
    while (i < text.size() && is_unicode_white_space(text[i])) ++i;
    if (i == text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && !is_unicode_white_space(text[i])) ++i;
    words[count++] = text.substr(start, i - start);
  }
  if (count > 0) request.method = upper_method(encode_utf8(words[0]));
  if (count > 1) request.target = encode_utf8(words[1]);
  // With no '?', substr(0, npos) keeps the whole target as the path and the query is empty.
  const std::size_t mark = request.target.find('?');
  request.path = request.target.substr(0, mark);
  request.query = mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

}  // namespace

std::string_view trim_ows(std::string_view text) {
  // Only space and tab count as optional white space here, unlike the request line.
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string upper_method(std::string_view method) {
  std::string upper(method);
  for (char& ch : upper) {
    // One byte of 0x80 or above hands the whole method to to_upper; otherwise only ASCII a to z
    // are raised in place.
    if (static_cast<unsigned char>(ch) >= 0x80) return to_upper(method);
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return upper;
}

std::vector<std::string_view> HttpRequest::header_values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const http::Header& header : headers) {
    // Names match case-insensitively in ASCII, and every repeat is returned in header order.
    if (iequals_ascii(header.name, name)) values.push_back(header.value);
  }
  return values;
}

std::optional<std::size_t> find_head_end(std::string_view received) {
  // The search starts after the request line, so that line is never taken for the blank one. For
  // "GET / HTTP/1.1\r\n\r\n" the second '\n' is at index 17, so the result is 18.
  std::size_t line_end = received.find('\n');  // the request line
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 1;
    line_end = received.find('\n', start);
    if (line_end == std::string_view::npos) break;
    // The returned offset is just past the blank line, which is the head's size.
    if (without_cr(received.substr(start, line_end - start)).empty()) return line_end + 1;
  }
  return std::nullopt;
}

HttpRequest parse_request(std::string_view head, std::string_view body) {
  // The head is made UTF-8 first, so every parsed field is valid text.
  const std::string text = http::utf8_lossy(head);
  const std::string_view view = text;
  HttpRequest request;
  std::size_t line_end = view.find('\n');
  read_request_line(without_cr(view.substr(0, line_end)), request);
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 1;
    line_end = view.find('\n', start);
    const std::string_view line = without_cr(view.substr(start, line_end - start));
    // The first empty line ends the headers; lines after it are not read.
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    // A line without a colon is skipped, not rejected.
    if (colon == std::string_view::npos) continue;
    request.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
  }
  request.body = http::utf8_lossy(body);
  return request;
}

tl::expected<BodyFraming, FramingError> body_framing(const HttpRequest& head,
                                                     std::size_t head_size) {
  // Any Transfer-Encoding header is rejected, so only Content-Length framing is accepted.
  if (!head.header_values("Transfer-Encoding").empty()) {
    return tl::unexpected(FramingError::BadRequest);
  }
  BodyFraming framing;
  std::optional<std::size_t> length;
  for (const std::string_view raw : head.header_values("Content-Length")) {
    const std::string_view value = trim_ows(raw);
    std::size_t parsed = 0;
    // After trimming, the value must be digits from start to end: "12a" or "" is BadRequest. A run
    // of digits too big for size_t still reaches its end, so it is reported as TooLarge.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (value.empty() || end != value.data() + value.size()) {
      return tl::unexpected(FramingError::BadRequest);
    }
    if (error == std::errc::result_out_of_range) return tl::unexpected(FramingError::TooLarge);
    // Repeated Content-Length headers are accepted only when they agree; "5" and "6" together is
    // BadRequest.
    if (error != std::errc() || (length && *length != parsed)) {
      return tl::unexpected(FramingError::BadRequest);
    }
    length = parsed;
  }
  // No Content-Length means an empty body.
  framing.content_length = length.value_or(0);
  // Subtracting the head size instead of adding it to the length keeps the sum from overflowing
  // when a huge Content-Length is sent.
  if (head_size > kMaxRequestBytes || framing.content_length > kMaxRequestBytes - head_size) {
    return tl::unexpected(FramingError::TooLarge);
  }
  for (const std::string_view value : head.header_values("Expect")) {
    // Expect is matched case-insensitively after trimming; other Expect values are ignored.
    if (iequals_ascii(trim_ows(value), "100-continue")) framing.expect_continue = true;
  }
  return framing;
}

}  // namespace lorvane::server
