// Small helpers shared by the tests: waiting for a state, environment
// variables, endpoints and the limit of open descriptors set for one scope
// and restored afterwards, temporary folders, fixture files.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/endpoints.hpp"

namespace lorvane::fakes {

// Polls `ready` every 10 ms until it holds or the deadline passes; whether
// it held.
template <class F>
bool wait_until(F ready, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Sets (or, with nullopt, unsets) variables and restores the old values.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(std::string_view name, std::optional<std::string> value) { set(name, value); }
  ScopedEnv(ScopedEnv&&) = default;
  ScopedEnv& operator=(ScopedEnv&&) = delete;
  ~ScopedEnv();
  ScopedEnv& set(std::string_view name, std::optional<std::string> value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Unsets every variable of the list for the scope.
ScopedEnv clear_env(const std::vector<std::string>& names);

// Installs endpoints for the scope and restores the previous ones.
class ScopedEndpoints {
 public:
  explicit ScopedEndpoints(Endpoints endpoints);
  ScopedEndpoints(const ScopedEndpoints&) = delete;
  ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;
  ~ScopedEndpoints();

 private:
  Endpoints saved_;
};

// The soft limit of open descriptors now.
unsigned long long open_files_soft_limit();
// Sets the soft limit of open descriptors, keeping the hard limit (use
// within a ScopedOpenFilesLimit, which puts the old limits back).
void set_open_files_soft_limit(unsigned long long soft);

// Lowers the soft limit of open descriptors to `soft` for the scope, when the
// hard limit is above it (else `lowered()` is false and nothing changes), and
// restores both limits afterwards.
class ScopedOpenFilesLimit {
 public:
  explicit ScopedOpenFilesLimit(unsigned long long soft);
  ScopedOpenFilesLimit(const ScopedOpenFilesLimit&) = delete;
  ScopedOpenFilesLimit& operator=(const ScopedOpenFilesLimit&) = delete;
  ~ScopedOpenFilesLimit();
  bool lowered() const { return lowered_; }

 private:
  unsigned long long saved_soft_ = 0;
  unsigned long long saved_hard_ = 0;
  bool lowered_ = false;
};

// A fresh folder under the system temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The bytes of a file under tests/data (for example "platform/view.json").
std::string read_test_data(std::string_view relative);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lorvane::fakes
