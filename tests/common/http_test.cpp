// The HTTP client against the loopback fake: what goes out on the wire, how
// redirects, time-outs and failures come back, streaming and uploads.
#include "common/http.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/text.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::http {
namespace {

using fakes::CannedReply;
using fakes::FakeServer;
using fakes::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A byte pattern that shows any reordering, loss or duplication.
std::string pattern_bytes(std::size_t size) {
  // Byte i is (i*7 + i/251) & 0xFF. The i/251 term shifts the sequence every 251 bytes, so a chunk
  // misplaced by a multiple of 256 still shows. For example, i = 1 gives 7 and i = 251 gives 1758
  // & 0xFF = 222.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Replaces every match left to right. Stepping past the inserted text keeps a replacement that
  // contains from from being matched again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Each test gets its own fake, started in SetUp. A failed start ends the test before fake_ is
// used.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = FakeServer::start();
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
  }

  // Clients ignore the machine's proxy settings so that loopback stays loopback.
  static Client make_client(ClientOptions options = {}) {
    options.no_proxy = true;
    auto client = Client::create(std::move(options));
    EXPECT_TRUE(client) << client.error();
    return std::move(client.value());
  }

  // The path may carry its own query, as in /q?fixed=1, which the fake's route lookup does not
  // include.
  Request request_to(std::string_view path, std::string method = "GET") const {
    Request request;
    request.method = std::move(method);
    request.url = fake_->url(path);
    return request;
  }

  // Expects exactly one recorded request to the path. With none, it returns an empty
  // RecordedRequest so that later checks fail instead of crashing.
  RecordedRequest only_request_to(std::string_view path) const {
    const auto requests = fake_->requests_to(path);
    EXPECT_EQ(requests.size(), 1u) << path;
    return requests.empty() ? RecordedRequest{} : requests.front();
  }

  std::unique_ptr<FakeServer> fake_;
};

// --- Requests on the wire ----------------------------------------------------

