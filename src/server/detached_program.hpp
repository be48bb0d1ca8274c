// Starting a program that runs on by itself: looked up on PATH as execvp
// does, started without a shell, never waited for, and reaped in the
// background so it leaves no zombie. It starts with no blocked signals, with
// SIGPIPE at its default (the service ignores it, and exec would keep that),
// and with the descriptor limit the process had before it raised it
// (common/open_files_limit.hpp). Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace lorvane::server {

// Success once the program named by `argv[0]` (a name looked up on PATH, or
// a path when it holds a slash) has been executed with `argv` and the
// process's environment. Fails with the system's reason (errno_text) when it
// cannot be found, the child cannot be made or the execution fails; then
// nothing of it runs on. `argv` must not be empty.
Result<void> start_detached_program(const std::vector<std::string>& argv);

}  // namespace lorvane::server
