// The built-in way to open a link or path with the desktop's default handler:
// run `xdg-open` (looked up on PATH) with the text as its one argument,
// without a shell, and reap it in the background so it leaves no zombie.
// The opened program is not waited for. Thread-safe.
#pragma once

#include <string>

#include "common/result.hpp"

namespace lorvane::server {

// Success once xdg-open has been started. Fails without starting anything
// when the text is empty, holds a NUL byte or begins with "-" (xdg-open would
// take it for an option), and with the system's reason when it cannot start.
Result<void> open_with_xdg_open(const std::string& url);

}  // namespace lorvane::server
