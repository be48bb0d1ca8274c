/*
 * Reads text arguments from a command's JSON object. required_text is built on optional_text, so a
 * value of the wrong type gets the mistyped message, while a missing or null value gets the
 * missing message.
 */
#include "shell/command_args.hpp"

#include <fmt/format.h>

namespace lorvane::shell {

Result<std::optional<std::string>> optional_text(std::string_view command, const Json& args,
                                                 std::string_view key) {
  const Json* value = json_member(args, key);
  // A missing member and an explicit null both count as absent.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return fail(fmt::format(fmt::runtime(kMistypedArgument), command, key));
  }
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> required_text(std::string_view command, const Json& args,
                                  std::string_view key) {
  auto value = optional_text(command, args, key);
  if (!value) return fail(value.error());
  // A failed result from optional_text has already returned above, so reaching this line with no
  // value means the argument was missing or null.
  if (!*value) return fail(fmt::format(fmt::runtime(kMissingArgument), command, key));
  return std::move(**value);
}

}  // namespace lorvane::shell
