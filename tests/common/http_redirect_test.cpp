// The HTTP layer's own rules, whoever calls it: secret headers stay with the
// request's origin, the Cookie header only over https or loopback, a body is
// never sent on to another origin, a redirect's body is not read, and a body
// cut at its size bound is unreadable.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/http.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::http {
namespace {

using fakes::CannedReply;
using fakes::FakeServer;
using fakes::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// These two names are declared secret through secret_headers, one by the client and one by the
// request. The other names in kSecretHeaders are never declared, yet the tests expect them
// withheld across origins as well.
constexpr char kClientSecret[] = "X-Client-Secret";
constexpr char kRequestSecret[] = "X-Request-Secret";

// Every secret kind once, and one plain header.
const Headers kSecretHeaders = {{"Cookie", "SESSDATA=s"}, {"Authorization", "Bearer t"},
                                {"X-Goog-Api-Key", "k"},  {"x-sundaro-token", "tok"},
                                {kClientSecret, "c"},     {kRequestSecret, "r"}};

// On a failed start the test is marked failed and nullptr comes back, so callers must check the
// pointer before using it.
std::unique_ptr<FakeServer> start_fake() {
  auto started = FakeServer::start();
  EXPECT_TRUE(started) << started.error();
  return started ? std::move(*started) : nullptr;
}

// no_proxy is forced so that proxy settings in the environment cannot route loopback requests
// elsewhere. Options are taken by value, so the caller's copy is left as it was.
Client make_client(ClientOptions options = {}) {
  options.no_proxy = true;
  auto client = Client::create(std::move(options));
  EXPECT_TRUE(client) << client.error();
  return std::move(client.value());
}

// Returns the kSecretHeaders names present on the recorded request, in list order. Tests compare
// the count with the full list size, meaning "all", or with zero, meaning "none".
std::vector<std::string> secrets_seen(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const Header& header : kSecretHeaders) {
    if (request.header(header.name)) names.push_back(header.name);
  }
  return names;
}

// Two fakes on separate ports give two origins on the same loopback address, so an origin change
// can be tested without a second host.
class HttpRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = start_fake();
    other_ = start_fake();
    ASSERT_TRUE(fake_ && other_);
  }

  // A client whose defaults hold every secret kind but the request's own.
  Client secret_client() {
    ClientOptions options;
    options.default_headers = {{"User-Agent", "Lorvane/1"}};
    for (const Header& header : kSecretHeaders) {
      if (header.name != kRequestSecret) options.default_headers.push_back(header);
    }
    // Only the client's own secret name is declared. Cookie, Authorization and the other defaults
    // must therefore be recognised by name alone.
    options.secret_headers = {kClientSecret};
    return make_client(options);
  }

  // Adds the last secret kind as a request header declared secret on the request itself, so
  // secrets from both the client and the request are checked in one send.
  Request secret_request(std::string url) const {
    Request request;
    request.url = std::move(url);
    request.headers = {{kRequestSecret, "r"}};
    request.secret_headers = {kRequestSecret};
    return request;
  }

  std::unique_ptr<FakeServer> fake_;
  std::unique_ptr<FakeServer> other_;  // another port: another origin
};

