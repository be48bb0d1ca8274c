// How the service reads a request off the wire: heads and bodies split over
// several writes, the size bound, bare line feeds, Expect, bad lengths and
// chunked bodies, peers that end early, send nothing or trickle.
#include <gmock/gmock.h>

#include "server/http_framing.hpp"
#include "server/http_reply.hpp"
#include "service_fixture.hpp"

namespace lorvane::server {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::kTestToken;
using testing::reply_body;
using testing::round_trip;
using testing::ServiceTest;
using ::testing::StartsWith;
using testing::status_line;

// The head ends with its blank line. extra is spliced in just before that line, so each header it
// holds must end in its own CRLF.
std::string post_head(std::size_t length, std::string extra = "") {
  return "POST /api/fetch HTTP/1.1\r\nHost: 127.0.0.1\r\nx-sundaro-token: " +
         std::string(kTestToken) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\n" + extra + "\r\n";
}

using FramingTest = ServiceTest;

// Every case cuts the same request at a different place: between head and body, inside the body,
// inside a head line, or between the CR and LF of the blank line. The router must still get
// exactly one call with the whole body.
TEST_F(FramingTest, HeadAndBodyInSeparateWritesReachTheRouterWhole) {
  const std::string body = R"({"target":"BV1xx411c7mD","cookie":"SESSDATA=abc"})";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const std::string head = post_head(body.size());
  const Case cases[] = {
      {"head then body", {head, body}},
      {"body in three", {head, body.substr(0, 5), body.substr(5, 20), body.substr(25)}},
      {"head cut inside a line", {head.substr(0, 30), head.substr(30) + body}},
      {"blank line split", {head.substr(0, head.size() - 1), "\n" + body}},
  };
  for (const Case& c : cases) {
    // The fixture's router keeps calls across cases, so each case counts only the call it adds.
    const std::size_t before = router_.calls().size();
    const std::string reply = round_trip(port(), c.pieces, 50ms);
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK") << c.name;
    ASSERT_EQ(router_.calls().size(), before + 1) << c.name;
    EXPECT_EQ(router_.calls().back().body, body) << c.name;
    EXPECT_EQ(router_.calls().back().method, "POST") << c.name;
  }
}

TEST_F(FramingTest, SizeBoundCoversHeadAndBody) {
  const std::string head = post_head(0);
  // Head length depends on how many digits the Content-Length has. 10000 stands in for fits to
  // size the head, which holds only while fits has the same five-digit width.
  const std::size_t fits = kMaxRequestBytes - post_head(10000).size();  // same digit count
  const std::string at_bound = post_head(fits) + std::string(fits, 'x');
  ASSERT_EQ(at_bound.size(), kMaxRequestBytes);
  std::string reply = round_trip(port(), at_bound);
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  ASSERT_FALSE(router_.calls().empty());
  EXPECT_EQ(router_.calls().back().body.size(), fits);

  // One more byte in both the length and the body puts the request exactly one byte over the
  // bound.
  const std::string over = post_head(fits + 1) + std::string(fits + 1, 'x');
  reply = round_trip(port(), over);
  EXPECT_EQ(status_line(reply), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(reply_body(reply), R"({"error":"请求过大"})");
  // A head that never ends within the bound.
  reply = round_trip(port(), "GET /api/ping HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a'));
  EXPECT_EQ(status_line(reply), "HTTP/1.1 413 Payload Too Large");
  // Neither oversized request reached the router; the single call is the one at the bound.
  EXPECT_EQ(router_.calls().size(), 1u);
}

// A length that overflows any integer is refused as too large (413), not as malformed (400). Any
// Transfer-Encoding, even identity, is refused. Each refusal carries a JSON body, and none of the
// requests is routed.
TEST_F(FramingTest, BadLengthsAndChunkedBodiesAreRefused) {
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const std::string token = "x-sundaro-token: " + std::string(kTestToken) + "\r\n";
  const Case cases[] = {
      {"not a number", "POST /api/fetch HTTP/1.1\r\n" + token + "Content-Length: 1x\r\n\r\n1",
       "HTTP/1.1 400 Bad Request"},
      {"negative", "POST /api/fetch HTTP/1.1\r\n" + token + "Content-Length: -1\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"empty", "POST /api/fetch HTTP/1.1\r\n" + token + "Content-Length: \r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"conflicting",
       "POST /api/fetch HTTP/1.1\r\n" + token + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nab",
       "HTTP/1.1 400 Bad Request"},
      {"list", "POST /api/fetch HTTP/1.1\r\n" + token + "Content-Length: 2, 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request"},
      {"chunked",
       "POST /api/fetch HTTP/1.1\r\n" + token +
           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"chunked and length",
       "POST /api/fetch HTTP/1.1\r\n" + token +
           "Content-Length: 2\r\ntransfer-encoding: identity\r\n\r\n{}",
       "HTTP/1.1 400 Bad Request"},
      {"huge",
       "POST /api/fetch HTTP/1.1\r\n" + token + "Content-Length: 99999999999999999999999\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"over the bound", "POST /api/fetch HTTP/1.1\r\n" + token + "Content-Length: 16385\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const Case& c : cases) {
    const std::string reply = round_trip(port(), c.request);
    EXPECT_EQ(status_line(reply), c.status) << c.name;
    EXPECT_THAT(reply, HasSubstr("Content-Type: application/json\r\n")) << c.name;
  }
  EXPECT_TRUE(router_.calls().empty());
  // Equal repeated lengths are one length.
  const std::string reply =
      round_trip(port(), "POST /api/fetch HTTP/1.1\r\n" + token +
                             "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}");
  // Two equal Content-Length lines are accepted and read as one length.
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
}

// A wrong or missing token gets the same whole 401 reply whatever framing fault follows, for GET
// and for POST. Only an admitted request reveals the 400 or 413 its framing earns.
TEST_F(FramingTest, TheTokenIsCheckedBeforeTheFraming) {
  struct Case {
    const char* name;
    std::string head_rest;  // after the request line and the token line
    const char* admitted_status;
  };
  const Case cases[] = {
      {"chunked", "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"length not a number", "Content-Length: abc\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"length over the bound", "Content-Length: 99999\r\n\r\n", "HTTP/1.1 413 Payload Too Large"},
  };
  const std::string token = "x-sundaro-token: " + std::string(kTestToken) + "\r\n";
  for (const Case& c : cases) {
    for (const char* line : {"GET /api/ping HTTP/1.1\r\n", "POST /api/fetch HTTP/1.1\r\n"}) {
      EXPECT_EQ(round_trip(port(), std::string(line) + "x-sundaro-token: no\r\n" + c.head_rest),
                whole_reply(kStatusUnauthorized, kJsonContentType, kUnauthorizedBody))
          << c.name << " " << line;
      EXPECT_EQ(round_trip(port(), std::string(line) + c.head_rest),
                whole_reply(kStatusUnauthorized, kJsonContentType, kUnauthorizedBody))
          << c.name << " " << line;
      EXPECT_EQ(status_line(round_trip(port(), std::string(line) + token + c.head_rest)),
                c.admitted_status)
          << c.name << " " << line;
    }
  }
  EXPECT_TRUE(router_.calls().empty());
  // A head that cannot be read whole within the bound has no token to check.
  const std::string endless = "GET /api/ping HTTP/1.1\r\nX-Pad: " + std::string(17000, 'p');
  // A head longer than the bound is answered 413 even without a token, since the token line may
  // never arrive.
  EXPECT_EQ(status_line(round_trip(port(), endless)), "HTTP/1.1 413 Payload Too Large");
}

// An OPTIONS request line gets the fixed preflight reply however broken the rest is. This covers
// an endless head, an oversized length, a chunked body, and a request line longer than the bound.
TEST_F(FramingTest, AnOptionsRequestLineAlwaysGetsThePreflight) {
  const std::string cases[] = {
      "OPTIONS /api/fetch HTTP/1.1\r\nX-Pad: " + std::string(17000, 'p'),
      "OPTIONS /api/fetch HTTP/1.1\r\nContent-Length: 99999\r\n\r\n",
      "OPTIONS /api/fetch HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
      "OPTIONS /" + std::string(17000, 'p'),
  };
  for (const std::string& request : cases) {
    EXPECT_EQ(round_trip(port(), request), kCorsPreflightReply) << request.substr(0, 60);
  }
  EXPECT_TRUE(router_.calls().empty());
}

// A bare LF ends a line, and a lowercase method is upper-cased. A missing target becomes "/", and
// leading blanks and tabs are skipped. Extra words after the version are ignored, the header name
// is matched regardless of case, and a token in the query admits the request.
TEST_F(FramingTest, BareLineFeedsAndMissingWordsAreRead) {
  const std::string token = std::string(kTestToken);
  round_trip(port(),
             "POST /api/x HTTP/1.1\nx-sundaro-token: " + token + "\nContent-Length: 4\n\nbody");
  round_trip(port(), "get\r\nX-SUNDARO-TOKEN: " + token + "\r\n\r\n");
  round_trip(port(), "  post\t /api/y?token=" + token + " HTTP/1.1 extra words\r\n\r\n");
  const auto calls = router_.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].target, "/api/x");
  EXPECT_EQ(calls[0].body, "body");
  EXPECT_EQ(calls[1].method, "GET");
  EXPECT_EQ(calls[1].target, "/");
  EXPECT_EQ(calls[2].method, "POST");
  EXPECT_EQ(calls[2].target, "/api/y?token=" + token);
}

// Without Content-Length, bytes after the head are dropped rather than taken as the body.
TEST_F(FramingTest, NoContentLengthMeansNoBody) {
  const std::string reply =
      round_trip(port(), "POST /api/fetch HTTP/1.1\r\nx-sundaro-token: " + std::string(kTestToken) +
                             "\r\n\r\n{\"target\":\"ignored\"}");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  ASSERT_EQ(router_.calls().size(), 1u);
  EXPECT_EQ(router_.calls()[0].body, "");
}

// The test reads the interim reply before sending any body, so the service must send it on its own
// after the head.
TEST_F(FramingTest, ExpectContinueGetsTheInterimReplyBeforeTheBody) {
  const Socket socket = testing::connect_loopback(port());
  testing::send_text(socket, post_head(2, "Expect: 100-continue\r\n"));
  char buffer[64] = {};
  const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), kContinueReply);
  testing::send_text(socket, "{}");
  const std::string reply = testing::read_to_end(socket);
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  ASSERT_EQ(router_.calls().size(), 1u);
  EXPECT_EQ(router_.calls()[0].body, "{}");
}

