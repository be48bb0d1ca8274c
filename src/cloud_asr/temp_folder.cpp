#include "cloud_asr/temp_folder.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace lorvane::cloud_asr {
namespace {

constexpr std::string_view kNamePattern = "lorvane-asr-XXXXXX";

std::string failure(std::string_view cause) {
  return fmt::format(fmt::runtime(TEMP_FOLDER_MESSAGE), cause);
}

}  // namespace

Result<TempFolder> TempFolder::create() {
  std::error_code error;
  const std::filesystem::path root = std::filesystem::temp_directory_path(error);
  if (error) return fail(failure(error.message()));
  const std::string pattern = (root / kNamePattern).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    return fail(failure(std::error_code(errno, std::system_category()).message()));
  }
  return TempFolder(std::filesystem::path(name.data()));
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFolder::~TempFolder() { remove(); }

void TempFolder::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace lorvane::cloud_asr
