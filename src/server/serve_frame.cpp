/*
 * Resolves a note's path and an image link to one file inside the note's folder. The link is
 * cleaned first. The base folder is taken from the note path: a file's parent, the folder itself,
 * or the existing parent of a note that does not exist. Base and candidate are both canonicalised,
 * and the candidate must start with every base component and be a regular file with an image
 * extension. It is then read relative to the base through read_file_beneath with the size cap.
 * Every failed step returns nothing.
 */
#include "server/serve_frame.hpp"

#include <algorithm>
#include <system_error>

#include "common/files.hpp"
#include "common/text.hpp"

namespace lorvane::server {
namespace {

namespace fs = std::filesystem;

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The folder the note's links are relative to, before canonicalisation.
std::optional<fs::path> base_folder(const fs::path& note) {
  // A status error leaves the type unknown, so control falls through to the parent check below.
  std::error_code error;
  const fs::file_status status = fs::status(note, error);
  if (fs::is_regular_file(status)) {
    // A bare name such as "note.md" has no parent path and is refused.
    if (!note.has_parent_path()) return std::nullopt;
    return note.parent_path();
  }
  if (fs::is_directory(status)) return note;
  const fs::path parent = note.parent_path();
  // A missing "notes/a.md" still resolves to "notes" when that folder's status can be read and is
  // not not_found.
  if (parent.empty() || fs::status(parent, error).type() == fs::file_type::not_found || error) {
    return std::nullopt;
  }
  return parent;
}

// True when every component of `base` starts `path`, in order.
bool lies_within(const fs::path& path, const fs::path& base) {
  // Base /a/b against /a/bc mismatches at "b" versus "bc" and fails, whereas /a/b/c.png passes; a
  // plain string prefix test would accept both.
  auto [base_end, path_end] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return base_end == base.end();
}

}  // namespace

std::string clean_frame_link(std::string_view src) {
  // " <//img/1.png> " is trimmed to "<//img/1.png>", stripped to "//img/1.png", then loses its
  // leading slashes to give "img/1.png". A link made only of slashes gives "".
  std::string link = trim(src);
  std::string_view view = link;
  while (!view.empty() && view.front() == '<') view.remove_prefix(1);
  while (!view.empty() && view.back() == '>') view.remove_suffix(1);
  std::string cleaned = trim(view);
  const std::size_t start = cleaned.find_first_not_of("/\\");
  return start == std::string::npos ? std::string() : cleaned.substr(start);
}

std::optional<std::string> image_content_type(const fs::path& file) {
  const std::string name = file.filename().native();
  // The last dot decides, so "a.tar.png" is PNG, and ".png" alone also counts.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  const std::string lower = ascii_lower(extension);
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "webp") return "image/webp";
  return std::nullopt;
}

std::optional<FrameImage> serve_frame(std::string_view note, std::string_view src) {
  if (note.empty() || src.empty() || has_nul(note) || has_nul(src)) return std::nullopt;
  const std::string link = clean_frame_link(src);
  // The note never writes a backslash; here it is no separator, and a name
  // holding one is no keyframe of ours.
  if (link.find('\\') != std::string::npos) return std::nullopt;
  const std::optional<fs::path> base = base_folder(fs::path(note));
  if (!base) return std::nullopt;
  std::error_code error;
  const fs::path canonical_base = fs::canonical(*base, error);
  if (error) return std::nullopt;
  // canonical requires the file to exist and resolves "..", so "../x.png" lands outside the base
  // and fails lies_within.
  const fs::path candidate = fs::canonical(canonical_base / link, error);
  if (error || !lies_within(candidate, canonical_base)) return std::nullopt;
  // canonical has already resolved every link, so this checks the final file itself, refusing
  // folders and devices.
  if (!fs::is_regular_file(fs::symlink_status(candidate, error))) return std::nullopt;
  std::optional<std::string> type = image_content_type(candidate);
  if (!type) return std::nullopt;
  // The file is read by its path below the base folder, and anything over kMaxFrameBytes yields
  // nothing.
  auto bytes = read_file_beneath(canonical_base, candidate.lexically_relative(canonical_base),
                                 kMaxFrameBytes);
  if (!bytes) return std::nullopt;
  return FrameImage{std::move(*bytes), std::move(*type)};
}

}  // namespace lorvane::server
