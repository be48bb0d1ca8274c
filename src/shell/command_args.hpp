// Reading a command's argument object: a required text (missing, null or not
// a text is refused with the shell's own message) and an optional text
// (missing or null counts as absent; another type is refused). Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::shell {

inline constexpr std::string_view kUnknownCommand = "未知命令: {}";
inline constexpr std::string_view kMissingArgument = "命令 {} 缺少参数: {}";
inline constexpr std::string_view kMistypedArgument = "命令 {} 的参数 {} 应为文本";

Result<std::string> required_text(std::string_view command, const Json& args, std::string_view key);
Result<std::optional<std::string>> optional_text(std::string_view command, const Json& args,
                                                 std::string_view key);

}  // namespace lorvane::shell