TEST_F(HttpClientTest, SendsDefaultAndRequestHeadersInOrder) {
  ClientOptions options;
  options.default_headers = {
      {"User-Agent", "Lorvane/1"}, {"Referer", "https://default/"}, {"X-Default", "kept"}};
  Client client = make_client(options);
  fake_->on("/h", fakes::json_reply("{}"));
  Request request = request_to("/h");
  request.headers = {{"referer", "https://own/"}, {"X-Empty", ""}, {"X-Utf8", "中文"}};

  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error();

  const RecordedRequest seen = only_request_to("/h");
  std::vector<std::string> ours;
  for (const Header& h : seen.headers) {
    // Host and Accept are not among the configured headers, so they are left out of the order
    // check. Accept is checked on its own below.
    if (h.name != "Host" && h.name != "Accept") ours.push_back(h.name + "=" + h.value);
  }
  // Defaults come first, then the request's headers in their order. A request header replaces a
  // default of the same name regardless of case, so the default Referer is gone and the lower-case
  // referer comes after X-Default. Empty values and UTF-8 bytes go out as given.
  EXPECT_THAT(ours, ::testing::ElementsAre("User-Agent=Lorvane/1", "X-Default=kept",
                                           "referer=https://own/", "X-Empty=", "X-Utf8=中文"));
  EXPECT_EQ(seen.header("Accept"), "*/*");
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldSplitTheRequest) {
  Client client = make_client();
  // A CR LF inside a value, a space in a name and an empty name each fail the send.
  const Headers cases[] = {{{"X-Bad", "a\r\nInjected: 1"}}, {{"Bad Name", "v"}}, {{"", "v"}}};
  for (const Headers& headers : cases) {
    Request request = request_to("/never");
    request.headers = headers;
    auto response = client.send(request);
    EXPECT_FALSE(response) << headers[0].name;
  }
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(HttpClientTest, EncodesQueryPairsInOrder) {
  struct Case {
    const char* name;
    QueryPairs pairs;
    const char* wire;
  };
  // Spaces become +, separators and ~ are percent-encoded, UTF-8 is encoded byte by byte, and
  // empty names and values are kept. Pairs keep their order and duplicates, after the query
  // already in the URL.
  const Case cases[] = {
      {"plain", {{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
      {"blanks", {{"q", "hello world"}, {"empty", ""}, {"", "x"}}, "q=hello+world&empty=&=x"},
      {"separators", {{"k&=", "a&b=c?#"}}, "k%26%3D=a%26b%3Dc%3F%23"},
      {"chinese", {{"keyword", "中文"}}, "keyword=%E4%B8%AD%E6%96%87"},
      {"unreserved", {{"s", "*-._~+/"}}, "s=*-._%7E%2B%2F"},
      {"order kept", {{"z", "1"}, {"a", "2"}, {"z", "3"}}, "z=1&a=2&z=3"},
  };
  Client client = make_client();
  for (const Case& c : cases) {
    // The log is cleared each round so only_request_to finds this case's request alone.
    fake_->clear_requests();
    Request request = request_to("/q?fixed=1");
    request.query = c.pairs;
    ASSERT_TRUE(client.send(request)) << c.name;
    // The route is matched without the query. The query is then checked both as raw text and as
    // parsed pairs, with fixed=1 first.
    const RecordedRequest seen = only_request_to("/q");
    EXPECT_EQ(seen.query, std::string("fixed=1&") + c.wire) << c.name;
    QueryPairs expected = c.pairs;
    expected.insert(expected.begin(), {"fixed", "1"});
    EXPECT_EQ(seen.params, expected) << c.name;
  }
}

TEST(WithQueryTest, JoinsThePairsToAnyUrl) {
  struct Case {
    const char* url;
    QueryPairs pairs;
    const char* expected;
  };
  // A trailing ? or & is not doubled, a fragment stays after the new query, and with no pairs the
  // URL is unchanged.
  const Case cases[] = {
      {"http://h/p", {{"a", "1"}}, "http://h/p?a=1"},
      {"http://h/p?x=1", {{"a", "1"}}, "http://h/p?x=1&a=1"},
      {"http://h/p?", {{"a", "1"}}, "http://h/p?a=1"},
      {"http://h/p?x=1&", {{"a", "1"}}, "http://h/p?x=1&a=1"},
      {"http://h/p#frag", {{"a", "1"}}, "http://h/p?a=1#frag"},
      {"http://h/p?x=1", {}, "http://h/p?x=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_query(c.url, c.pairs), c.expected) << c.url;
}

TEST_F(HttpClientTest, SendsJsonBodyWithOneContentType) {
  Client client = make_client();
  fake_->on("/json", fakes::json_reply("{}"), {}, "POST");
  Request request = request_to("/json", "POST");
  request.headers = {{"content-type", "text/plain"}};
  // set_json_body replaces the request's earlier content-type. Keys come out sorted, a before b,
  // with no spaces, and the UTF-8 text unescaped.
  set_json_body(request, Json{{"b", 1}, {"a", "中文"}});

  ASSERT_TRUE(client.send(request));
  const RecordedRequest seen = only_request_to("/json");
  EXPECT_EQ(seen.body, R"({"a":"中文","b":1})");
  const auto content_types =
      std::count_if(seen.headers.begin(), seen.headers.end(),
                    [](const Header& h) { return iequals_ascii(h.name, "Content-Type"); });
  EXPECT_EQ(content_types, 1);
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("Expect"), std::nullopt);
}

// --- Uploads --------------------------------------------------------------------

TEST_F(HttpClientTest, StreamsAFilePartIntact) {
  fakes::TempDir dir;
  // Three MiB plus 17 bytes, so the file is read in many pieces and the last piece has an odd
  // size.
  const std::string contents = pattern_bytes(3 * 1024 * 1024 + 17);
  fakes::write_file(dir.path() / "audio.raw", contents);
  fake_->on("/upload", fakes::json_reply("{}"), {}, "POST");
  Request request = request_to("/upload", "POST");
  // A part without a path sends its value inline. A part with a path streams that file under the
  // given filename and content type, not the file's own name.
  request.form = {{"model", "whisper-1", std::nullopt, "", ""},
                  {"file", "", dir.path() / "audio.raw", "audio.mp3", "audio/mpeg"}};

  Client client = make_client();
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error();

  const RecordedRequest seen = only_request_to("/upload");
  EXPECT_THAT(seen.header("Content-Type").value_or(""),
              StartsWith("multipart/form-data; boundary="));
  // Even for this multi-megabyte body no Expect header goes out.
  EXPECT_EQ(seen.header("Expect"), std::nullopt);
  EXPECT_THAT(seen.body, HasSubstr("name=\"model\"\r\n\r\nwhisper-1\r\n"));
  // The file's bytes must sit unchanged between the part header and the next boundary, so a lost,
  // doubled or moved byte breaks the match.
  EXPECT_THAT(seen.body, HasSubstr("name=\"file\"; filename=\"audio.mp3\"\r\n"
                                   "Content-Type: audio/mpeg\r\n\r\n" +
                                   contents + "\r\n--"));
}

// A part whose file does not exist fails the send, with the path in the message, before any
// request is made.
TEST_F(HttpClientTest, MissingUploadFileFailsBeforeSending) {
  fakes::TempDir dir;
  Request request = request_to("/upload", "POST");
  request.form = {{"file", "", dir.path() / "absent.raw", "", ""}};
  Client client = make_client();
  auto response = client.send(request);
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr((dir.path() / "absent.raw").string()));
  EXPECT_TRUE(fake_->requests().empty());
}

// --- Responses ----------------------------------------------------------------

TEST_F(HttpClientTest, AnyStatusIsAResponse) {
  struct Case {
    int status;
    const char* reason;
  };
  // Statuses outside 2xx still come back as responses with their body. Only 200 is ok() among
  // these, and status_error_text joins status, reason and final URL.
  const Case cases[] = {{200, "OK"},
                        {404, "Not Found"},
                        {412, "Precondition Failed"},
                        {500, "Internal Server Error"}};
  Client client = make_client();
  for (const Case& c : cases) {
    fake_->on("/s", fakes::json_reply(R"({"code":0})", c.status));
    auto response = client.send(request_to("/s"));
    ASSERT_TRUE(response) << c.status << ": " << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->reason, c.reason);
    EXPECT_EQ(response->ok(), c.status == 200);
    EXPECT_EQ(response->body, R"({"code":0})") << c.status;
    EXPECT_EQ(status_error_text(*response), "HTTP status " + std::to_string(c.status) + " " +
                                                c.reason + " for url (" + fake_->url("/s") + ")");
  }
}

// Headers from the redirect hop, such as hop=1, are not in the response. Both Set-Cookie values of
// the last hop are kept in order and found regardless of case, and content_length is the 5 bytes
// of "hello".
TEST_F(HttpClientTest, ResponseHeadersAreThoseOfTheFinalHop) {
  CannedReply hop = fakes::redirect_reply("/home");
  hop.headers.push_back({"Set-Cookie", "hop=1"});
  fake_->on("/login", hop);
  CannedReply home = fakes::json_reply("hello");
  home.headers = {
      {"Set-Cookie", "SESSDATA=a; Path=/"}, {"X-Other", "1"}, {"Set-Cookie", "bili_jct=b; Path=/"}};
  fake_->on("/home", home);

  Client client = make_client();
  auto response = client.send(request_to("/login"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_THAT(response->header_values("set-cookie"),
              ::testing::ElementsAre("SESSDATA=a; Path=/", "bili_jct=b; Path=/"));
  EXPECT_EQ(response->header("x-other"), "1");
  EXPECT_EQ(response->content_length, 5u);
  EXPECT_EQ(response->final_url, fake_->url("/home"));
}

// --- Redirects ----------------------------------------------------------------

TEST_F(HttpClientTest, FollowsRedirects) {
  struct Case {
    const char* name;
    const char* method;
    int status;
    const char* location;  // "{port}" stands for the fake's port
    const char* final_host;
    const char* final_method;
    bool body_kept;
  };
  // Relative locations resolve against /dir/start, so "target" and "../dir/target" both reach
  // /dir/target. 302 and 303 turn POST into a GET without a body, while 307 and 308 repeat method
  // and body.
  const Case cases[] = {
      {"relative path", "GET", 302, "target", "127.0.0.1", "GET", false},
      {"absolute, other host", "GET", 301, "http://localhost:{port}/dir/target", "localhost", "GET",
       false},
      {"303 turns POST into GET", "POST", 303, "/dir/target", "127.0.0.1", "GET", false},
      {"302 turns POST into GET", "POST", 302, "../dir/target", "127.0.0.1", "GET", false},
      {"307 repeats POST", "POST", 307, "/dir/target", "127.0.0.1", "POST", true},
      {"308 repeats PUT", "PUT", 308, "target", "127.0.0.1", "PUT", true},
  };
  Client client = make_client();
  for (const Case& c : cases) {
    // Routes and requests are both reset because each case registers its routes under its own
    // methods.
    fake_->clear_routes();
    fake_->clear_requests();
    // {port} becomes the fake's port, which is only known at run time.
    const std::string location = replace_all(c.location, "{port}", std::to_string(fake_->port()));
    CannedReply moved = fakes::redirect_reply(location, c.status);
    // The redirect has a body of its own, which must not show up in the final response.
    moved.body = "moved";
    fake_->on("/dir/start", moved, {}, c.method);
    fake_->on("/dir/target", fakes::json_reply("done"), {}, c.final_method);
    Request request = request_to("/dir/start", c.method);
    // Only requests other than GET carry a payload, so body_kept shows whether the hop repeated
    // it.
    if (std::string_view(c.method) != "GET") request.body = "payload";

    auto response = client.send(request);
    ASSERT_TRUE(response) << c.name << ": " << response.error();
    EXPECT_EQ(response->status, 200) << c.name;
    EXPECT_EQ(response->body, "done") << c.name;
    EXPECT_EQ(response->final_url, fake_->url("/dir/target", c.final_host)) << c.name;
    const RecordedRequest seen = only_request_to("/dir/target");
    EXPECT_EQ(seen.method, c.final_method) << c.name;
    EXPECT_EQ(seen.body, c.body_kept ? "payload" : "") << c.name;
  }
}

TEST_F(HttpClientTest, RedirectLimitCountsHops) {
  struct Case {
    unsigned hops;
    bool ok;
  };
  // Ten redirects are allowed. Ten hops end at /hop/10, while eleven need one redirect more and
  // fail with the limit message.
  for (const Case c : {Case{10, true}, Case{11, false}}) {
    fake_->clear_routes();
    // Hop i redirects to hop i+1 and the last path answers, so hops counts the redirects followed.
    for (unsigned i = 0; i < c.hops; ++i) {
      fake_->on("/hop/" + std::to_string(i),
                fakes::redirect_reply("/hop/" + std::to_string(i + 1)));
    }
    fake_->on("/hop/" + std::to_string(c.hops), fakes::json_reply("end"));
    Client client = make_client();
    auto response = client.send(request_to("/hop/0"));
    ASSERT_EQ(response.has_value(), c.ok) << c.hops;
    if (c.ok) {
      EXPECT_EQ(response->final_url, fake_->url("/hop/10"));
    } else {
      EXPECT_EQ(response.error(), "Maximum (10) redirects followed");
    }
  }
}

TEST_F(HttpClientTest, WithoutFollowingTheRedirectIsTheResponse) {
  fake_->on("/start", fakes::redirect_reply("/target", 302));
  ClientOptions options;
  // With following off, the 302 itself is the response, and the target is never requested.
  options.follow_redirects = false;
  Client client = make_client(options);
  auto response = client.send(request_to("/start"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->header("Location"), "/target");
  EXPECT_TRUE(fake_->requests_to("/target").empty());
}

TEST_F(HttpClientTest, FilterDecidesHeadersPerHop) {
  const std::string port = std::to_string(fake_->port());
  fake_->on("/a", fakes::redirect_reply("http://127.0.0.1:" + port + "/b"));
  fake_->on("/b", fakes::redirect_reply("http://localhost:" + port + "/c"));
  fake_->on("/c", fakes::json_reply("{}"));
  ClientOptions options;
  options.default_headers = {{"Cookie", "SESSDATA=secret"}, {"User-Agent", "Lorvane/1"}};
  Client client = make_client(options);
  std::vector<std::string> hosts;
  Request request;
  request.url = "http://LocalHost:" + port + "/a";
  request.headers = {{"Referer", "https://www.bilibili.com/"}};
  request.filter = [&](std::string_view host, const Header& header) {
    if (header.name == "User-Agent") hosts.emplace_back(host);
    return header.name == "User-Agent" || host == "localhost";
  };

  ASSERT_TRUE(client.send(request));
  // Each hop asks about User-Agent once, so hosts lists the three hops in order, with LocalHost
  // already lower-cased.
  EXPECT_THAT(hosts, ::testing::ElementsAre("localhost", "127.0.0.1", "localhost"));
  for (const auto& [path, own] : {std::pair{"/a", true}, {"/b", false}, {"/c", true}}) {
    const RecordedRequest seen = only_request_to(path);
    EXPECT_EQ(seen.header("Cookie").has_value(), own) << path;
    EXPECT_EQ(seen.header("Referer").has_value(), own) << path;
    EXPECT_EQ(seen.header("User-Agent"), "Lorvane/1") << path;
  }
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeFails) {
  // A Location with a scheme other than http fails the send, with the scheme named in the error.
  fake_->on("/start", fakes::redirect_reply("file:///etc/passwd"));
  Client client = make_client();
  auto response = client.send(request_to("/start"));
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("file"));
}

// --- Failures -------------------------------------------------------------------

TEST_F(HttpClientTest, TotalTimeoutCoversEveryHop) {
  struct Case {
    const char* name;
    int hops;
    std::chrono::milliseconds delay_per_hop;
  };
  // One 2 s reply and four 150 ms hops (600 ms in all) both exceed the 300 ms budget. The second
  // case fails only if time is counted across all hops rather than per hop.
  const Case cases[] = {{"one slow reply", 1, std::chrono::milliseconds(2000)},
                        {"several quick hops", 4, std::chrono::milliseconds(150)}};
  for (const Case& c : cases) {
    fake_->clear_routes();
    for (int i = 0; i < c.hops; ++i) {
      // Every hop but the last redirects to the next, and each waits delay_per_hop before
      // answering.
      CannedReply reply = i + 1 < c.hops ? fakes::redirect_reply("/t/" + std::to_string(i + 1))
                                         : fakes::json_reply("{}");
      reply.delay = c.delay_per_hop;
      fake_->on("/t/" + std::to_string(i), reply);
    }
    ClientOptions options;
    options.total_timeout = std::chrono::milliseconds(300);
    Client client = make_client(options);
    const auto started = std::chrono::steady_clock::now();
    auto response = client.send(request_to("/t/0"));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response) << c.name;
    EXPECT_THAT(response.error(), HasSubstr("timed out")) << c.name;
    // 1500 ms is well under the 2 s delay, showing the client gives up instead of waiting for the
    // slow reply.
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500)) << c.name;
  }
}

TEST_F(HttpClientTest, ConnectFailureGivesCurlsText) {
  // The port comes from a fake started and destroyed in the inner scope, leaving a port on which
  // nothing listens.
  std::uint16_t closed_port = 0;
  {
    auto other = FakeServer::start();
    ASSERT_TRUE(other) << other.error();
    closed_port = (*other)->port();
  }
  Client first = make_client();
  Client client = std::move(first);  // the error buffer must survive the move
  auto response = client.get("http://127.0.0.1:" + std::to_string(closed_port) + "/");
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(),
              StartsWith("Failed to connect to 127.0.0.1 port " + std::to_string(closed_port)));
}

// A one-connection server that answers with fixed bytes and then either
// closes the connection or holds it open until it is destroyed.
class RawReplyServer {
 public:
  // Listens on loopback at a kernel-chosen port, then sends the reply bytes exactly as given after
  // reading the request head.
  RawReplyServer(std::string reply, bool hold_open) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, reply = std::move(reply), hold_open] { serve(reply, hold_open); });
  }
  // done_ is set under the mutex before notifying, so a serve thread about to wait cannot miss the
  // wake-up. The join follows so the thread is gone before the listener closes.
  ~RawReplyServer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_signal_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve(const std::string& reply, bool hold_open) {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    std::string head;
    char byte = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(connection, &byte, 1, 0) == 1) {
      head += byte;
    }
    ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    std::unique_lock lock(mutex_);
    // When holding open, the connection stays until the destructor sets done_, so the client sees
    // a stall rather than a close.
    if (hold_open) done_signal_.wait(lock, [this] { return done_; });
    ::close(connection);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable done_signal_;
  bool done_ = false;
};

