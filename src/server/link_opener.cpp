#include "server/link_opener.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "server/open_rule.hpp"
#include "server/socket_io.hpp"

extern char** environ;

namespace lorvane::server {
namespace {

constexpr std::string_view kOpener = "xdg-open";
constexpr std::string_view kOpenFailed = "无法打开链接: {}";

std::string open_failed(std::string_view cause) {
  return fmt::format(fmt::runtime(kOpenFailed), cause);
}

// Spawn attributes: the child starts with no blocked signals and with
// SIGPIPE back at its default (the program ignores it; exec keeps that).
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<void> open_with_xdg_open(const std::string& url) {
  auto target = openable_target(url);
  if (!target) return fail(target.error());
  std::string program(kOpener);
  std::string argument = std::move(target->text);
  char* argv[] = {program.data(), argument.data(), nullptr};
  const SpawnAttributes attributes;
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), argv, environ);
  if (error != 0) return fail(open_failed(errno_text(error)));
  try {
    std::thread(reap, pid).detach();
  } catch (...) {
    reap(pid);  // no thread for it: wait here rather than leave a zombie
  }
  return {};
}

}  // namespace lorvane::server
