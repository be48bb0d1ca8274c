// Test fixture of the bilibili module: a loopback fake of the platform with the
// endpoints pointed at it (localhost is the platform's own domain, 127.0.0.1 a
// foreign host reaching the same fake) and the cookie variables cleared, so
// that no test depends on the machine's environment.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "bilibili/client.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/platform_fixture.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::bilibili::testing {

class FakePlatform : public fakes::PlatformFixture {
 protected:
  // A platform client built as a fetch job builds it.
  http::Client client(const std::optional<std::string>& cookie = std::nullopt) {
    auto built = build_platform_client(cookie);
    if (!built) throw std::runtime_error(built.error());
    return std::move(*built);
  }

  // An envelope with code 0 around the data text.
  static fakes::CannedReply data_reply(const std::string& data) {
    return fakes::json_reply(R"({"code":0,"message":"0","ttl":1,"data":)" + data + "}");
  }

  // Own host "localhost" or foreign host "127.0.0.1".
  std::string url(const std::string& path, const char* host = "localhost") const {
    return server_->url(path, host);
  }

  fakes::ScopedEnv env_ = fakes::clear_env({"LORVANE_COOKIE", "PELTHORN_COOKIE", "SUNDARO_COOKIE"});
};

}  // namespace lorvane::bilibili::testing
