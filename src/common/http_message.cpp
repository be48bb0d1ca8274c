// The plain texts of HTTP requests and responses: header value checks, form
// encoding, query strings, JSON bodies, header lookup and status texts.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "common/http.hpp"
#include "common/text.hpp"

namespace lorvane::http {
namespace {

constexpr char kStatusError[] = "HTTP status {} {} for url ({})";
constexpr char kStatusErrorNoReason[] = "HTTP status {} for url ({})";

}  // namespace

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Allows tab, visible ASCII and any byte from 0x80 up. CR, LF, DEL and the other control bytes
    // fail, so a value cannot end its header line early.
    return c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80;
  });
}

std::string form_encode(const QueryPairs& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto encode = [](std::string& out, std::string_view text) {
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      // Letters, digits and '*', '-', '.', '_' stay as they are; every other byte is escaped in
      // the form-encoding way.
      if (alnum || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
        out += ch;
      } else if (ch == ' ') {
        // A space becomes '+', so "a b" gives "a+b", while a literal '+' takes the escape branch
        // and becomes "%2B".
        out += '+';
      } else {
        // The byte splits into two hex digits: '/' (0x2F) gives "%2F". Each byte of a multi-byte
        // UTF-8 character is escaped on its own.
        out += {'%', kHex[c >> 4], kHex[c & 0x0F]};
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // '&' goes only between pairs. An empty pair list gives an empty string, and a pair with an
    // empty name and value still writes "=".
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

std::string with_query(std::string_view url, const QueryPairs& pairs) {
  // With no pairs the URL is returned unchanged, with no stray '?'.
  if (pairs.empty()) return std::string(url);
  const std::size_t hash = url.find('#');
  const std::string_view base = url.substr(0, hash);
  // The fragment is cut off and put back after the new query, because a query must come before
  // '#'.
  const std::string_view fragment = hash == std::string_view::npos ? "" : url.substr(hash);
  std::string out(base);
  if (base.find('?') == std::string_view::npos) {
    out += '?';
  } else if (!base.ends_with('?') && !base.ends_with('&')) {
    out += '&';
  }
  out += form_encode(pairs);
  out += fragment;
  return out;
}

void set_json_body(Request& request, const Json& body) {
  request.body = dump_json(body);
  auto& headers = request.headers;
  // Every Content-Type header, in any letter case, is removed first, so the request ends with
  // exactly one.
  headers.erase(
      std::remove_if(headers.begin(), headers.end(),
                     [](const Header& h) { return iequals_ascii(h.name, "Content-Type"); }),
      headers.end());
  headers.push_back({"Content-Type", "application/json"});
}

// Returns the first header whose name matches in any case, or nullopt when none does.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (iequals_ascii(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Returns every matching value in stored order; the vector is empty when none match.
std::vector<std::string> Response::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const Header& h : headers) {
    if (iequals_ascii(h.name, name)) values.push_back(h.value);
  }
  return values;
}

Result<std::string> Response::text() const {
  // A body read error takes precedence over truncation.
  if (body_error) return fail(*body_error);
  // The message reports the size of the part of the body that was kept.
  if (body_truncated) return fail(fmt::format(fmt::runtime(kBodyTooLarge), body.size()));
  return body;
}

std::string status_error_text(const Response& response) {
  // The reason phrase and the address come from the network: the text is
  // shown to the user, so bad bytes become U+FFFD.
  std::string_view reason = response.reason;
  // An empty reason phrase falls back to the standard one: status 404 with no phrase gives "HTTP
  // status 404 Not Found for url (...)".
  if (reason.empty()) reason = canonical_reason(response.status);
  const std::string url = sanitize_utf8(response.final_url);
  // A status missing from the table and sent with no phrase, such as 599, gives "HTTP status 599
  // for url (...)".
  if (reason.empty()) return fmt::format(kStatusErrorNoReason, response.status, url);
  return fmt::format(kStatusError, response.status, sanitize_utf8(reason), url);
}

std::string_view canonical_reason(long status) {
  struct Reason {
    long status;
    std::string_view text;
  };
  // The array's size must equal the number of entries listed, here 62.
  static constexpr std::array<Reason, 62> kReasons{{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  }};
  // A linear search; an unknown code gives an empty view, which callers test with empty().
  const auto* found = std::find_if(kReasons.begin(), kReasons.end(),
                                   [&](const Reason& r) { return r.status == status; });
  return found == kReasons.end() ? std::string_view() : found->text;
}

}  // namespace lorvane::http
