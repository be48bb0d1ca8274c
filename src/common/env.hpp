// Environment lookup shared by every module: the first of a list of variables
// that is set, holds valid UTF-8 and is not blank, trimmed. Reads the process
// environment afresh on each call; nothing is cached.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

std::optional<std::string> first_env(std::initializer_list<std::string_view> names);
std::optional<std::string> first_env(const std::vector<std::string>& names);

}  // namespace lorvane
