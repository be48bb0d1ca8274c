// The service as real clients see it: the preflight, the token rule, the
// frame route, the reply heads, the loopback binding, many clients at once,
// idle connections and idle workers, the descriptor limit, and clients that are libcurl (through
// the project's HTTP layer) and the curl tool.
#include "server/service.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <sstream>

#include "common/http.hpp"
#include "common/open_files_limit.hpp"
#include "fakes/test_support.hpp"
#include "server/accept_loop.hpp"
#include "server/http_reply.hpp"
#include "service_fixture.hpp"

// The test's environment, passed on to each spawned child.
extern char** environ;

namespace lorvane::server {
namespace {

using namespace std::chrono_literals;
using fakes::wait_until;
using ::testing::HasSubstr;
using testing::kTestToken;
using testing::reply_body;
using testing::round_trip;
using testing::ServiceTest;
using testing::status_line;

// A std::string copy so that it concatenates with '+'.
const std::string kToken(kTestToken);

// One GET with a Host header and at most one extra header line, ended by the blank line and sent
// with no body.
std::string get(std::string_view target, std::string_view header_line = "") {
  std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!header_line.empty()) request += std::string(header_line) + "\r\n";
  return request + "\r\n";
}

// Both method spellings get the same bytes, so the method is matched case-blind. The size check
// pins the constant itself, so an edit to its headers shows here. No token is needed and nothing
// is routed.
TEST_F(ServiceTest, OptionsGetsThePreflightByteForByteWithoutToken) {
  for (const char* method : {"OPTIONS", "options"}) {
    const std::string reply = round_trip(port(), std::string(method) +
                                                     " /api/fetch HTTP/1.1\r\n"
                                                     "Origin: null\r\n\r\n");
    EXPECT_EQ(reply, kCorsPreflightReply) << method;
  }
  EXPECT_EQ(kCorsPreflightReply.size(), 208u);
  EXPECT_TRUE(router_.calls().empty());
}

// Header name case-blind and value trimmed of spaces and tabs. A query token is percent-decoded
// once and the last token= value wins. A header value is never decoded, and a wrong header refuses
// even with a right query. Every refusal is the exact 401 reply with no router call, the frame
// route included.
TEST_F(ServiceTest, TokenRule) {
  std::string lower = kToken;
  lower[0] = 'a';
  // The first character as an upper-case %XX escape: 'A' (0x41) gives "%41" followed by the rest
  // of the token.
  std::string encoded = "%" + fmt::format("{:02X}", kToken[0]) + kToken.substr(1);
  struct Case {
    const char* name;
    std::string target;
    std::string header;
    bool admitted;
  };
  const Case cases[] = {
      {"header", "/api/ping", "x-sundaro-token: " + kToken, true},
      {"header name in capitals", "/api/ping", "X-SUNDARO-TOKEN: " + kToken, true},
      {"header value with blanks", "/api/ping", "x-sundaro-token: \t " + kToken + " \t", true},
      {"query", "/api/ping?token=" + kToken, "", true},
      {"query, last value wins", "/api/ping?token=wrong&token=" + kToken, "", true},
      {"query percent-encoded by form rules", "/api/ping?token=" + encoded, "", true},
      {"missing", "/api/ping", "", false},
      {"empty header", "/api/ping", "x-sundaro-token:", false},
      {"empty query", "/api/ping?token=", "", false},
      {"wrong", "/api/ping", "x-sundaro-token: " + std::string(48, 'A'), false},
      {"shortened", "/api/ping", "x-sundaro-token: " + kToken.substr(0, 47), false},
      {"lengthened", "/api/ping", "x-sundaro-token: " + kToken + "x", false},
      {"case changed", "/api/ping", "x-sundaro-token: " + lower, false},
      {"percent-encoded header", "/api/ping", "x-sundaro-token: " + encoded, false},
      {"double-encoded query", "/api/ping?token=%25" + encoded.substr(1), "", false},
      {"query, earlier value right", "/api/ping?token=" + kToken + "&token=x", "", false},
      {"right query, wrong header", "/api/ping?token=" + kToken, "x-sundaro-token: nope", false},
      {"other header name", "/api/ping", "x-sundaro-tokens: " + kToken, false},
      {"wrong token on the frame route", "/api/frame?note=/notes/a.md&src=a_frames/01.jpg&token=x",
       "", false},
      {"bare get", "/", "", false},
  };
  for (const Case& c : cases) {
    // Counted per case, so each case shows on its own whether it reached the router.
    const std::size_t before = router_.calls().size();
    const std::string reply = round_trip(port(), get(c.target, c.header));
    if (c.admitted) {
      EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK") << c.name;
      EXPECT_EQ(router_.calls().size(), before + 1) << c.name;
    } else {
      EXPECT_EQ(reply, whole_reply(kStatusUnauthorized, kJsonContentType, kUnauthorizedBody))
          << c.name;
      EXPECT_EQ(router_.calls().size(), before) << c.name;
    }
  }
}

// The head in full: 200, JSON with charset, Content-Length 15 (the length of {"routed":true}), any
// origin allowed, and Connection: close. The router sees the target with its query.
TEST_F(ServiceTest, RoutedRepliesCarryTheirHeadByteForByte) {
  const std::string reply = round_trip(port(), get("/api/job?id=1", "x-sundaro-token: " + kToken));
  EXPECT_EQ(reply,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 15\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"
            R"({"routed":true})");
  ASSERT_EQ(router_.calls().size(), 1u);
  EXPECT_EQ(router_.calls()[0].target, "/api/job?id=1");
}

// The frames callback, not the router, answers /api/frame for any method, with note and src
// percent-decoded. The fixture's callback knows one pair only, so "a_frames%2F..%2F01.jpg", which
// decodes to "a_frames/../01.jpg", a missing src or a missing note all get the fixed 404.
TEST_F(ServiceTest, FrameRouteServesImagesAndAnswers404) {
  std::string reply = round_trip(
      port(), get("/api/frame?note=%2Fnotes%2Fa.md&src=a_frames%2F01.jpg&token=" + kToken));
  EXPECT_EQ(reply, whole_reply(kStatusOk, "image/jpeg", "\xFF\xD8jpeg-bytes"));
  reply = round_trip(port(),
                     "POST /api/frame?note=/notes/a.md&src=a_frames/01.jpg HTTP/1.1\r\n"
                     "x-sundaro-token: " +
                         kToken + "\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");  // any method
  for (const char* target :
       {"/api/frame?note=/notes/a.md&src=../a_frames/01.jpg", "/api/frame?note=/notes/a.md",
        "/api/frame", "/api/frame?note=/notes/a.md&src=a_frames%2F..%2F01.jpg"}) {
    reply = round_trip(port(), get(target, "x-sundaro-token: " + kToken));
    EXPECT_EQ(reply, whole_reply(kStatusNotFound, kJsonContentType, kFrameNotFoundBody)) << target;
  }
  // Other spellings of the path are the router's.
  round_trip(port(),
             get("/api/frame/?note=/notes/a.md&src=a_frames/01.jpg", "x-sundaro-token: " + kToken));
  round_trip(port(), get("/api/../api/frame?x=1", "x-sundaro-token: " + kToken));
  // The trailing-slash and dot-step spellings were routed; no other request in this test reaches
  // the router.
  ASSERT_EQ(router_.calls().size(), 2u);
}

TEST_F(ServiceTest, ListensOnLoopbackOnly) {
  // The service listens on the port the system assigned.
  EXPECT_NE(port(), 0);
  EXPECT_TRUE(testing::connect_loopback(port(), "127.0.0.1").valid());
  // Another loopback address reaches a wildcard listener, never this one.
  EXPECT_FALSE(testing::connect_loopback(port(), "127.0.0.2").valid());
}

TEST_F(ServiceTest, SocketsAreCloseOnExec) {
  // A child started now (as a link opener would be) inherits no socket.
  fakes::TempDir dir;
  // A connection accepted on the service side exists while the child runs, so it would show if it
  // were inherited.
  const Socket client = testing::connect_loopback(port());
  ASSERT_TRUE(client.valid());
  std::this_thread::sleep_for(50ms);  // the service has accepted it
  const std::string listing = (dir.path() / "fds").string();
  // The shell lists its own descriptors; sockets appear there as "socket:[…]" links.
  const std::string script = "ls -l /proc/$$/fd > '" + listing + "'";
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = 0;
  // With no file actions, the child keeps every descriptor not marked close-on-exec. The client
  // end was made with SOCK_CLOEXEC, so only a service socket could appear.
  ASSERT_EQ(::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string fds = fakes::read_file(listing);
  EXPECT_THAT(fds, ::testing::Not(HasSubstr("socket:"))) << fds;
}

// 64 simultaneous clients, each on its own connection with its own target. All must get the exact
// 200 reply, and exactly 64 router calls means none was dropped or doubled.
TEST_F(ServiceTest, ManyClientsAtOnceAreAllAnswered) {
  constexpr int kClients = 64;
  std::atomic<int> correct{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const std::string target = "/api/c" + std::to_string(i);
      const std::string reply = round_trip(port(), get(target, "x-sundaro-token: " + kToken));
      if (reply == whole_reply(kStatusOk, kApiContentType, R"({"routed":true})")) ++correct;
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(correct.load(), kClients);
  EXPECT_EQ(router_.calls().size(), static_cast<std::size_t>(kClients));
}

// Holds `count` idle connections to the port from a child process (so that
// only the service's ends count against this process's descriptors) until
// destroyed. The child makes only system calls between fork and _exit.
class IdleCrowd {
 public:
  // Two pipes link the processes. ready carries one byte, 'y' or 'n', back once the child has
  // connected. The child blocks reading hold until the parent closes its write end. The address is
  // built before fork so that the child only makes system calls. If a pipe fails, pid_ stays -1
  // and ok() is false.
  IdleCrowd(std::uint16_t port, int count) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pid_ = ::fork();
    // The child raises its soft limit to the hard one so that count sockets fit. It stops at the
    // first failed socket or connect; its sockets stay open until _exit.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      rlimit files{};
      ::getrlimit(RLIMIT_NOFILE, &files);
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
      int opened = 0;
      for (; opened < count; ++opened) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
          break;
        }
      }
      // 'y' only when every connect completed; a completed connect may still wait in the service's
      // backlog.
      const char done = opened == count ? 'y' : 'n';
      [[maybe_unused]] const auto written = ::write(ready[1], &done, 1);
      char sink;
      // Ends on EOF, when the parent closes hold.
      while (::read(hold[0], &sink, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char done = 'n';
    // The parent closed its copy of ready[1] first, so a child that dies without writing gives EOF
    // here instead of a hang.
    ok_ = pid_ > 0 && ::read(ready[0], &done, 1) == 1 && done == 'y';
    ::close(ready[0]);
  }
  IdleCrowd(const IdleCrowd&) = delete;
  IdleCrowd& operator=(const IdleCrowd&) = delete;
  // Closing hold_ lets the child's read return 0, so it exits. waitpid reaps it, and its
  // connections have ended before the destructor returns.
  ~IdleCrowd() {
    if (hold_ >= 0) ::close(hold_);  // the child's read ends; it exits
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ok_ = false;
};

// The limit must exceed 10,500 after raising it, or the test is skipped. The 120 s deadline keeps
// the idle connections open throughout. With all of them counted as reading, a valid ping must get
// 200 within a second while at most two worker threads exist.
TEST_F(ServiceTest, TenThousandIdleConnectionsDoNotStarveAValidRequest) {
  constexpr int kIdle = 10'000;
  raise_open_files_limit();
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < kIdle + 500) GTEST_SKIP() << "too few file descriptors allowed";
  // The fixture's service is stopped before start makes one with the new options.
  service_.reset();
  ServiceOptions options;
  options.request_deadline = 120s;  // the idle ones stay held for the whole test
  start(std::move(options));
  const IdleCrowd crowd(port(), kIdle);
  ASSERT_TRUE(crowd.ok());
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (connections_reading() < kIdle && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(connections_reading(), static_cast<std::size_t>(kIdle));
  const auto started = std::chrono::steady_clock::now();
  const std::string reply = round_trip(port(), get("/api/ping", "x-sundaro-token: " + kToken));
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  // Connections still being read hold no worker thread.
  EXPECT_LE(service_->thread_count(), 2u);
}

// The scan stops just past the 20th unused descriptor number. If 0–5 are open, numbers 6–25 are
// the free ones and limit ends at 26. The child connects under its own raised limit, so all 100
// handshakes complete. Of these the service holds more than none and fewer than 100, refusing the
// rest rather than leaving them queued. After the limit is restored and the crowd is gone, a ping
// must get 200.
TEST_F(ServiceTest, PastTheDescriptorLimitNewConnectionsAreRefusedNotTheService) {
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // A limit that leaves 20 descriptor numbers free: room for about 20 connections.
  int limit = 0;
  for (int free_numbers = 0; free_numbers < 20; ++limit) {
    if (::fcntl(limit, F_GETFD) == -1) ++free_numbers;
  }
  const std::size_t before = connections_reading();
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(limit);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  {
    const IdleCrowd crowd(port(), 100);
    std::this_thread::sleep_for(300ms);
    // Only connections added since before count.
    const std::size_t held = connections_reading() - before;
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(crowd.ok());  // every connection was accepted, none left hanging
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, 100u);  // the rest were refused
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(status_line(round_trip(port(), get("/api/ping", "x-sundaro-token: " + kToken))),
            "HTTP/1.1 200 OK");
}

// The service of flood_child.cpp in a process of its own, spoken to through
// its stdin and stdout.
class StarvedService {
 public:
  // Four numbers from one reply line; any value the line fails to supply stays -1.
  struct Status {
    long reading = -1;
    long descriptors = -1;
    long spares = -1;
    long failures_logged = -1;
  };

  // Spawns the program at LORVANE_FLOOD_CHILD with the commands pipe as stdin and the answers pipe
  // as stdout. dup2 clears close-on-exec on the copies, so those are the only pipe ends the child
  // keeps. Its first line gives port, then token. A failed spawn leaves pid_ at -1.
  StarvedService() {
    int commands[2];
    int answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, answers[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(LORVANE_FLOOD_CHILD), nullptr};
    const int spawned = ::posix_spawn(&pid_, LORVANE_FLOOD_CHILD, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(commands[0]);
    ::close(answers[1]);
    commands_ = commands[1];
    answers_ = answers[0];
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    std::istringstream first(read_line());
    first >> port_ >> token_;
  }
  StarvedService(const StarvedService&) = delete;
  StarvedService& operator=(const StarvedService&) = delete;
  // "quit" is sent, then closing the command pipe gives the child EOF on stdin, and waitpid reaps
  // it.
  ~StarvedService() {
    send("quit\n");
    if (commands_ >= 0) ::close(commands_);
    if (answers_ >= 0) ::close(answers_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // A spawned child that reported a port and a 48-character token.
  bool ok() const { return pid_ > 0 && port_ != 0 && token_.size() == 48; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  // One request and one reply line, read in the order reading connections, descriptors, spares,
  // failures logged.
  Status status() {
    send("status\n");
    Status status;
    std::istringstream(read_line()) >> status.reading >> status.descriptors >> status.spares >>
        status.failures_logged;
    return status;
  }

 private:
  void send(std::string_view text) {
    if (commands_ >= 0) [[maybe_unused]]
      const auto written = ::write(commands_, text.data(), text.size());
  }
  // One byte at a time, so nothing past the newline is taken from the pipe; the newline is
  // dropped.
  std::string read_line() {
    std::string line;
    char c = 0;
    while (answers_ >= 0 && ::read(answers_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

// Whether the service has closed the connection (refused it, or answered).
bool closed_by_peer(const Socket& socket) {
  // A zero time-out only checks and never waits, which suits counting inside a retried wait.
  pollfd wait{socket.get(), POLLIN, 0};
  return ::poll(&wait, 1, 0) == 1 && (wait.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// A new client, while the service is out of descriptors, is refused at once;
// every connection of a flood is either held or refused, none left in the
// backlog; afterwards every reading loop has its spare again and the
// service answers. Several episodes in a row, so a spare lost in one shows in
// the next.
TEST(ServiceOutOfDescriptors, EveryFloodIsRefusedAndEveryLoopKeepsItsSpare) {
  // Skipped unless 700 descriptors are allowed. The child starts with four loops, each holding a
  // spare, and no connection reading. In each of 5 episodes, 600 connections complete their
  // handshakes. Within 20 s the ones the service holds plus the ones it closed must add up to all
  // 600, with some refused. A new client then gets an answer within a second. After the flood
  // closes, reading returns to 0, descriptors to the calm count and spares to 4. Logged failures
  // rise by 1 to 8.
  constexpr int kFlood = 600;
  constexpr long kLoops = 4;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < kFlood + 100) GTEST_SKIP() << "too few file descriptors allowed";
  StarvedService service;
  ASSERT_TRUE(service.ok());
  const StarvedService::Status calm = service.status();
  ASSERT_EQ(calm.spares, kLoops);
  ASSERT_EQ(calm.reading, 0);
  long failures = calm.failures_logged;
  const std::string ping = get("/api/ping", "x-sundaro-token: " + service.token());
  for (int episode = 0; episode < 5; ++episode) {
    std::vector<Socket> flood;
    for (int i = 0; i < kFlood; ++i) flood.push_back(testing::connect_loopback(service.port()));
    ASSERT_TRUE(std::all_of(flood.begin(), flood.end(), [](const Socket& s) { return s.valid(); }));
    // held is counted by the service and refused from the client side; their sum reaching kFlood
    // means none waits in the backlog.
    long held = 0, refused = 0;
    const bool settled = wait_until(
        [&] {
          held = service.status().reading;
          refused = std::count_if(flood.begin(), flood.end(), closed_by_peer);
          return held + refused == kFlood;
        },
        20s);
    EXPECT_TRUE(settled) << "episode " << episode << ": " << held << " held, " << refused
                         << " refused, the rest waiting";
    EXPECT_GT(refused, 0) << "episode " << episode;

    // Still out of descriptors: a new client learns so at once.
    const auto started = std::chrono::steady_clock::now();
    const std::string reply = round_trip(service.port(), ping);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "episode " << episode;
    // A refused client reads nothing; one that was answered must have got 200.
    EXPECT_TRUE(reply.empty() || status_line(reply) == "HTTP/1.1 200 OK") << reply;

    flood.clear();
    StarvedService::Status after;
    EXPECT_TRUE(wait_until(
        [&] {
          after = service.status();
          // Matching the calm descriptor count shows the episode left no descriptor behind.
          return after.reading == 0 && after.descriptors == calm.descriptors &&
                 after.spares == kLoops;
        },
        20s))
        << "episode " << episode << ": " << after.reading << " reading, " << after.descriptors
        << " descriptors (" << calm.descriptors << " before), " << after.spares << " spares";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(status_line(round_trip(service.port(), ping)), "HTTP/1.1 200 OK");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "episode " << episode;
    // Each loop logs its run of failed accepts once, not once a connection.
    EXPECT_GE(after.failures_logged - failures, 1) << "episode " << episode;
    EXPECT_LE(after.failures_logged - failures, 2 * kLoops) << "episode " << episode;
    // Carried forward so each episode's rise is measured alone.
    failures = after.failures_logged;
  }
}

// Holds the routed calls that call hold() until release(), so a test can
// keep workers busy for as long as it needs them held.
class HeldWorkers {
 public:
  // Counts itself, wakes waiters, then blocks until release. released_ never resets, so any later
  // hold() returns at once.
  void hold() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // Whether `count` calls are held (within 5 s).
  bool wait_held(int count) {
    std::unique_lock lock(mutex_);
    // On time-out wait_for returns the predicate's value; a count above the one asked for is false
    // too.
    return changed_.wait_for(lock, 5s, [&] { return held_ == count; });
  }
  // Whether `count` calls are held now and none was let go yet.
  bool still_held(int count) {
    std::lock_guard lock(mutex_);
    return held_ == count && !released_;
  }
  // The flag is set under the lock, so a waiter cannot check it and then miss the notify.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

// With every worker held, the fixed replies still come from the reading
// thread, whole, and the connection ends.
TEST_F(ServiceTest, FixedRepliesDoNotWaitForAWorker) {
  // With a single worker held on /slow, the preflight, two missing-token requests, an oversized
  // Content-Length and a chunked body each still get their exact fixed reply. The timings are
  // printed only, and still_held shows none of these answers freed the worker.
  service_.reset();
  HeldWorkers workers;
  ServiceOptions options;
  options.max_threads = 1;
  options.router = [&](std::string_view, std::string_view, std::string_view) {
    workers.hold();
    return std::string("{}");
  };
  start(std::move(options));
  std::thread slow([&] { round_trip(port(), get("/slow", "x-sundaro-token: " + kToken)); });
  ASSERT_TRUE(workers.wait_held(1));
  const std::string unauthorized =
      whole_reply(kStatusUnauthorized, kJsonContentType, kUnauthorizedBody);
  const std::string auth = "x-sundaro-token: " + kToken + "\r\n";
  const struct {
    const char* name;
    std::string request;
    std::string reply;
  } cases[] = {
      {"preflight", "OPTIONS /api/fetch HTTP/1.1\r\n\r\n", std::string(kCorsPreflightReply)},
      {"no token", get("/api/ping"), unauthorized},
      {"no token, body still to come", "POST /api/fetch HTTP/1.1\r\nContent-Length: 10\r\n\r\nab",
       unauthorized},
      {"too large", "POST /api/fetch HTTP/1.1\r\n" + auth + "Content-Length: 99999\r\n\r\n",
       whole_reply(kStatusTooLarge, kJsonContentType, R"({"error":"请求过大"})")},
      {"chunked", "POST /api/fetch HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n",
       whole_reply(kStatusBadRequest, kJsonContentType, R"({"error":"请求格式错误"})")},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(round_trip(port(), c.request), c.reply) << c.name;
    std::cout << c.name << ": answered in "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           started)
                     .count()
              << " ms\n";
  }
  EXPECT_TRUE(workers.still_held(1));  // the one worker was held throughout
  workers.release();
  slow.join();
}

// The workers idle out after 20 ms. In 25 rounds, 12 simultaneous requests are followed by a 20 ms
// or 45 ms pause, so the next request meets workers that are timing out or have all ended. It must
// still get 200 within 2 s. Finally every worker ends, and a request after that is still answered.
TEST_F(ServiceTest, IdleWorkersLeavingTogetherLeaveTheServiceAnswering) {
  service_.reset();
  ServiceOptions options;
  options.idle_thread_time = 20ms;
  start(std::move(options));
  for (int round = 0; round < 25; ++round) {
    constexpr int kTogether = 12;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kTogether; ++i) {
      clients.emplace_back([&] {
        const std::string reply = round_trip(port(), get("/api/x", "x-sundaro-token: " + kToken));
        if (status_line(reply) == "HTTP/1.1 200 OK") ++answered;
      });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(answered.load(), kTogether) << "round " << round;
    std::this_thread::sleep_for(round % 2 == 0 ? 20ms : 45ms);  // the workers time out together
    const auto started = std::chrono::steady_clock::now();
    const std::string reply = round_trip(port(), get("/api/y", "x-sundaro-token: " + kToken));
    ASSERT_EQ(status_line(reply), "HTTP/1.1 200 OK") << "round " << round;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "round " << round;
  }
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (service_->thread_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(service_->thread_count(), 0u);  // idle workers do end
  EXPECT_EQ(status_line(round_trip(port(), get("/api/z", "x-sundaro-token: " + kToken))),
            "HTTP/1.1 200 OK");
}

// Two workers are held on /slow, so /quick gets no reply and no third thread is started. Once they
// are released, it gets 200.
TEST_F(ServiceTest, AtTheWorkerBoundRequestsWaitTheirTurn) {
  service_.reset();
  HeldWorkers workers;
  ServiceOptions options;
  options.max_threads = 2;
  options.router = [&](std::string_view, std::string_view target, std::string_view) {
    if (target == "/slow") workers.hold();
    return std::string("{}");
  };
  start(std::move(options));
  std::vector<std::thread> slow;
  for (int i = 0; i < 2; ++i) {
    slow.emplace_back([&] { round_trip(port(), get("/slow", "x-sundaro-token: " + kToken)); });
  }
  ASSERT_TRUE(workers.wait_held(2));
  std::string quick_reply;
  std::thread quick(
      [&] { quick_reply = round_trip(port(), get("/quick", "x-sundaro-token: " + kToken)); });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(service_->thread_count(), 2u);
  EXPECT_TRUE(quick_reply.empty());  // waits for a free worker
  workers.release();
  quick.join();
  for (std::thread& client : slow) client.join();
  EXPECT_EQ(status_line(quick_reply), "HTTP/1.1 200 OK");
}

// Answers that never wait are given by the reading threads themselves.
TEST_F(ServiceTest, AnswersThatNeverWaitComeFromTheReadingThread) {
  service_.reset();
  HeldWorkers workers;
  const std::string image(4 << 20, 'i');
  ServiceOptions options;
  options.max_threads = 1;
  options.router = [&](std::string_view, std::string_view target, std::string_view) {
    if (target == "/slow") workers.hold();
    if (target == "/boom") throw std::runtime_error("boom");
    return std::string(R"({"routed":true})");
  };
  options.frames = [&](std::string_view, std::string_view) {
    return std::optional<FrameImage>(FrameImage{image, "image/png"});
  };
  options.answers_inline = [](std::string_view, std::string_view target) {
    return target != "/slow";
  };
  start(std::move(options));
  std::thread slow([&] { round_trip(port(), get("/slow", "x-sundaro-token: " + kToken)); });
  ASSERT_TRUE(workers.wait_held(1));
  // The one worker is held; these are answered all the same.
  EXPECT_EQ(round_trip(port(), get("/quick", "x-sundaro-token: " + kToken)),
            whole_reply(kStatusOk, kApiContentType, R"({"routed":true})"));
  EXPECT_EQ(round_trip(port(), get("/boom", "x-sundaro-token: " + kToken)), "");
  // A reply larger than the socket takes at once is finished by the worker
  // once it is free, and is not lost to a reset when the peer sends more.
  const Socket socket = testing::connect_loopback(port());
  testing::send_text(socket, get("/api/frame?note=n&src=s.png&token=" + kToken));
  std::this_thread::sleep_for(50ms);
  // Closing a TCP connection with unread input sends a reset; these 20,000 bytes sit unread while
  // the image is still being written.
  testing::send_text(socket, std::string(20000, 'x'));
  workers.release();
  const std::string reply = testing::read_to_end(socket);
  EXPECT_EQ(reply, whole_reply(kStatusOk, "image/png", image));
  slow.join();
}

// Counts this process's open descriptors among numbers 0–4095 by asking fcntl about each.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// Short worker idle time and request deadline. Each malformed request, and a bare connection, is
// sent three rounds, twice each: once reading the reply, once aborted with a reset. No call may be
// routed. Within 3 s, worker threads and reading connections must drop to 0 and descriptors return
// to the count taken after start. The service must still answer.
TEST_F(ServiceTest, BadInputLeavesNoThreadOrDescriptorBehind) {
  service_.reset();
  ServiceOptions options;
  options.idle_thread_time = 50ms;
  options.request_deadline = 300ms;
  start(std::move(options));
  const std::size_t descriptors = open_descriptors();
  const std::string cases[] = {
      "GET /api/ping HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
      "POST /api/fetch HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
      "POST /api/fetch HTTP/1.1\r\nContent-Length: 99999\r\n\r\n",
      "POST /api/fetch HTTP/1.1\r\nx-sundaro-token: " + kToken +
          "\r\nContent-Length: 99999\r\n\r\n",
      "POST /api/fetch HTTP/1.1\r\nx-sundaro-token: " + kToken + "\r\nContent-Length: 10\r\n\r\nab",
      "GET /api/ping HTTP/1.1\r\nX-Pad: " + std::string(20000, 'p'),
      "OPTIONS /" + std::string(20000, 'p'),
      "GET /api/ping HTTP/1.1\r\nx-sundaro-token: ",  // then silence until the deadline
      "",
  };
  std::vector<std::thread> clients;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& request : cases) {
      clients.emplace_back([&, request] { round_trip(port(), request); });
      clients.emplace_back([&, request] {  // and one that hangs up at once
        const Socket socket = testing::connect_loopback(port());
        testing::send_text(socket, request);
        // Linger on with a zero time makes the close abort with a reset instead of the normal
        // close.
        linger reset{1, 0};
        ::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      });
    }
  }
  for (std::thread& client : clients) client.join();
  EXPECT_TRUE(router_.calls().empty());
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while ((service_->thread_count() > 0 || connections_reading() > 0 ||
          open_descriptors() != descriptors) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(service_->thread_count(), 0u);
  EXPECT_EQ(connections_reading(), 0u);
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(status_line(round_trip(port(), get("/api/ping", "x-sundaro-token: " + kToken))),
            "HTTP/1.1 200 OK");
}

// The throwing request ends with no bytes; the next request on a new connection still gets 200.
TEST_F(ServiceTest, RouterExceptionClosesOnlyThatConnection) {
  service_.reset();
  ServiceOptions options;
  options.router = [](std::string_view, std::string_view target, std::string_view) -> std::string {
    if (target == "/boom") throw std::runtime_error("boom");
    return "{}";
  };
  start(std::move(options));
  EXPECT_EQ(round_trip(port(), get("/boom", "x-sundaro-token: " + kToken)), "");
  EXPECT_EQ(status_line(round_trip(port(), get("/ok", "x-sundaro-token: " + kToken))),
            "HTTP/1.1 200 OK");
}

// The connection has sent nothing, yet stop returns within 2 s. The client reads EOF with no
// bytes, and the port takes no new connection.
TEST_F(ServiceTest, StopClosesWaitingConnectionsPromptly) {
  const Socket waiting = testing::connect_loopback(port());
  std::this_thread::sleep_for(50ms);
  const auto started = std::chrono::steady_clock::now();
  service_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(testing::read_to_end(waiting), "");
  EXPECT_FALSE(testing::connect_loopback(port()).valid());
}

// libcurl with no proxy, so the loopback port is reached directly. A mixed-case header name is
// admitted, and a 6,000-byte Cookie header and a body over 8,000 bytes pass whole, the body byte
// for byte to the router. A GET without token gets 401 with the unauthorized body.
TEST_F(ServiceTest, LibcurlClientThroughTheHttpLayer) {
  http::ClientOptions options;
  options.total_timeout = 5s;
  options.no_proxy = true;
  auto client = http::Client::create(std::move(options));
  ASSERT_TRUE(client) << client.error();
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  http::Request request;
  request.method = "POST";
  request.url = base + "/api/fetch";
  request.headers = {{"X-Sundaro-Token", kToken}, {"Cookie", std::string(6000, 'c')}};
  const std::string body =
      R"({"target":"BV1xx411c7mD","cookie":")" + std::string(8000, 's') + "\"}";
  request.body = body;
  auto response = client->send(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(response->body, R"({"routed":true})");
  ASSERT_EQ(router_.calls().size(), 1u);
  EXPECT_EQ(router_.calls()[0].body, body);

  response = client->get(base + "/api/ping");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 401);
  EXPECT_EQ(response->body, R"({"error":"unauthorized"})");
}

// Runs the curl tool with the arguments (no shell) and gives what it printed.
std::string run_curl(const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "<pipe failed>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<std::string> words = {"curl",       "--silent", "--show-error", "--noproxy", "*",
                                    "--max-time", "5"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; spawned == 0 && (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  // A failed spawn returns a marker without waiting on a child.
  if (spawned != 0) return "<curl not started>";
  int status = 0;
  ::waitpid(pid, &status, 0);
  return output;
}

// --include prints the head, so the preflight is compared whole. The token comes as a header from
// a file via "@", and --data-binary sends the 12 KB body unchanged as a POST. Without a token,
// only the 401 body is printed.
TEST_F(ServiceTest, CurlToolForOptionsTokenFileAndBodyFile) {
  fakes::TempDir dir;
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  const std::string header_file = (dir.path() / "token-header").string();
  const std::string body_file = (dir.path() / "body.json").string();
  fakes::write_file(header_file, "X-Sundaro-Token: " + kToken + "\n");
  const std::string body =
      "{\"target\":\"BV1xx411c7mD\",\"note\":\"" + std::string(12000, 'n') + "\"}";
  fakes::write_file(body_file, body);

  const std::string preflight =
      run_curl({"--include", "--request", "OPTIONS", base + "/api/fetch"});
  EXPECT_EQ(preflight, kCorsPreflightReply);
  EXPECT_EQ(run_curl({"--header", "@" + header_file, "--data-binary", "@" + body_file,
                      base + "/api/fetch"}),
            R"({"routed":true})");
  ASSERT_EQ(router_.calls().size(), 1u);
  EXPECT_EQ(router_.calls()[0].method, "POST");
  EXPECT_EQ(router_.calls()[0].body, body);
  EXPECT_EQ(run_curl({base + "/api/fetch"}), R"({"error":"unauthorized"})");
}

}  // namespace
}  // namespace lorvane::server
