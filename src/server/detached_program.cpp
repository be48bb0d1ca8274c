// fork + execve rather than posix_spawn: glibc's spawn attributes cannot set
// a resource limit. Everything the child needs (the program's path, the
// argument vector) is made before the fork, so the child only makes
// async-signal-safe calls. Signals stay blocked from before the fork until
// the child has put every caught signal back to its default, so none of the
// service's handlers runs in the child. A failed exec is reported through a
// close-on-exec pipe: the parent reads an errno value, or nothing once the
// exec has closed the pipe.
#include "server/detached_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>

#include "common/open_files_limit.hpp"
#include "server/socket_io.hpp"

extern char** environ;

namespace lorvane::server {
namespace {

// Where execvp looks when PATH is not set.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The path execvp would run for `name`, or the errno it would fail with: the
// first executable file of that name in a PATH folder (an empty entry is the
// current folder); EACCES when only files that cannot be executed are found.
tl::expected<std::string, int> find_program(const std::string& name) {
  if (name.empty()) return tl::unexpected(ENOENT);
  if (name.find('/') != std::string::npos) return name;
  const char* variable = std::getenv("PATH");
  const std::string_view path = variable != nullptr ? variable : kDefaultPath;
  int error = ENOENT;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    std::string folder(path.substr(start, end - start));
    std::string candidate = folder.empty() ? name : folder + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) error = EACCES;
    start = end + 1;
  }
  return tl::unexpected(error);
}

// In the child: caught signals back to their defaults, SIGPIPE too, then no
// signal blocked and the original descriptor limit.
void prepare_child() noexcept {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0) continue;
    const bool caught = (current.sa_flags & SA_SIGINFO) != 0 ||
                        (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (caught || number == SIGPIPE) ::sigaction(number, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  restore_open_files_limit();
}

[[noreturn]] void run_child(const char* path, char* const argv[], int report) noexcept {
  prepare_child();
  ::execve(path, argv, environ);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// The child's exec errno, or 0 once its exec has closed the pipe.
int exec_error(int report) {
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(report, &error, sizeof error);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
  }
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void reap_in_background(pid_t pid) {
  try {
    std::thread(reap, pid).detach();
  } catch (...) {
    reap(pid);  // no thread for it: wait here rather than leave a zombie
  }
}

// Forks with every signal blocked; the child runs `path` and never returns.
// The child's pid, or -1 with errno set.
pid_t fork_child(const char* path, char* const argv[], int report) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) run_child(path, argv, report);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return pid;
}

}  // namespace

Result<void> start_detached_program(const std::vector<std::string>& argv) {
  const auto path = find_program(argv.empty() ? std::string() : argv.front());
  if (!path) return fail(errno_text(path.error()));
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno_text(errno));
  Socket report(ends[0]);
  Socket child_end(ends[1]);
  const pid_t pid = fork_child(path->c_str(), pointers.data(), child_end.get());
  if (pid < 0) return fail(errno_text(errno));
  child_end = Socket();
  const int error = exec_error(report.get());
  if (error != 0) {
    reap(pid);
    return fail(errno_text(error));
  }
  reap_in_background(pid);
  return {};
}

}  // namespace lorvane::server
