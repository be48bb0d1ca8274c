// A loopback fake of a remote HTTP service (the platform, the speech
// services) for tests. It listens on 127.0.0.1 on a port the system chooses,
// answers from canned replies keyed by method and path (optionally by query
// values), and records every request it receives (with the time it arrived)
// so that tests assert on the wire. Besides well-formed replies it can send a
// chunked body without Content-Length, a body cut short of its declared
// length, a slow trickle of chunks, or close the connection without any
// reply. Thread-safe: routes may be changed and requests read while it serves.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/endpoints.hpp"
#include "common/http.hpp"
#include "common/result.hpp"

namespace lorvane::fakes {

struct RecordedRequest {
  std::string method;
  std::string path;         // without the query
  std::string query;        // raw query text after "?", "" when none
  http::QueryPairs params;  // decoded query pairs in order
  http::Headers headers;    // in order as received
  std::string body;
  std::chrono::steady_clock::time_point received_at;  // when the request was read

  // First header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
  // First query value of that name.
  std::optional<std::string> param(std::string_view name) const;
};

// How a reply goes on the wire.
enum class ReplyShape {
  Normal,             // head with Content-Length, then the whole body
  Chunked,            // head without Content-Length, the body in chunks
  CutShort,           // head declaring the whole body, `cut_after` bytes, then close
  CloseWithoutReply,  // the connection is closed once the request is read
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  http::Headers headers;               // extra headers (Set-Cookie, Location...) in order
  std::chrono::milliseconds delay{0};  // wait before answering
  ReplyShape shape = ReplyShape::Normal;
  std::size_t cut_after = 0;                 // CutShort: body bytes sent before closing
  std::size_t chunk_size = 16384;            // Chunked and CutShort: bytes per write
  std::chrono::milliseconds chunk_delay{0};  // Chunked and CutShort: wait before each write
};

CannedReply json_reply(std::string body, int status = 200);
CannedReply redirect_reply(std::string location, int status = 302);
// A 200 reply whose body goes out chunked, without Content-Length.
CannedReply chunked_reply(std::string body, std::size_t chunk_size = 16384,
                          std::chrono::milliseconds chunk_delay = {});
// A 200 reply that declares the whole body but closes after `sent` bytes.
CannedReply cut_short_reply(std::string body, std::size_t sent);
// No reply at all: the connection is closed after the request.
CannedReply closed_reply();

using Handler = std::function<CannedReply(const RecordedRequest&)>;

class FakeServer {
 public:
  static Result<std::unique_ptr<FakeServer>> start();
  ~FakeServer();

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"; with another host name the same server is
  // reached (for example "localhost").
  std::string base_url(std::string_view host = "127.0.0.1") const;
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

  // Answers requests of `method` to `path` whose query holds every pair of
  // `must_have` (all routes with the path and no pairs match any query). The
  // most specific route (most pairs) wins; among equals the latest added.
  void on(std::string path, CannedReply reply, http::QueryPairs must_have = {},
          std::string method = "GET");
  // Successive requests get successive replies; the last one repeats.
  void on_sequence(std::string path, std::vector<CannedReply> replies, std::string method = "GET");
  void on_handler(std::string path, Handler handler, std::string method = "GET");
  void clear_routes();

  // Unrouted requests get 404 with {"code":-404,"message":"啥都木有"}.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

 private:
  struct Impl;
  explicit FakeServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Endpoints whose platform addresses all point at the fake: web, API, space
// and passport at http://localhost:<port>, own domains {"localhost"}, so that
// 127.0.0.1 counts as a foreign host that reaches the same fake.
Endpoints endpoints_for(const FakeServer& server);

}  // namespace lorvane::fakes