TEST(HttpBodyErrorTest, HeadThenFailedBodyIsAResponseWithBodyError) {
  struct Case {
    const char* name;
    bool hold_open;
    const char* error;
  };
  // The head promises 100 bytes but only 10 arrive. Whether the peer drops or stalls, the client
  // returns the status, content_length 100 and the 10 bytes, with the cause in body_error.
  const Case cases[] = {{"connection dropped", false, "transfer closed"},
                        {"body stalls past the time-out", true, "timed out"}};
  for (const Case& c : cases) {
    RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", c.hold_open);
    ClientOptions options;
    options.no_proxy = true;
    // 500 ms ends the stalled case; the dropped case fails as soon as the connection closes.
    options.total_timeout = std::chrono::milliseconds(500);
    auto client = Client::create(options);
    ASSERT_TRUE(client);
    auto response = client->get(server.url());
    ASSERT_TRUE(response) << c.name << ": " << response.error();
    EXPECT_EQ(response->status, 200) << c.name;
    EXPECT_EQ(response->content_length, 100u) << c.name;
    EXPECT_EQ(response->body, "0123456789") << c.name;
    ASSERT_TRUE(response->body_error) << c.name;
    EXPECT_THAT(*response->body_error, HasSubstr(c.error)) << c.name;
    // text() refuses a body that has a body_error.
    EXPECT_FALSE(response->text()) << c.name;
  }
}

