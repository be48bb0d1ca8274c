// The service as the shell starts it: a fresh token, a port on loopback, the
// real router behind it; refused requests start no job and reach no platform.
#include "server/server_manager.hpp"

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>

#include "fakes/platform_fixture.hpp"
#include "server/job_table.hpp"
#include "server/token.hpp"
#include "service_fixture.hpp"

namespace lorvane::server {
namespace {

using testing::round_trip;
using testing::status_line;

// Over 500 calls, each token is kTokenLength ASCII letters or digits and no two are the same.
// Counting by byte value into 128 slots stays in range only because the assert before it stops at
// any other byte.
TEST(Token, FortyEightCharactersOfTheAlphabetEachTimeAnew) {
  std::set<std::string> seen;
  std::array<int, 128> counts{};
  for (int i = 0; i < 500; ++i) {
    const std::string token = make_token();
    ASSERT_EQ(token.size(), kTokenLength);
    for (const char ch : token) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << token;
      ++counts[static_cast<unsigned char>(ch)];
    }
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 500u);
  // 24,000 draws over 62 characters: about 387 each; every one shows up
  // and none is far off (a bias towards the first characters would).
  for (const char* range : {"AZ", "az", "09"}) {
    for (char ch = range[0]; ch <= range[1]; ++ch) {
      // 250 and 550 leave wide room around the expected 387 while still catching a clearly skewed
      // choice.
      EXPECT_GT(counts[static_cast<unsigned char>(ch)], 250) << ch;
      EXPECT_LT(counts[static_cast<unsigned char>(ch)], 550) << ch;
    }
  }
}

// Equal only when the lengths and every byte match. Two empty strings compare unequal, so an empty
// token never admits anyone.
TEST(Token, ComparedWholeAndExactly) {
  EXPECT_TRUE(token_equals("abc", "abc"));
  EXPECT_FALSE(token_equals("abd", "abc"));
  EXPECT_FALSE(token_equals("ab", "abc"));
  EXPECT_FALSE(token_equals("abcd", "abc"));
  EXPECT_FALSE(token_equals("", ""));
}

// Two managers in one process get different tokens and different ports, neither of them the
// fallback. Each accepts only its own token: first's ping answers {"ok":true} on its own port, and
// is refused without a header or on second's port.
TEST(ServerManager, StartsOnLoopbackWithAFreshToken) {
  const ServerManager first = ServerManager::start();
  const ServerManager second = ServerManager::start();
  EXPECT_EQ(first.token.size(), kTokenLength);
  EXPECT_NE(first.token, second.token);
  EXPECT_NE(first.port, second.port);
  EXPECT_NE(first.port, kFallbackPort);
  const std::string ping = "GET /api/ping HTTP/1.1\r\nX-SUNDARO-TOKEN: " + first.token + "\r\n\r\n";
  EXPECT_EQ(testing::reply_body(round_trip(first.port, ping)), R"({"ok":true})");
  EXPECT_EQ(status_line(round_trip(first.port, "GET /api/ping HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(status_line(round_trip(second.port, ping)), "HTTP/1.1 401 Unauthorized");
}

TEST(ServerManager, NothingBoundReportsTheFallbackPort) {
  // No descriptor can be made while the limit sits at the lowest free number.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor number. If 0–9 are open, probe is 10, and a soft limit
  // of 10 leaves no number a new socket could take.
  const int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // The limit is restored at once so that the checks and later tests can open files again; start
  // must still produce a token and report kFallbackPort.
  const ServerManager manager = ServerManager::start();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(manager.port, kFallbackPort);
  EXPECT_EQ(manager.token.size(), kTokenLength);
}

class RefusedRequests : public fakes::PlatformFixture {};

// Three bad token lines are sent on both a fetch and a search: none, a wrong one, and the right
// token missing its first character. Every request gets 401. The job table keeps its size and the
// fixture's fake server records no request. A right-token search with an empty query then gets an
// error body from the real router, so the gate stands in front of a live router.
TEST_F(RefusedRequests, StartNoJobAndReachNoPlatform) {
  ServiceOptions options;
  options.token = std::string(testing::kTestToken);
  auto service = Service::create(std::move(options));
  ASSERT_TRUE(service) << service.error();
  const std::uint16_t port = (*service)->port();
  // Taken before the requests, so only jobs those requests would add are counted.
  const std::size_t jobs_before = jobs().size();
  const std::string body = R"({"target":"BV1xx411c7mD"})";
  for (const std::string& token_line :
       {std::string(), std::string("x-sundaro-token: wrong\r\n"),
        "x-sundaro-token: " + std::string(testing::kTestToken).substr(1) + "\r\n"}) {
    const std::string fetch = "POST /api/fetch HTTP/1.1\r\n" + token_line +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(status_line(round_trip(port, fetch)), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(
        status_line(round_trip(port, "GET /api/search?q=k HTTP/1.1\r\n" + token_line + "\r\n")),
        "HTTP/1.1 401 Unauthorized");
  }
  EXPECT_EQ(jobs().size(), jobs_before);
  EXPECT_TRUE(server_->requests().empty());
  // The real router answers once the token is right.
  const std::string search =
      "GET /api/search?q= HTTP/1.1\r\nx-sundaro-token: " + std::string(testing::kTestToken) +
      "\r\n\r\n";
  EXPECT_THAT(testing::reply_body(round_trip(port, search)), ::testing::StartsWith(R"({"error":)"));
}

}  // namespace
}  // namespace lorvane::server
