// One connection of the local service: read one request (head to its empty
// line, then exactly Content-Length body bytes, all within one deadline and
// kMaxRequestBytes), answer it, and close. OPTIONS gets the preflight; a
// framing fault gets 400 or 413; a request without the token gets 401
// before anything is routed; /api/frame goes to the frame server; every
// other path to the router. After a reply the write side is shut down and
// what the peer still sends is read briefly, so the reply is not lost to a
// reset. Runs on a pool thread; the context is shared read-only.
#pragma once

#include <chrono>
#include <string>

#include "common/result.hpp"
#include "server/http_framing.hpp"
#include "server/service.hpp"
#include "server/socket_io.hpp"

namespace lorvane::server {

// The path served by the frame server on this road only.
inline constexpr std::string_view kFramePath = "/api/frame";

struct ConnectionContext {
  std::string token;
  ApiRouter router;
  FrameServer frames;
  std::chrono::milliseconds request_deadline{10'000};
  std::chrono::milliseconds reply_deadline{30'000};
  std::chrono::milliseconds drain_time{500};
  const StopSignal* stop = nullptr;  // required
};

// The whole exchange; the socket is closed when it returns. A failure (the
// peer sent nothing, timed out, hung up, the service stopped) means the
// connection was closed without a complete reply.
Result<void> handle_connection(Socket socket, const ConnectionContext& context);

// handle_connection with every failure and exception dropped (logged).
void serve_connection(Socket socket, const ConnectionContext& context) noexcept;

// The reply bytes for an admitted, complete request.
std::string answer_request(const HttpRequest& request, const ConnectionContext& context);

}  // namespace lorvane::server
