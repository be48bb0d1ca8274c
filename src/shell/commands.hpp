// The page's commands: `handle_invoke` matches the command name exactly,
// reads the arguments, runs the command against the host and answers through
// `reply` (the JSON text of the result, or a rejection text). Runs on the main thread; the
// answer may come later (the bridge, the launcher, the picker, the store).
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/shell_host.hpp"

namespace lorvane::shell {

// The answer as JSON text, or the rejection text.
using CommandReply = std::function<void(Result<std::string>)>;

// The names of every command the page may call, the page-command list first,
// then the protected-store commands, the endpoints query, the tray query, the
// desktop query, the clipboard read and the output-folder query.
std::span<const std::string_view> command_names();

// Runs one command call. A name outside command_names() is rejected with
// "未知命令: ..." and changes nothing.
void handle_invoke(ShellHost& host, std::string_view name, const Json& args, CommandReply reply);

}  // namespace lorvane::shell
