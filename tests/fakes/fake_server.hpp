// A loopback fake of a remote HTTP service (the platform, the speech
// services) for tests. It listens on 127.0.0.1 on a port the system chooses,
// answers from canned replies keyed by method and path (optionally by query
// values), and records every request it receives so that tests assert on the
// wire. Thread-safe: routes may be changed and requests read while it serves.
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

  // First header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
  // First query value of that name.
  std::optional<std::string> param(std::string_view name) const;
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  http::Headers headers;               // extra headers (Set-Cookie, Location...) in order
  std::chrono::milliseconds delay{0};  // wait before answering
};

CannedReply json_reply(std::string body, int status = 200);
CannedReply redirect_reply(std::string location, int status = 302);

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
