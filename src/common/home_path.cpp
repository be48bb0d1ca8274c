/*
 * Finds the home folder from HOME when it is set and non-empty, otherwise through a replaceable
 * account lookup, and expands a leading "~" with it. The lookup pointer is atomic, so
 * set_account_home_lookup can swap it while other threads call home_folder; passing null restores
 * the password-database lookup.
 */
#include "common/home_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace lorvane {
namespace {

// The home folder of the account the process runs as.
std::optional<std::filesystem::path> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed bound, and 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::atomic<AccountHomeLookup> g_account_lookup{&account_home};

}  // namespace

AccountHomeLookup set_account_home_lookup(AccountHomeLookup lookup) {
  return g_account_lookup.exchange(lookup != nullptr ? lookup : &account_home);
}

std::optional<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  return g_account_lookup.load()();
}

std::optional<std::filesystem::path> expand_home(std::string_view typed) {
  const bool tilde = typed == "~" || typed.starts_with("~/");
  // Only "~" alone or "~/..." is expanded; "~user" and every other path come back exactly as
  // typed.
  if (!tilde) return std::filesystem::path(typed);
  const std::optional<std::filesystem::path> home = home_folder();
  if (!home) return std::nullopt;
  // What follows the "~/" stays beneath the home folder, extra slashes too.
  std::string_view rest = typed.substr(1);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return *home;
  return *home / std::filesystem::path(rest);
}

}  // namespace lorvane
