// Log records of the local service (target "lorvane_lib::server"), written
// from catch blocks: they never throw.
#pragma once

#include <string_view>

#include "common/log.hpp"

namespace lorvane::server {

inline constexpr std::string_view kLogTarget = "lorvane_lib::server";

// Writes "{what}：{detail}" (or just `what`) at error level; swallows any
// failure to do so.
void log_failure(std::string_view what, std::string_view detail = {}) noexcept;

// The message of the exception being handled, or a placeholder.
const char* current_exception_text() noexcept;

}  // namespace lorvane::server
