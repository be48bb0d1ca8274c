// A loopback HTTP peer that plays a script of raw answers, one per
// connection: a reply (sent with "Connection: close") or hanging up without
// a word once the request has arrived. For the failures that a well-behaved
// server cannot produce. Serves on its own thread; thread-safe counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/http.hpp"
#include "common/result.hpp"

namespace lorvane::fakes {

struct PeerAction {
  bool hang_up = false;  // close the connection without any reply
  int status = 200;
  std::string body;
  http::Headers headers;
};

PeerAction hang_up();
PeerAction peer_reply(int status, std::string body, http::Headers headers = {});

class ScriptedPeer {
 public:
  // Successive connections get successive actions; the last one repeats.
  static Result<std::unique_ptr<ScriptedPeer>> start(std::vector<PeerAction> script);
  ~ScriptedPeer();

  std::uint16_t port() const;
  // "http://<host>:<port>".
  std::string base_url(const std::string& host = "127.0.0.1") const;
  // Requests received so far (each one's head, up to the blank line).
  std::vector<std::string> requests() const;

 private:
  struct Impl;
  explicit ScriptedPeer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::fakes
