/*
 * Checks bridge_message_admitted(uri, given, key): a message counts only when the page URI lies
 * under the app's own scheme and host with a path, and the given key matches the expected one
 * exactly. The cases change the key by one character, by length or by letter case, and try other
 * hosts, schemes, a bare origin and an empty URI; a fragment does not change the result.
 */
#include "shell/bridge_guard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::shell {
namespace {

TEST(BridgeGuard, OnlyThePageWithTheKeyIsAnswered) {
  const std::string key = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3yk3yK3yk3yK3yk3yK3y";
  struct Case {
    const char* uri;
    std::string given;
    bool admitted;
  } cases[] = {
      {"lorvane://app/index.html", key, true},
      {"lorvane://app/index.html#view=tips", key, true},
      {"lorvane://app/index.html", "", false},
      {"lorvane://app/index.html", key.substr(1), false},
      {"lorvane://app/index.html", key + "x", false},
      {"lorvane://app/index.html", "K" + key.substr(1), false},
      {"lorvane://application/index.html", key, false},
      {"lorvane://app", key, false},
      {"about:blank", key, false},
      {"https://example.test/", key, false},
      {"", key, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge_message_admitted(c.uri, c.given, key), c.admitted) << c.uri << " " << c.given;
  }
  // Without a key nothing is admitted, not even an empty one.
  EXPECT_FALSE(bridge_message_admitted("lorvane://app/index.html", "", ""));
}

}  // namespace
}  // namespace lorvane::shell