// --- Streaming -----------------------------------------------------------------

TEST_F(HttpClientTest, StreamsTheFinalBodyAfterItsHead) {
  // Four MiB plus 3 bytes, so the body arrives in more than one chunk.
  const std::string body = pattern_bytes(4 * 1024 * 1024 + 3);
  CannedReply moved = fakes::redirect_reply("/big");
  moved.body = "redirect body";
  fake_->on("/start", moved);
  fake_->on("/big", fakes::json_reply(body));
  Client client = make_client();
  std::optional<Response> head;
  std::string received;
  int chunks = 0;

  // The head callback runs for the final hop only, before any chunk, and the redirect's own body
  // never reaches the chunk callback. Because the body was streamed, the returned Response holds
  // none.
  auto response = client.send_streamed(
      request_to("/start"),
      [&](const Response& h) {
        // received must still be empty when the head arrives, showing that no chunk comes before
        // it.
        EXPECT_TRUE(received.empty());
        head = h;
        return true;
      },
      [&](std::string_view chunk) {
        received.append(chunk);
        ++chunks;
        return true;
      });
  ASSERT_TRUE(response) << response.error();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->final_url, fake_->url("/big"));
  EXPECT_EQ(head->content_length, body.size());
  EXPECT_GT(chunks, 1);
  EXPECT_TRUE(received == body) << "streamed body differs; " << received.size() << " bytes";
  EXPECT_TRUE(response->body.empty());
}

