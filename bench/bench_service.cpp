// The local service under load against two baselines in the same run: 64
// client threads, one GET /api/ping with the token per connection, a few
// thousand connections per phase. Baselines: nginx from the distribution
// serving the same reply body from a temporary configuration on another
// loopback port (its own binary started and stopped here, never the system
// service; skipped with a message when it is not installed), and a minimal
// server in this binary (threads that accept, read once, write a fixed reply
// and close). Targets: requests per second at least nginx's, and a 99th
// percentile latency at most twice the minimal server's. The program fails
// when a measured target is missed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/service.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using lorvane::server::Service;
using lorvane::server::ServiceOptions;

constexpr int kClients = 64;
constexpr int kRounds = 5;          // phases of each server, interleaved
constexpr int kConnections = 1500;  // per phase
constexpr int kWarmUp = 500;
constexpr double kTargetThroughput = 1.0;  // ours / nginx, at least
constexpr double kTargetP99 = 2.0;         // ours / minimal, at most
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr std::string_view kToken = "BenchToken0123456789abcdefghijklmnopqrstuvwxyzAB";
constexpr std::string_view kBody = R"({"ok":true})";

// The samples of one server over all its phases.
struct Samples {
  std::vector<double> latencies_ms;
  double seconds = 0;
  int failures = 0;
};

struct Summary {
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  int failures = 0;
};

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One connection, one request, the whole reply: true when it carried the body.
bool one_request(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return false;
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size());
  std::string reply;
  char buffer[2048];
  for (ssize_t got; ok && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok && reply.starts_with("HTTP/1.1 200") && reply.ends_with(kBody);
}

// One phase: `connections` connections spread over the client threads.
void run_phase(std::uint16_t port, int connections, Samples& samples) {
  const std::string request =
      "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nx-sundaro-token: " + std::string(kToken) +
      "\r\nConnection: close\r\n\r\n";
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::vector<std::vector<double>> latencies(kClients);
  const auto started = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      while (next.fetch_add(1) < connections) {
        const auto begin = Clock::now();
        if (!one_request(port, request)) ++failures;
        latencies[c].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      }
    });
  }
  for (std::thread& client : clients) client.join();
  samples.seconds += std::chrono::duration<double>(Clock::now() - started).count();
  for (const auto& list : latencies) {
    samples.latencies_ms.insert(samples.latencies_ms.end(), list.begin(), list.end());
  }
  samples.failures += failures.load();
}

Summary summarize(const char* name, Samples samples) {
  std::vector<double>& all = samples.latencies_ms;
  std::sort(all.begin(), all.end());
  Summary summary;
  summary.requests_per_second = static_cast<double>(all.size()) / samples.seconds;
  summary.p50_ms = all[all.size() / 2];
  summary.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  summary.failures = samples.failures;
  std::printf("%-16s %9.0f req/s   p50 %7.3f ms   p99 %7.3f ms   failures %d\n", name,
              summary.requests_per_second, summary.p50_ms, summary.p99_ms, summary.failures);
  return summary;
}

