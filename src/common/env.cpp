/*
 * Reads environment variables in the order given and returns the first one whose value is set,
 * valid UTF-8 and non-blank once trimmed; the two overloads differ only in the type of the name
 * list.
 */
#include "common/env.hpp"

#include <cstdlib>

#include "common/text.hpp"

namespace lorvane {
namespace {

std::optional<std::string> lookup(std::string_view name) {
  const std::string key(name);
  const char* raw = std::getenv(key.c_str());
  if (raw == nullptr) return std::nullopt;
  const std::string_view value(raw);
  // Invalid UTF-8 counts as unset, so the next name in the list is tried instead.
  if (!is_valid_utf8(value)) return std::nullopt;
  std::string trimmed = trim(value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<std::string> first_env(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto value = lookup(name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> first_env(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (auto value = lookup(name)) return value;
  }
  return std::nullopt;
}

}  // namespace lorvane
