// Child processes for the desktop tests: started with extra or removed
// environment variables and their output in a file, waited for with a
// deadline, killed (with their process group) when dropped.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/test_support.hpp"

namespace lorvane::gui_test {

struct ProcessOptions {
  std::vector<std::string> argv;
  std::map<std::string, std::optional<std::string>> env;  // nullopt removes
  std::filesystem::path output;                           // stdout and stderr; empty: inherit
};

class Process {
 public:
  explicit Process(const ProcessOptions& options);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status (128 + signal for a signal), or nullopt at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline);
  void kill_now();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a command to its end and returns its standard output ("" on failure).
std::string capture(const std::string& command);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_port();

// The web process of the program with this pid (a direct child of it that
// is not a zombie), or -1.
pid_t web_process(pid_t program);

using fakes::wait_until;

}  // namespace lorvane::gui_test
