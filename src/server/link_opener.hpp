// The built-in way to open a link or path with the desktop's default handler:
// run `xdg-open` (looked up on PATH) with the target as its one argument,
// without a shell, and reap it in the background so it leaves no zombie.
// It starts as detached_program.hpp says: among others with the descriptor
// limit the process had before raising it. The opened program is not waited
// for. Thread-safe.
#pragma once

#include <string>

#include "common/result.hpp"

namespace lorvane::server {

// Success once xdg-open has been started with the target of the open rule
// (open_rule.hpp: a web link, or an existing path made absolute, so it never
// begins with "-"). Fails without starting anything with kNotOpenable when
// the rule refuses the text, and with "无法打开链接: " and the system's reason
// when xdg-open cannot start.
Result<void> open_with_xdg_open(const std::string& url);

}  // namespace lorvane::server
