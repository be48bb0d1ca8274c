// The home folder taken away for one scope: HOME unset and an account
// database that knows no home folder, as for a process whose account has no
// entry. Both are restored when the scope ends.
#pragma once

#include <filesystem>
#include <optional>

#include "common/home_path.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::fakes {

class ScopedNoHome {
 public:
  ScopedNoHome() : home_("HOME", std::nullopt), saved_(set_account_home_lookup(&no_account_home)) {}
  ScopedNoHome(const ScopedNoHome&) = delete;
  ScopedNoHome& operator=(const ScopedNoHome&) = delete;
  ~ScopedNoHome() { set_account_home_lookup(saved_); }

 private:
  static std::optional<std::filesystem::path> no_account_home() { return std::nullopt; }

  ScopedEnv home_;
  AccountHomeLookup saved_;
};

}  // namespace lorvane::fakes