// Three peers shut their sending side early: one mid-body, one before the blank line, and one
// before sending anything. Only the second is routed.
TEST_F(FramingTest, PeerThatEndsEarly) {
  // Ended inside the body: refused, not routed with half a body.
  Socket socket = testing::connect_loopback(port());
  testing::send_text(socket, post_head(10) + "{\"a\"");
  ::shutdown(socket.get(), SHUT_WR);
  EXPECT_EQ(status_line(testing::read_to_end(socket)), "HTTP/1.1 400 Bad Request");
  // Ended before the empty line: what came is the head.
  socket = testing::connect_loopback(port());
  testing::send_text(socket, "GET /api/ping?token=" + std::string(kTestToken));
  ::shutdown(socket.get(), SHUT_WR);
  EXPECT_EQ(status_line(testing::read_to_end(socket)), "HTTP/1.1 200 OK");
  // Nothing at all: closed without a reply.
  socket = testing::connect_loopback(port());
  ::shutdown(socket.get(), SHUT_WR);
  EXPECT_EQ(testing::read_to_end(socket), "");
  ASSERT_EQ(router_.calls().size(), 1u);
  EXPECT_EQ(router_.calls()[0].target, "/api/ping?token=" + std::string(kTestToken));
}

// The body is still arriving after the head is refused. The whole 401 must reach the client, and
// five rounds are run to catch a reply lost only sometimes.
TEST_F(FramingTest, RefusedRequestsStillBeingSentGetTheirWholeReply) {
  // Refused on its head while its body is still on the way: the reply must not
  // be lost to a reset when the service closes.
  const std::string body(12000, 'b');
  const std::string head =
      "POST /api/fetch HTTP/1.1\r\nx-sundaro-token: wrong\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  for (int i = 0; i < 5; ++i) {
    const std::string reply =
        round_trip(port(), {head, body.substr(0, 6000), body.substr(6000)}, 30ms);
    EXPECT_EQ(reply, whole_reply(kStatusUnauthorized, kJsonContentType, kUnauthorizedBody)) << i;
  }
  EXPECT_TRUE(router_.calls().empty());
}

