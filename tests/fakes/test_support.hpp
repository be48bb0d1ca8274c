// Small helpers shared by the tests: environment variables and endpoints set
// for one scope and restored afterwards, temporary folders, fixture files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/endpoints.hpp"

namespace lorvane::fakes {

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
