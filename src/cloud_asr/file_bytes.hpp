// Whole-file reads and replacements for the speech-recognition module: the
// transcript cache reads its files with a size bound and replaces them in one
// step, the local service client reads the audio file it sends. Messages are
// the operating system's own reason texts. Thread-safe: nothing is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lorvane::cloud_asr {

// The whole content of a regular file. Fails when the file cannot be opened,
// is not a regular file (a folder, a pipe: never blocks on one), holds more
// than `max_bytes` bytes (when given) or a read fails.
Result<std::string> read_file_bytes(const std::filesystem::path& path,
                                    std::optional<std::uint64_t> max_bytes = std::nullopt);

// Replaces the file's content in one step: the bytes go to a new temporary
// file in the same folder, are flushed to disk, and that file is renamed over
// `path`. A reader sees the old content or the new one, never a part; on any
// failure the old file is left as it was and the temporary file is removed.
// The folder must exist. The new file is readable by its owner only.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lorvane::cloud_asr