TEST_F(FramingTest, LargeReplyIsNotLostToAResetWhenThePeerSendsMore) {
  // Stops the fixture's service so start can run a new one whose frames callback always returns a
  // 4 MiB image.
  service_.reset();
  const std::string image(4 << 20, 'i');
  ServiceOptions options;
  options.frames = [&](std::string_view, std::string_view) {
    return std::optional<FrameImage>(FrameImage{image, "image/png"});
  };
  start(std::move(options));
  const Socket socket = testing::connect_loopback(port());
  testing::send_text(socket, "GET /api/frame?note=n&src=s.png&token=" + std::string(kTestToken) +
                                 " HTTP/1.1\r\n\r\n");
  std::this_thread::sleep_for(50ms);
  // These 20000 bytes sit unread in the service's receive buffer while the 4 MiB reply is being
  // sent. The size and tail checks show the reply arrived whole.
  testing::send_text(socket, std::string(20000, 'x'));  // never read by the service
  std::this_thread::sleep_for(100ms);
  const std::string reply = testing::read_to_end(socket);
  EXPECT_EQ(reply.size(), whole_reply(kStatusOk, "image/png", image).size());
  EXPECT_TRUE(reply.ends_with(image.substr(image.size() - 100)));
}

// The lone 0xFF in the target and the cut-short 0xC3 sequence in the body each become U+FFFD (EF
// BF BD), and the bytes around them are kept.
TEST_F(FramingTest, InvalidUtf8IsReplaced) {
  round_trip(port(), "POST /api/\xFFx HTTP/1.1\r\nx-sundaro-token: " + std::string(kTestToken) +
                         "\r\nContent-Length: 3\r\n\r\na\xC3z");
  ASSERT_EQ(router_.calls().size(), 1u);
  EXPECT_EQ(router_.calls()[0].target, "/api/\xEF\xBF\xBDx");
  EXPECT_EQ(router_.calls()[0].body, "a\xEF\xBF\xBDz");
}

class DeadlineTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceOptions options;
    // A short deadline, so peers that never finish their request are closed within the test's time
    // bounds.
    options.request_deadline = 600ms;
    start(std::move(options));
  }
};

// The trickling peer sends one byte every 100ms and stops sending after 1.5s, so it never
// completes its request. Both peers are closed without a reply. Total time of at least 550ms and
// under 3s shows the deadline counts from the connection, not from the last byte received.
TEST_F(DeadlineTest, SilentAndTricklingPeersAreClosedAtTheDeadline) {
  const auto started = std::chrono::steady_clock::now();
  std::thread silent([&] {
    const Socket socket = testing::connect_loopback(port());
    EXPECT_EQ(testing::read_to_end(socket), "");
  });
  std::thread trickle([&] {
    const Socket socket = testing::connect_loopback(port());
    const std::string request = "GET /api/ping HTTP/1.1\r\nx-sundaro-token: x\r\n\r\n";
    for (std::size_t i = 0; i < request.size(); ++i) {
      testing::send_text(socket, request.substr(i, 1));
      std::this_thread::sleep_for(100ms);
      if (std::chrono::steady_clock::now() - started > 1500ms) break;
    }
    EXPECT_EQ(testing::read_to_end(socket), "");
  });
  // Others are answered meanwhile.
  std::this_thread::sleep_for(100ms);
  // Sent while both stalled peers are held, showing that they do not block other clients.
  const std::string reply = round_trip(
      port(), "GET /api/ping HTTP/1.1\r\nx-sundaro-token: " + std::string(kTestToken) + "\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  silent.join();
  trickle.join();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 550ms);
  EXPECT_LT(took, 3s);
}

}  // namespace
}  // namespace lorvane::server
