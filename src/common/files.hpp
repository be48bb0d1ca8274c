// Whole-file reads and writes: a read with a size bound that never blocks on
// a pipe, a replacement in one step (a reader sees the old content or the
// new one), and a plain write. Messages are the operating system's own reason
// texts. Thread-safe: nothing is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lorvane {

// The whole content of a regular file. Fails when the file cannot be opened,
// is not a regular file (a folder, a pipe: never blocks on one), holds more
// than `max_bytes` bytes (when given) or a read fails.
Result<std::string> read_file_bytes(const std::filesystem::path& path,
                                    std::optional<std::uint64_t> max_bytes = std::nullopt);

// The whole content of the regular file at `relative` below the folder
// `base`, reached one component at a time without following a symbolic link
// anywhere from `base` down, so a link put in place after a caller's check
// cannot lead elsewhere. `relative` must consist of plain names (no root, no
// ".."). Otherwise as read_file_bytes.
Result<std::string> read_file_beneath(const std::filesystem::path& base,
                                      const std::filesystem::path& relative,
                                      std::optional<std::uint64_t> max_bytes = std::nullopt);

// Replaces the file's content in one step: the bytes go to a new temporary
// file in the same folder, are flushed to disk, and that file is renamed over
// `path`. A reader sees the old content or the new one, never a part; on any
// failure the old file is left as it was and the temporary file is removed.
// The folder must exist. The new file is readable by its owner only.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to `path`, creating the file. A file already at that name
// is removed first rather than truncated, so a link placed there is replaced
// instead of written through; a folder of that name makes the write fail. The
// message names the path and the reason.
Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lorvane
