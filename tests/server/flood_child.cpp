// A service whose process runs out of descriptors, for the descriptor-flood
// test: it starts a service with four reading loops, writes "<port> <token>"
// on stdout, then lowers its open-files limit so that only 20 descriptor
// numbers stay free. Each "status" line on stdin is answered with
// "<connections being read> <open descriptors> <spare descriptors> <accept
// failures logged>" (the descriptor counts are -1 while none is free to look
// them up); "quit" or the end of stdin ends it.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/log.hpp"
#include "server/accept_loop.hpp"
#include "server/service.hpp"

namespace {

using namespace lorvane;

std::atomic<long> accept_failures{0};

struct Descriptors {
  long open = -1;
  long dev_null = -1;
};

// Counts this process's open descriptors (without the listing's own) and
// those that are /dev/null.
Descriptors count_descriptors() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return {};
  Descriptors count{0, 0};
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    ++count.open;
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
        std::string_view(target) == "/dev/null") {
      ++count.dev_null;
    }
  }
  ::closedir(listing);
  return count;
}

void write_line(const std::string& line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The next line of stdin without its line feed; false at its end.
bool read_line(std::string& line) {
  line.clear();
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// A soft limit that leaves 20 descriptor numbers free.
void leave_twenty_free() {
  int limit = 0;
  for (int free_numbers = 0; free_numbers < 20; ++limit) {
    if (::fcntl(limit, F_GETFD) == -1) ++free_numbers;
  }
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = static_cast<rlim_t>(limit);
  ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

int main() {
  set_log_sink([](LogLevel, std::string_view, std::string_view message) {
    if (message.starts_with("接受连接失败")) ++accept_failures;
  });
  const long dev_null_before = count_descriptors().dev_null;
  server::ServiceOptions options;
  options.reading_threads = 4;
  options.request_deadline = std::chrono::seconds(120);  // held connections stay held
  auto service = server::Service::create(std::move(options));
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().c_str());
    return 1;
  }
  write_line(fmt::format("{} {}\n", (*service)->port(), (*service)->token()));
  leave_twenty_free();
  for (std::string command; read_line(command) && command != "quit";) {
    if (command != "status") continue;
    const Descriptors now = count_descriptors();
    write_line(fmt::format("{} {} {} {}\n", server::connections_reading(), now.open,
                           now.open < 0 ? -1 : now.dev_null - dev_null_before,
                           accept_failures.load()));
  }
  (*service)->stop();
  return 0;
}