TEST_F(HttpRulesTest, SecretHeadersStayWithTheOrigin) {
  struct Case {
    const char* name;
    std::string target;  // where /start redirects to
    FakeServer* target_server;
    bool secrets_follow;
  };
  const Case cases[] = {
      {"same origin", fake_->url("/end"), fake_.get(), true},
      {"other host", fake_->url("/end", "localhost"), fake_.get(), false},
      {"other port", other_->url("/end"), other_.get(), false},
  };
  Client client = secret_client();
  for (const Case& c : cases) {
    // The same client and servers serve every case, so both request logs are cleared first to keep
    // only this round's hops.
    for (FakeServer* server : {fake_.get(), other_.get()}) server->clear_requests();
    fake_->on("/start", fakes::redirect_reply(c.target, 302));
    c.target_server->on("/end", fakes::json_reply("{}"));
    auto response = client.send(secret_request(fake_->url("/start")));
    ASSERT_TRUE(response) << c.name << ": " << response.error();
    const auto first = fake_->requests_to("/start");
    const auto last = c.target_server->requests_to("/end");
    ASSERT_EQ(first.size(), 1u) << c.name;
    ASSERT_EQ(last.size(), 1u) << c.name;
    // The first hop goes to the request's own origin, so all six secrets must arrive there.
    EXPECT_EQ(secrets_seen(first[0]).size(), kSecretHeaders.size()) << c.name;
    EXPECT_EQ(secrets_seen(last[0]).size(), c.secrets_follow ? kSecretHeaders.size() : 0u)
        << c.name << ": " << ::testing::PrintToString(secrets_seen(last[0]));
    // The plain header follows every hop, showing that only secrets are dropped.
    EXPECT_EQ(last[0].header("User-Agent"), "Lorvane/1") << c.name;
  }
}

TEST_F(HttpRulesTest, AFilterMayLetSecretsGoToAHostItTrusts) {
  fake_->on("/start", fakes::redirect_reply(fake_->url("/end", "localhost")));
  fake_->on("/end", fakes::json_reply("{}"));
  Client client = secret_client();
  Request request = secret_request(fake_->url("/start"));
  // The filter is asked for each hop and header. On the localhost hop it passes only
  // Authorization, which overrides the origin rule for that header and drops even the plain
  // User-Agent.
  request.filter = [](std::string_view host, const Header& header) {
    return host == "127.0.0.1" || header.name == "Authorization";
  };
  ASSERT_TRUE(client.send(request));
  const auto last = fake_->requests_to("/end");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_THAT(secrets_seen(last[0]), ::testing::ElementsAre("Authorization"));
  EXPECT_FALSE(last[0].header("User-Agent"));  // the filter said no
}

TEST_F(HttpRulesTest, BodyIsNeverSentOnToAnotherOrigin) {
  struct Case {
    const char* name;
    const char* method;
    int status;
    bool form;
  };
  // Each case keeps its body across the redirect: 307 and 308 repeat method and body, and a 301 on
  // PUT keeps its body too. Every target is the other server, so the client must refuse before
  // connecting.
  const Case cases[] = {
      {"307 POST", "POST", 307, false},
      {"308 PUT", "PUT", 308, false},
      {"301 PUT keeps its body", "PUT", 301, false},
      {"307 multipart upload", "POST", 307, true},
  };
  Client client = secret_client();
  for (const Case& c : cases) {
    other_->clear_requests();
    // Routes are registered for the case's method, and the target route would answer. Only the
    // empty request log on other_ shows the refusal.
    fake_->on("/up", fakes::redirect_reply(other_->url("/end"), c.status), {}, c.method);
    other_->on("/end", fakes::json_reply("{}"), {}, c.method);
    Request request = secret_request(fake_->url("/up"));
    request.method = c.method;
    if (c.form) {
      request.form = {{"file", "audio bytes", std::nullopt, "a.wav", "audio/wav"}};
    } else {
      request.body = "audio bytes";
    }
    auto response = client.send(request);
    ASSERT_FALSE(response) << c.name;
    // The expected error is kBodyToOtherOrigin with its placeholder filled by the refused URL.
    // fmt::runtime skips the compile-time format check for this constant.
    EXPECT_EQ(response.error(), fmt::format(fmt::runtime(kBodyToOtherOrigin), other_->url("/end")))
        << c.name;
    EXPECT_TRUE(other_->requests().empty()) << c.name;
  }
  // A 303 turns the upload into a GET without body: that may go anywhere.
  fake_->on("/up", fakes::redirect_reply(other_->url("/end"), 303), {}, "POST");
  other_->on("/end", fakes::json_reply("{}"));
  Request request = secret_request(fake_->url("/up"));
  request.method = "POST";
  request.body = "audio bytes";
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error();
  // The target saw an empty body, so the 303 hop dropped the payload along with turning POST into
  // GET.
  EXPECT_EQ(other_->requests_to("/end").at(0).body, "");
}

