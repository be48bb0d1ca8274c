// What the service does next with a connection whose request is still being
// read, decided from the bytes received so far. The order of the checks is
// the service's contract: an OPTIONS request line gets the preflight (even
// when the rest of its head runs past the size bound); a head read whole is
// checked for the token before anything else, so a request without it gets
// 401 whatever its framing; only an admitted request (or one whose head could
// not be read whole within the bound) gets 400 or 413. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "server/http_framing.hpp"

namespace lorvane::server {

// The bytes of one request received so far.
struct PendingRequest {
  std::string bytes;           // at most kMaxRequestBytes
  bool peer_ended = false;     // the peer has shut down its sending side
  bool continue_sent = false;  // the interim 100 Continue has gone out
};

enum class NextStep {
  ReadMore,      // wait for more bytes
  SendContinue,  // send the interim 100 Continue, then read on
  Reply,         // send `reply` and close
  Route,         // answer `request` (router or frame server) and close
  Close,         // close without a reply (the peer sent nothing)
};

struct ReadVerdict {
  NextStep step = NextStep::ReadMore;
  std::string reply;    // Reply: the whole reply bytes
  HttpRequest request;  // Route: the request with its body
  // Everything the peer meant to send has been read, so closing cannot reset
  // the connection while the peer still writes.
  bool whole = false;
};

// The next step for `pending` on a service guarded by `token`.
ReadVerdict judge_request(const PendingRequest& pending, std::string_view token);

}  // namespace lorvane::server