TEST_F(HttpClientTest, BodyLimitKeepsTheStartAndMarksTheCut) {
  const std::string body = pattern_bytes(3 * 1024 * 1024);
  fake_->on("/big", fakes::json_reply(body));
  Client client = make_client();
  struct Case {
    const char* name;
    std::uint64_t limit;
    bool truncated;
  };
  // The kept bytes are min(limit, size). 1000 keeps the first 1000 bytes, and an equal or larger
  // limit keeps all 3,145,728 with no cut. A zero limit keeps nothing and still counts as a cut.
  const Case cases[] = {
      {"limit below the body", 1000, true},
      {"limit equal to the body", body.size(), false},
      {"limit above the body", body.size() + 1, false},
      {"zero limit", 0, true},
  };
  for (const Case& c : cases) {
    Request request = request_to("/big");
    request.max_body_bytes = c.limit;
    auto response = client.send(request);
    ASSERT_TRUE(response) << c.name << ": " << response.error();
    EXPECT_EQ(response->body_truncated, c.truncated) << c.name;
    // A cut is not a body error, so body_error stays empty.
    EXPECT_FALSE(response->body_error) << c.name;
    const std::size_t kept = std::min<std::size_t>(c.limit, body.size());
    EXPECT_TRUE(response->body == body.substr(0, kept)) << c.name;
  }
  auto after = client.get(fake_->url("/big"));  // the handle still works after a cut
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->body.size(), body.size());
}

