// Whole-file reads and writes: a read with a size bound that never blocks on
// a pipe, and replacements in one step (a reader sees the old content or the
// new one) that never write through a link. Messages are the operating system's own reason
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

// Who may read a new file written here: the owner only (0600: the transcript
// cache), or the usual permissions of a new file (0666 less the process's
// umask: notes, keyframes). A file that replaces a regular file of the
// running account keeps the permission bits of the one it replaces (within
// the owner's bits for OwnerOnly), so a note the user made private stays
// private; one that replaces another account's file (a folder several
// accounts write to) gets the usual mode, since the new file is ours.
enum class FileAccess { OwnerOnly, Usual };

// Replaces the file's content in one step: the bytes go to a new temporary
// file in the same folder (created with O_EXCL|O_NOFOLLOW under a fresh
// random name), are flushed to disk, and that file is renamed over `path`.
// Whatever entry `path` names is replaced, never written through, so a link
// planted there cannot redirect the write; a folder of that name makes it
// fail. A reader sees the old content or the new one, never a part; on any
// failure the old entry is left as it was and the temporary file is removed.
// The folder must exist. Messages are the operating system's reasons.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                          FileAccess access = FileAccess::Usual);

// Writes the bytes to `path` the same way (a temporary file renamed over the
// name), with the usual permissions and without the flush to disk: for
// keyframe images and notes. The message names the path and the reason.
Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lorvane