// The minimal server: a few threads that each accept, read once, write the
// fixed reply and close, with no parsing and no token check.
class MinimalServer {
 public:
  MinimalServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_, SOMAXCONN);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~MinimalServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    for (std::thread& thread : threads_) thread.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
        std::to_string(kBody.size()) +
        "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n" + std::string(kBody);
    char buffer[16384];
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    }
  }
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// nginx with its own temporary prefix and configuration, in the foreground
// so that this program owns the master process and stops it.
class Nginx {
 public:
  static std::optional<Nginx> start() {
    if (::access(kNginx, X_OK) != 0) return std::nullopt;
    Nginx nginx;
    nginx.port_ = free_port();
    char pattern[] = "/tmp/lorvane-bench-nginx-XXXXXX";
    if (!::mkdtemp(pattern)) return std::nullopt;
    nginx.prefix_ = pattern;
    const std::string prefix = nginx.prefix_.string();
    std::filesystem::create_directories(nginx.prefix_ / "logs");
    std::ofstream(nginx.prefix_ / "nginx.conf")
        << "daemon off;\nworker_processes auto;\npid " << prefix << "/nginx.pid;\n"
        << "error_log " << prefix << "/logs/error.log;\n"
        << "events { worker_connections 4096; }\n"
        << "http {\n  access_log off;\n  server_tokens off;\n"
        << "  client_body_temp_path " << prefix << "/body;\n  proxy_temp_path " << prefix
        << "/proxy;\n  fastcgi_temp_path " << prefix << "/fastcgi;\n  uwsgi_temp_path " << prefix
        << "/uwsgi;\n  scgi_temp_path " << prefix << "/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << nginx.port_ << ";\n"
        << "    location = /api/ping {\n      default_type \"application/json; charset=utf-8\";\n"
        << "      add_header Access-Control-Allow-Origin * always;\n"
        << "      return 200 '" << kBody << "';\n    }\n  }\n}\n";
    std::string conf = (nginx.prefix_ / "nginx.conf").string();
    std::string p_flag = "-p", c_flag = "-c", program = kNginx, prefix_arg = prefix + "/";
    char* argv[] = {program.data(), p_flag.data(), prefix_arg.data(),
                    c_flag.data(),  conf.data(),   nullptr};
    if (::posix_spawn(&nginx.pid_, kNginx, nullptr, nullptr, argv, environ) != 0) {
      return std::nullopt;
    }
    for (int i = 0; i < 200; ++i) {  // up to 4 s for it to listen
      const int fd = connect_to(nginx.port_);
      if (fd >= 0) {
        ::close(fd);
        return nginx;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nginx;  // measured all the same; its failures show
  }
  Nginx(Nginx&& other) noexcept
      : pid_(std::exchange(other.pid_, 0)), port_(other.port_), prefix_(std::move(other.prefix_)) {}
  Nginx(const Nginx&) = delete;
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);  // the master stops its workers
      ::waitpid(pid_, nullptr, 0);
    }
    if (!prefix_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(prefix_, ignored);
    }
  }
  std::uint16_t port() const { return port_; }

 private:
  Nginx() = default;
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
  std::filesystem::path prefix_;
};

}  // namespace

int main() {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  ServiceOptions options;
  options.token = std::string(kToken);
  auto service = Service::create(std::move(options));
  if (!service) {
    std::fprintf(stderr, "cannot start the service: %s\n", service.error().c_str());
    return 2;
  }
  MinimalServer minimal_server;
  auto nginx = Nginx::start();
  if (!nginx) std::printf("nginx: not installed at %s, its baseline is skipped\n", kNginx);
  std::printf("%d client threads, one request per connection, %d rounds of %d connections each\n",
              kClients, kRounds, kConnections);
  struct Target {
    const char* name;
    std::uint16_t port;
    Samples samples;
  };
  std::vector<Target> targets = {{"local service", (*service)->port(), {}},
                                 {"minimal server", minimal_server.port(), {}}};
  if (nginx) targets.push_back({"nginx", nginx->port(), {}});
  for (Target& target : targets) {
    Samples warm_up;
    run_phase(target.port, kWarmUp, warm_up);
  }
  // Rounds interleave the servers, so that a change in the machine's load
  // falls on all of them alike.
  for (int round = 0; round < kRounds; ++round) {
    for (Target& target : targets) run_phase(target.port, kConnections, target.samples);
  }
  const Summary ours = summarize(targets[0].name, std::move(targets[0].samples));
  const Summary minimal = summarize(targets[1].name, std::move(targets[1].samples));
  std::optional<Summary> nginx_result;
  if (nginx) nginx_result = summarize(targets[2].name, std::move(targets[2].samples));
  bool met = ours.failures == 0;
  const double p99_ratio = ours.p99_ms / minimal.p99_ms;
  std::printf("p99 latency, service / minimal server: %.2f (target <= %.1f)\n", p99_ratio,
              kTargetP99);
  met &= p99_ratio <= kTargetP99;
  if (nginx_result) {
    const double throughput_ratio = ours.requests_per_second / nginx_result->requests_per_second;
    std::printf("requests per second, service / nginx: %.2f (target >= %.1f)\n", throughput_ratio,
                kTargetThroughput);
    met &= throughput_ratio >= kTargetThroughput;
  }
  return met ? 0 : 1;
}
