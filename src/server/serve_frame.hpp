// Serving a note's keyframe images to the page: a pair (the note's path as
// the page knows it, the image link as written in the note) is resolved to
// one image file inside the note's folder. Only files of an image kind, only
// regular files, only inside that folder (compared by whole path components,
// after every link is resolved), and none larger than kMaxFrameBytes are
// read; the file is opened below the folder without following any link, so
// a link swapped in after the check cannot lead out. Stateless; touches only
// the file system, on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::server {

inline constexpr std::uint64_t kMaxFrameBytes = 8u << 20;

struct FrameImage {
  std::string bytes;
  std::string content_type;  // "image/png", "image/jpeg" or "image/webp"
};

// The image, or nothing for every failure (empty or NUL-holding input, no
// such file or folder, a path outside the folder, a folder or other
// non-regular file, another kind, an oversized or unreadable file).
std::optional<FrameImage> serve_frame(std::string_view note, std::string_view src);

// The link as a path below the folder: white space trimmed, every leading "<"
// and trailing ">" removed, trimmed again, then every leading "/" and "\".
std::string clean_frame_link(std::string_view src);

// The content type of a file name by its extension (ASCII case ignored):
// png, jpg/jpeg, webp; nothing for any other or none.
std::optional<std::string> image_content_type(const std::filesystem::path& file);

}  // namespace lorvane::server
