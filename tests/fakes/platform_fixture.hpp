// A GoogleTest fixture that starts a FakeServer and points every platform
// address at it for the test (see endpoints_for: "localhost" is an own host,
// "127.0.0.1" a foreign one, both reaching the fake).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::fakes {

class PlatformFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = FakeServer::start();
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    endpoints_.emplace(endpoints_for(*server_));
  }

  std::unique_ptr<FakeServer> server_;
  std::optional<ScopedEndpoints> endpoints_;
};

}  // namespace lorvane::fakes
