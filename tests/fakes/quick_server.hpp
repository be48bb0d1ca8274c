// A lean loopback server for benchmarks: it answers canned GET routes (with
// their delays) the way production servers send replies, with Nagle's
// algorithm off, so that a client's delayed acknowledgement never stalls a
// reply's last segment, and it records only the request targets it served
// (path and query), so a benchmark can make the same requests bare.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/endpoints.hpp"
#include "common/result.hpp"
#include "fakes/fake_video.hpp"

namespace lorvane::fakes {

class QuickServer {
 public:
  static Result<std::unique_ptr<QuickServer>> start();
  ~QuickServer();

  std::uint16_t port() const;
  // Adds a route; a request takes the route of its path with the most
  // matching query pairs (the latest among equals).
  void add(FakeRoute route);
  std::size_t requests() const;
  // The request targets (path and query, as sent) served so far, in order.
  std::vector<std::string> targets() const;

  // Platform addresses at http://localhost:<port>, "localhost" as own domain
  // (as endpoints_for gives them for a FakeServer).
  Endpoints endpoints() const;

 private:
  struct Impl;
  explicit QuickServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::fakes
