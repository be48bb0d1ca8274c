// Answering one connection whose request the reading thread has read whole
// (accept_loop.hpp): OPTIONS, refusals and framing faults carry their fixed
// reply; an admitted request for /api/frame goes to the frame server, every
// other one to the router. The reply is written within the reply deadline,
// then the write side is shut down and what the peer still sends is read
// briefly, so the reply is not lost to a reset; then the socket closes. Runs
// on a worker thread; the context is shared read-only.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "server/reply_workers.hpp"
#include "server/service.hpp"
#include "server/socket_io.hpp"

namespace lorvane::server {

// The path served by the frame server on this road only.
inline constexpr std::string_view kFramePath = "/api/frame";

struct ConnectionContext {
  std::string token;
  ApiRouter router;
  FrameServer frames;
  AnswersInline answers_inline;  // empty: none
  std::chrono::milliseconds request_deadline{10'000};
  std::chrono::milliseconds reply_deadline{30'000};
  std::chrono::milliseconds drain_time{500};
  const StopSignal* stop = nullptr;  // required
};

// A reply of the service other than the fixed preflight.
struct Answer {
  std::string_view status;  // "200 OK", ...
  std::string content_type;
  std::string body;
};

// The reply to an admitted, complete request.
Answer answer_request(const HttpRequest& request, const ConnectionContext& context);

// Writes the reply head for (status, type, body length), then the body, all
// before the deadline; stops at the first failed write and returns its error.
Result<void> write_response(int fd, std::string_view status, std::string_view content_type,
                            std::string_view body, SteadyClock::time_point deadline,
                            const StopSignal& stop);

// The rest of the exchange; the socket is closed when it returns. A failure
// (the peer hung up or stopped reading, the service stopped) means the reply
// was not written whole.
Result<void> handle_connection(ReadyConnection connection, const ConnectionContext& context);

// Answers a connection on the calling (reading) thread without ever
// waiting: a fixed reply (preflight, refusal, framing fault) as it is, an
// admitted request routed; sends what the socket takes at once and closes
// when all of it went out and the peer sends nothing more. What is left (the
// rest of the reply, or a peer still sending) comes back for a worker to
// finish; a failed send or an exception from the router closes the
// connection without a (whole) reply. Only for fixed replies and requests
// whose answer never waits.
std::optional<ReadyConnection> answer_at_once(ReadyConnection connection,
                                              const ConnectionContext& context) noexcept;

// handle_connection with every failure and exception dropped (logged).
void serve_connection(ReadyConnection connection, const ConnectionContext& context) noexcept;

}  // namespace lorvane::server
