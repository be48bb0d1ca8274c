// The local HTTP/1.1 service on 127.0.0.1: one request and one reply per
// connection, guarded by the service token. OPTIONS gets the fixed CORS
// preflight before any token check; every other request needs the token (the
// header x-sundaro-token, name in any case, or the query value `token`) and
// is refused with 401 before anything is routed. /api/frame serves keyframe
// images; every other path goes to the API router.
//
// Threads: a few reading threads accept the connections and read requests
// without blocking (a connection that sends nothing holds no thread); worker
// threads answer the requests read whole. An answer that never waits (the
// preflight, a refusal, a constant, a job's record, a keyframe image) is
// given by the reading thread itself, as far as the socket takes it without blocking; the rest of
// it, and anything that may wait, goes to the workers. Workers start on demand up to a bound and
// end when idle; at the bound, read requests wait in a queue. A request must arrive whole within
// one deadline and its reply must be written within another, so a slow peer holds a worker for a
// bounded time. Every socket is close-on-exec. Nothing that happens on one connection (a failure,
// an exception) ends the service.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "server/serve_frame.hpp"

namespace lorvane::server {

// Answers an API request: (upper-cased method, target with query, body) ->
// JSON text. The default is route_api.
using ApiRouter = std::function<std::string(std::string_view method, std::string_view target,
                                            std::string_view body)>;

// Finds the image of (note, src), or nothing (answered 404). The default is
// serve_frame.
using FrameServer =
    std::function<std::optional<FrameImage>(std::string_view note, std::string_view src)>;

// Whether the reading threads may answer an admitted request themselves
// (upper-cased method, target): only for answers that never wait on
// anything, so that no other connection waits behind them.
using AnswersInline = std::function<bool(std::string_view method, std::string_view target)>;

struct ServiceOptions {
  std::string token;       // empty: a fresh random 48-character token
  std::uint16_t port = 0;  // on 127.0.0.1; 0: the system chooses
  ApiRouter router;        // empty: route_api
  FrameServer frames;      // empty: the keyframe serving
  // Empty: with the default router and frame server, the routes that never
  // wait and the keyframe images; with any other, none (all go to workers).
  AnswersInline answers_inline;
  std::chrono::milliseconds request_deadline{10'000};  // whole request
  std::chrono::milliseconds reply_deadline{30'000};    // whole reply
  std::size_t reading_threads = 0;                     // 0: one per two cores, 1 to 4
  std::size_t max_threads = 1024;                      // worker threads
  std::chrono::milliseconds idle_thread_time{10'000};  // then an idle worker ends
};

class Service {
 public:
  // Binds 127.0.0.1 and starts accepting. Fails with the system's reason
  // when the listener cannot be made.
  static Result<std::unique_ptr<Service>> create(ServiceOptions options);

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  // Stops (see stop()).
  ~Service();

  std::uint16_t port() const;
  const std::string& token() const;
  // Worker threads alive now, busy or idle (for tests and diagnostics).
  std::size_t thread_count() const;

  // Stops accepting, wakes every connection waiting on its peer (closed
  // without a reply) and waits for the threads to end; a routed call already
  // running is waited for. Idempotent; thread-safe.
  void stop();

  struct Impl;

 private:
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::server
