// The program's local HTTP service as the desktop shell sees it: start it
// once at start-up and keep the token and port for the page. The service
// binds 127.0.0.1 only, on a port the system chooses, and runs for the rest
// of the process (its threads are never stopped). Tests and benchmarks that
// need a service they can stop use Service::create (service.hpp) instead.
#pragma once

#include <cstdint>
#include <string>

namespace lorvane::server {

// Port reported when the listener could not be bound.
inline constexpr std::uint16_t kFallbackPort = 18233;
// Characters in a service token (A-Z, a-z, 0-9).
inline constexpr std::size_t kTokenLength = 48;

struct ServerManager {
  std::string token;                   // 48 characters from A-Z, a-z, 0-9
  std::uint16_t port = kFallbackPort;  // the bound port, or kFallbackPort

  // Makes a fresh token and starts the service with it. Never fails: when
  // nothing can be bound, nothing listens, no thread starts and the port is
  // kFallbackPort. Thread-safe; each call starts one more service.
  static ServerManager start();
};

}  // namespace lorvane::server