TEST_F(HttpClientTest, StreamStopsWhenAReceiverSaysSo) {
  struct Case {
    const char* name;
    bool accept_head;
    std::size_t chunks_before_stop;
  };
  const Case cases[] = {{"stopped at the head", false, 0}, {"stopped after a chunk", true, 1}};
  fake_->on("/big", fakes::json_reply(pattern_bytes(2 * 1024 * 1024)));
  Client client = make_client();
  for (const Case& c : cases) {
    std::size_t chunks = 0;
    // Refusing the head stops before any chunk. In the second case the chunk callback returns
    // false on the second chunk, and that refusing call is counted too, so the counts are 0 and 2.
    auto response = client.send_streamed(
        request_to("/big"), [&](const Response&) { return c.accept_head; },
        [&](std::string_view) { return ++chunks <= c.chunks_before_stop; });
    ASSERT_FALSE(response) << c.name;
    // Either kind of stop fails the send with kTransferStopped in the error text.
    EXPECT_THAT(response.error(), HasSubstr(std::string(kTransferStopped))) << c.name;
    EXPECT_EQ(chunks, c.accept_head ? c.chunks_before_stop + 1 : 0) << c.name;
  }
  // The handle is usable again after a stopped transfer.
  EXPECT_TRUE(client.get(fake_->url("/big")));
}