// With the fake as the HTTP proxy, any host name reaches it, so a request to
// a public host over plain http can be watched on the wire.
TEST_F(HttpRulesTest, CookieGoesOnlyOverHttpsOrToLoopback) {
  // Proxy bypass and catch-all proxy variables are cleared so that http_proxy alone decides. It
  // then points at the fake, whose routes are keyed by the absolute URL a proxied request line
  // carries.
  fakes::ScopedEnv env = fakes::clear_env({"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"});
  env.set("http_proxy", fake_->base_url());
  fake_->on("http://b23.tv/abc", fakes::redirect_reply("http://www.bilibili.com/video/x"));
  fake_->on("http://www.bilibili.com/video/x", fakes::json_reply("{}"));
  ClientOptions options;
  options.default_headers = {{"Cookie", "SESSDATA=s"}, {"Authorization", "Bearer t"}};
  // make_client is not used here because it would set no_proxy and bypass the fake.
  auto client = Client::create(options);  // proxy settings from the environment
  ASSERT_TRUE(client);
  Request request;
  request.url = "http://b23.tv/abc";
  // The filter lets every header through, so a missing Cookie comes from the transport rule and
  // not from the filter.
  request.filter = [](std::string_view, const Header&) { return true; };
  auto response = client->send(request);
  ASSERT_TRUE(response) << response.error();
  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& seen : requests) {
    EXPECT_FALSE(seen.header("Cookie")) << seen.path;
  }
  EXPECT_TRUE(requests[0].header("Authorization"));  // only the cookie has this rule
}

TEST(CookieTransportTest, HttpsOrLoopbackOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://b23.tv/abc", true},         {"http://b23.tv/abc", false},
      {"HTTP://WWW.BILIBILI.COM/", false},  {"http://127.0.0.1:8080/", true},
      {"http://127.9.8.7/", true},          {"http://128.0.0.1/", false},
      {"http://localhost:1/", true},        {"http://LocalHost./", true},
      {"http://api.localhost/", true},      {"http://localhost.evil.example/", false},
      {"http://evillocalhost/", false},     {"http://[::1]:80/", true},
      {"http://[::ffff:127.0.0.1]/", true}, {"http://[::2]/", false},
      {"http://10.0.0.1/", false},
  };
  for (const Case& c : cases) {
    const auto origin = url_origin(c.url);
    ASSERT_TRUE(origin) << c.url;
    EXPECT_EQ(may_carry_cookie(*origin), c.allowed) << c.url;
  }
}

