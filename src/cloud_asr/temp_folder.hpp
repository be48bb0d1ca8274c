// A fresh private folder for the audio of one transcription, made atomically
// inside the system temporary folder (mkdtemp, mode 0700) and removed with
// everything in it when the owner goes away, on every way out (exceptions
// included). A failure to remove is ignored. Move-only; one owner.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace lorvane::cloud_asr {

inline constexpr std::string_view TEMP_FOLDER_MESSAGE = "创建临时目录失败：{}";

class TempFolder {
 public:
  // A new folder "lorvane-asr-XXXXXX" in the system temporary folder
  // ($TMPDIR, else /tmp). Failure: "创建临时目录失败：{}" with the system's text.
  static Result<TempFolder> create();

  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;
  std::filesystem::path path_;
};

}  // namespace lorvane::cloud_asr
