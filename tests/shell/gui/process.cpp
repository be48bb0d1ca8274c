/*
 * Starts, waits for and kills child processes for the desktop tests, and adds small helpers that
 * read a command's output, find a free loopback TCP port and find a program's WebKit web process
 * in /proc. A Process is spawned with posix_spawnp into a process group of its own, so kill_now
 * can signal the child and everything it started in one call. The exit status is stored once
 * waitpid reaps the child, and later calls to wait_exit, running and kill_now read that stored
 * value instead of waiting again.
 */
#include "process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace lorvane::gui_test {
namespace {

// The parent's environment goes into a sorted map, split at the first '='; entries with no '=' are
// dropped. Then each option overrides or erases a name: {"A": nullopt} removes A, and {"B": "1"}
// yields "B=1".
std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into the strings' own buffers, so `texts` must outlive the result and must
// not be changed while it is used. The trailing nullptr ends the list, as posix_spawn's argv and
// envp need.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Process::Process(const ProcessOptions& options) {
  // The arguments are copied because `pointers` needs writable strings.
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = child_environment(options);
  auto argv = pointers(args);
  auto envp = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.output.empty()) {
    // Fd 1 is opened on the file first, and fd 2 is then duplicated from it, so stdout and stderr
    // share one truncated file.
    posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group id of 0 makes the child lead a new group, so -pid_ in kill_now reaches the
  // child's own children too.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // If the spawn fails, pid_ becomes -1. Then running is false, wait_exit returns nullopt and
  // kill_now does nothing.
  if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() { kill_now(); }

// A zero deadline makes wait_exit check once without blocking.
bool Process::running() { return pid_ > 0 && !wait_exit(std::chrono::milliseconds(0)); }

std::optional<int> Process::wait_exit(std::chrono::milliseconds deadline) {
  // A child that was already reaped is never waited for again; its stored status is returned.
  if (status_ || pid_ <= 0) return status_;
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child killed by a signal gives 128 plus the signal number, so SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Polls every 20 ms. Even with a zero deadline, waitpid is tried once before the deadline is
    // checked.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    ::usleep(20'000);
  }
}

void Process::kill_now() {
  // No signal is sent once the child has been reaped.
  if (pid_ <= 0 || status_) return;
  ::kill(-pid_, SIGKILL);
  wait_exit(std::chrono::seconds(5));
}

std::string capture(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  // Reads until end of file. The exit status from pclose is discarded.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 from the value-initialised address, so bind picks any free port, and
  // getsockname reads which one it picked. The socket is closed before returning, so another
  // process may take the port. Returns 0 if bind or getsockname fails.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

pid_t web_process(pid_t program) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only directories whose names are all digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": comm is cut to 15 bytes.
    std::ifstream in(entry.path() / "stat");  // gone meanwhile: empty
    std::string stat;
    std::getline(in, stat);
    // The last ')' is used because comm may itself contain spaces or ')'; state and ppid follow
    // it.
    auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == program && state != 'Z') {
      return std::atoi(name.c_str());
    }
  }
  return -1;
}

}  // namespace lorvane::gui_test