TEST(UrlOriginTest, SchemeHostAndPortWithDefaults) {
  struct Case {
    const char* url;
    std::optional<Origin> origin;
  };
  // Scheme and host are lower-cased and a missing port takes the scheme default, 443 or 80. An
  // IPv6 host keeps its brackets, and a URL without a scheme has no origin.
  const Case cases[] = {
      {"https://WWW.Bilibili.com/x", Origin{"https", "www.bilibili.com", 443}},
      {"HTTP://b23.tv/abc", Origin{"http", "b23.tv", 80}},
      {"http://b23.tv:80/abc", Origin{"http", "b23.tv", 80}},
      {"http://127.0.0.1:8080/", Origin{"http", "127.0.0.1", 8080}},
      {"http://[::1]:81/", Origin{"http", "[::1]", 81}},
      {"/relative", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

// A one-connection server that answers with a redirect head and then sends
// body bytes without end (or holds the connection silent) until destroyed.
class EndlessRedirectServer {
 public:
  // Binding port 0 on loopback lets the kernel pick a free port, which getsockname then reads back
  // into address.
  EndlessRedirectServer(std::string location, bool send_bytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread(
        [this, location = std::move(location), send_bytes] { serve(location, send_bytes); });
  }
  // done_ is set before the join so the serving loop sees it and ends. The listener is shut down
  // and closed only after the thread has finished with it.
  ~EndlessRedirectServer() {
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/r"; }
  std::uint64_t bytes_sent() const { return sent_; }

 private:
  // Reads the request head byte by byte up to the blank line. It then announces a Content-Length
  // so large that, from the client's side, the body never ends.
  void serve(const std::string& location, bool send_bytes) {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    std::string head;
    char byte = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(connection, &byte, 1, 0) == 1) {
      head += byte;
    }
    const std::string reply =
        "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 999999999999\r\n\r\n";
    ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    // One 64 KiB chunk is reused for every send. Without send_bytes the loop only polls done_
    // every 10 ms, leaving the connection open and silent.
    const std::string chunk(64 * 1024, 'x');
    while (!done_) {
      if (!send_bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE,
      // which would end the test process.
      const ssize_t n = ::send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      // A failed or zero-length send, as after the client hangs up, ends the loop.
      if (n <= 0) break;
      sent_ += static_cast<std::uint64_t>(n);
    }
    ::close(connection);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> done_{false};
  // Written by the serving thread and read by the test thread, hence atomic.
  std::atomic<std::uint64_t> sent_{0};
};

TEST(RedirectBodyTest, IsNotReadBeforeTheLocationIsFollowed) {
  auto fake = start_fake();
  ASSERT_TRUE(fake);
  fake->on("/target", fakes::json_reply("arrived"));
  for (const bool send_bytes : {true, false}) {
    SCOPED_TRACE(send_bytes ? "endless body" : "silent body");
    EndlessRedirectServer server(fake->url("/target"), send_bytes);
    ClientOptions options;
    // Five seconds is well above the 2 s bound checked below. Passing therefore shows the redirect
    // was followed without waiting on its body.
    options.total_timeout = std::chrono::seconds(5);
    Client client = make_client(options);
    const auto started = std::chrono::steady_clock::now();
    auto response = client.get(server.url());
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, "arrived");
    EXPECT_EQ(response->final_url, fake->url("/target"));
    // 64 << 20 is 67,108,864 bytes, far below the 999,999,999,999 the head announces.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    EXPECT_LT(server.bytes_sent(), std::uint64_t{64} << 20);  // socket buffers, not the body
  }
}

TEST(BodyBoundTest, ACutBodyIsUnreadable) {
  auto fake = start_fake();
  ASSERT_TRUE(fake);
  // The body is 5000 bytes. The cases below put bounds under it, above it and nowhere.
  fake->on("/big", fakes::json_reply(std::string(5000, 'a')));
  struct Case {
    const char* name;
    std::optional<std::uint64_t> client_bound;
    std::optional<std::uint64_t> request_bound;
    std::size_t kept;
  };
  // A request bound, when set, replaces the client's even if it is larger: 1000 on the client with
  // 4000 on the request keeps 4000 bytes.
  const Case cases[] = {
      {"client bound", 1000, std::nullopt, 1000},
      {"request bound wins", 1000, 4000, 4000},
      {"bound above the body", 10000, std::nullopt, 5000},
      {"no bound", std::nullopt, std::nullopt, 5000},
  };
  for (const Case& c : cases) {
    ClientOptions options;
    options.max_body_bytes = c.client_bound;
    Client client = make_client(options);
    Request request;
    request.url = fake->url("/big");
    request.max_body_bytes = c.request_bound;
    auto response = client.send(request);
    ASSERT_TRUE(response) << c.name << ": " << response.error();
    EXPECT_EQ(response->body.size(), c.kept) << c.name;
    // Fewer than 5000 kept bytes means the body was cut. A cut must set body_truncated and make
    // text() fail.
    const bool cut = c.kept < 5000;
    EXPECT_EQ(response->body_truncated, cut) << c.name;
    auto text = response->text();
    EXPECT_EQ(text.has_value(), !cut) << c.name;
    if (cut) {
      // kBodyTooLarge takes the kept size, for example 1000 in the first case.
      EXPECT_EQ(text.error(), fmt::format(fmt::runtime(kBodyTooLarge), c.kept)) << c.name;
    }
  }
}

}  // namespace
}  // namespace lorvane::http
