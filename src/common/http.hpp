// Blocking HTTP(S) client over libcurl, the one layer every outbound request
// goes through. A Client owns one curl easy handle (so connections are reused
// within a job) and must be used by one thread at a time; it may be moved.
//
// Redirects are followed by our own loop, hop by hop, so that a caller can
// decide per hop which headers go out (the login cookie goes only to the
// platform's own hosts). The total time-out covers every hop and the body.
// Failures are messages built from curl's own error texts.
//
// Rules of this layer for every request, whoever the caller is:
// - Secret headers: `Cookie`, `Authorization`, `Proxy-Authorization`,
//   `x-goog-api-key`, `x-sundaro-token`, and every name a caller lists in
//   ClientOptions::secret_headers or Request::secret_headers (any letter
//   case). On a hop to another origin than the request's own (scheme, host
//   and port differ in any part; default ports count as written) a secret
//   header goes out only when the request has a filter and the filter returns
//   true for it on that hop's host. Without a filter, secrets never leave the
//   origin. A filter that passes every header it does not know therefore
//   passes secrets too: make it say no to a secret it does not mean to pass.
// - The `Cookie` header goes only over https, or to a loopback host
//   (localhost, *.localhost, 127.0.0.0/8, ::1), on every hop, the first one
//   included, whatever the filter says.
// - A redirect that would send the request body again (307, 308; 301/302 of a
//   method other than POST) to another origin fails the request with
//   kBodyToOtherOrigin; nothing is sent to that origin.
// - A redirect's own body is never read: the transfer of that hop ends with
//   its head and the Location is followed at once.
// - send() keeps at most Request::max_body_bytes, else
//   ClientOptions::max_body_bytes, of the body; Response::text() then fails,
//   so a caller reading the body whole sees a cut body as unreadable.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::http {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// True when every byte is a tab, lies in 0x20..0x7E, or is 0x80 or above.
bool is_valid_header_value(std::string_view value);

// application/x-www-form-urlencoded text of the pairs, in list order.
std::string form_encode(const QueryPairs& pairs);
// The URL with the pairs appended as its query ("?" or "&" as needed).
std::string with_query(std::string_view url, const QueryPairs& pairs);

// The host of an absolute URL (lower-cased), or nothing when it cannot be parsed.
std::optional<std::string> url_host(std::string_view url);

// Scheme, host (both lower-cased) and port (the scheme's default when none is
// written) of an absolute URL.
struct Origin {
  std::string scheme;
  std::string host;
  long port = 0;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> url_origin(std::string_view url);

// Headers that carry a secret whatever the caller says (see the rules above).
inline constexpr std::string_view DEFAULT_SECRET_HEADERS[] = {
    "Cookie", "Authorization", "Proxy-Authorization", "x-goog-api-key", "x-sundaro-token"};

// True for "localhost", its sub-domains, 127.0.0.0/8 and ::1 (IPv4-mapped
// included), written as curl gives a host (IPv6 in brackets, any letter case,
// a trailing dot allowed).
bool is_loopback_host(std::string_view host);
// True when a Cookie may travel to this origin: https, or a loopback host.
bool may_carry_cookie(const Origin& origin);

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string value;                          // used when `file` is empty
  std::optional<std::filesystem::path> file;  // streamed from disk when set
  std::string file_name;                      // the part's filename, when set
  std::string content_type;                   // the part's type, when set
};

struct ClientOptions {
  Headers default_headers;
  std::optional<std::chrono::milliseconds> total_timeout;  // whole exchange
  std::optional<std::chrono::milliseconds> connect_timeout;
  unsigned max_redirects = 10;  // more hops than this fail the request
  bool follow_redirects = true;
  bool no_proxy = false;  // ignore the system's proxy settings
  // More header names that carry a secret, for every request of the client.
  std::vector<std::string> secret_headers;
  // With send(): the body bound of every request that names none itself.
  std::optional<std::uint64_t> max_body_bytes;
};

// Decides for one hop whether a header goes out; `host` is the hop's host.
// It runs on every hop; for a secret header on a hop to another origin its
// true is what lets the header go there (see the rules above).
using HeaderFilter = std::function<bool(std::string_view host, const Header& header)>;

struct Request {
  std::string method = "GET";
  std::string url;
  QueryPairs query;  // appended form-encoded, in list order
  Headers headers;   // replace default headers of the same name (any case)
  std::optional<std::string> body;
  std::vector<FormPart> form;  // a multipart body when not empty
  HeaderFilter filter;         // empty: every header goes on every hop of its origin
  // More header names that carry a secret, for this request only.
  std::vector<std::string> secret_headers;
  // With send(): keep at most this many body bytes; the transfer stops there
  // and the response is marked body_truncated (send() does not fail; text()
  // does). Overrides ClientOptions::max_body_bytes.
  std::optional<std::uint64_t> max_body_bytes;
};

// A JSON request body with its Content-Type.
void set_json_body(Request& request, const Json& body);

struct Response {
  long status = 0;
  std::string reason;                           // reason phrase as sent (canonical one when none)
  std::string final_url;                        // address of this response, after redirects
  Headers headers;                              // every header in order, repeats kept
  std::optional<std::uint64_t> content_length;  // as declared
  std::string body;
  // Set when the head arrived but the body could not be read completely.
  std::optional<std::string> body_error;
  // The body was longer than the request's max_body_bytes and was cut there.
  bool body_truncated = false;

  bool ok() const { return status >= 200 && status <= 299; }
  // The first header of that name (any case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_values(std::string_view name) const;
  // The body, or the reason it could not be read (a body cut at the size
  // bound counts as unreadable: kBodyTooLarge).
  Result<std::string> text() const;
};

// "HTTP status 412 Precondition Failed for url (...)": the text for a failed status.
std::string status_error_text(const Response& response);
// The canonical reason phrase of a status code ("" when unknown).
std::string_view canonical_reason(long status);

// Receives the head of the final response before its body; return false to
// stop the transfer (the request then fails with `stopped`).
using HeadHandler = std::function<bool(const Response& head)>;
// Receives the body in chunks; return false to stop the transfer.
using ChunkHandler = std::function<bool(std::string_view chunk)>;

class Client {
 public:
  // Builds a client; the message is curl's reason when it cannot be made.
  static Result<Client> create(ClientOptions options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends the request and reads the whole body into the response. A failure
  // to send (connection, time-out, too many redirects, a bad URL) is a
  // message; any status, 4xx and 5xx included, is a response.
  Result<Response> send(const Request& request);

  // Like send(), but hands the final body to `on_chunk` as it arrives instead
  // of keeping it; `on_head` sees the final response's head first.
  Result<Response> send_streamed(const Request& request, const HeadHandler& on_head,
                                 const ChunkHandler& on_chunk);

  Result<Response> get(std::string url, QueryPairs query = {});

  const ClientOptions& options() const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The message curl gives when a transfer is stopped by a handler.
inline constexpr std::string_view kTransferStopped = "transfer stopped by the receiver";
// The failure of a redirect that would resend the body to another origin
// ("{}" is the redirect's target address).
inline constexpr std::string_view kBodyToOtherOrigin =
    "Refused to send the request body on to another origin ({})";
// Response::text() of a body cut at the size bound ("{}" is the bound).
inline constexpr std::string_view kBodyTooLarge = "The body is larger than the limit of {} bytes";

}  // namespace lorvane::http