// --- Small pure helpers ----------------------------------------------------------

TEST(UrlHostTest, LowerCasedHostOrNothing) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  // The host is lower-cased, with user info and port dropped and IPv6 brackets kept. Text without
  // a scheme and host gives nullopt.
  const Case cases[] = {
      {"https://WWW.Bilibili.COM/video/BV1xx", "www.bilibili.com"},
      {"http://127.0.0.1:8080/x?y=1", "127.0.0.1"},
      {"http://user:pw@b23.tv/abc", "b23.tv"},
      {"http://[::1]:80/", "[::1]"},
      {"/relative/path", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

TEST(HeaderValueTest, AllowsTabVisibleAsciiAndHighBytes) {
  struct Case {
    std::string_view value;
    bool valid;
  };
  // Tab, space, visible ASCII and high bytes pass; CR, LF, DEL and NUL fail. The NUL case gives
  // its length of 3 explicitly, since a plain literal would end at the NUL.
  const Case cases[] = {{"", true},      {"a b\tc", true}, {"中文", true},      {"a\r\nb", false},
                        {"a\nb", false}, {"\x7f", false},  {{"a\0b", 3}, false}};
  for (const Case& c : cases) EXPECT_EQ(is_valid_header_value(c.value), c.valid) << c.value;
}

TEST(CanonicalReasonTest, KnownAndUnknownCodes) {
  EXPECT_EQ(canonical_reason(412), "Precondition Failed");
  EXPECT_EQ(canonical_reason(308), "Permanent Redirect");
  // An unknown code has an empty reason, and status_error_text then leaves the reason out. Below,
  // invalid UTF-8 in the reason or URL is shown as U+FFFD.
  EXPECT_EQ(canonical_reason(599), "");
  Response response;
  response.status = 599;
  response.final_url = "http://h/";
  EXPECT_EQ(status_error_text(response), "HTTP status 599 for url (http://h/)");
  response.reason = "Bad\xff";
  response.final_url = "http://h/\xe4";
  EXPECT_EQ(status_error_text(response), "HTTP status 599 Bad\uFFFD for url (http://h/\uFFFD)");
}

}  // namespace
}  // namespace lorvane::http
