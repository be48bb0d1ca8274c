/*
 * Turns the page's path and link texts into what the open commands hand on, with failures given as
 * filled message templates. Paths are checked through std::filesystem with error codes, so nothing
 * throws. A NUL byte is refused first, because a C string ends at it.
 */
#include "shell/open_targets.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <optional>
#include <system_error>

#include "common/text.hpp"
#include "server/fetch_job.hpp"

namespace lorvane::shell {

namespace fs = std::filesystem;

std::string fill(std::string_view templ, std::string_view cause) {
  // The template comes from a constant at run time, so fmt::runtime is needed, and the cause fills
  // its {}.
  return fmt::format(fmt::runtime(templ), cause);
}

namespace {

constexpr std::string_view kNulInPath = "路径含有空字符";

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

Result<fs::path> folder_to_open(std::string_view path) {
  if (holds_nul(path)) return fail(fill(kFolderMissing, path));
  fs::path folder(path);
  std::error_code error;
  // The error from this check is never read: the fs::status call below overwrites it, so an
  // unreadable path meets that check instead.
  if (fs::is_regular_file(folder, error)) {
    folder = folder.parent_path();
    // parent_path of a bare name such as "notes.md" is empty.
    if (folder.empty()) folder = ".";
  }
  fs::file_status status = fs::status(folder, error);
  if (error || !fs::exists(status)) return fail(fill(kFolderMissing, folder.string()));
  return folder;
}

Result<RevealKind> reveal_kind(std::string_view path) {
  if (holds_nul(path)) return fail(fill(kPathMissing, path));
  std::error_code error;
  fs::file_status status = fs::status(fs::path(path), error);
  if (error || !fs::exists(status)) return fail(fill(kPathMissing, path));
  return fs::is_directory(status) ? RevealKind::Folder : RevealKind::File;
}

Result<std::string> file_uri(const fs::path& path) {
  if (holds_nul(path.native())) return fail(std::string(kNulInPath));
  std::error_code error;
  // g_filename_to_uri accepts only absolute names.
  fs::path absolute = fs::absolute(path, error);
  if (error) return fail(error.message());
  GError* failure = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &failure);
  if (uri == nullptr) {
    std::string message = failure ? failure->message : "invalid path";
    g_clear_error(&failure);
    return fail(message);
  }
  std::string text(uri);
  g_free(uri);
  return text;
}

Result<OutputFolder> output_folder(std::string_view outdir) {
  std::string typed = trim(outdir);
  auto resolved =
      server::resolve_output_dir(typed.empty() ? std::nullopt : std::optional(std::move(typed)));
  if (!resolved) return fail(resolved.error());
  fs::path folder = std::move(*resolved);
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  // When making the path absolute fails, the folder is kept as resolved rather than failing.
  if (!error) folder = std::move(absolute);
  // A path holding NUL counts as not existing.
  bool exists = !holds_nul(folder.native()) && fs::is_directory(folder, error);
  return OutputFolder{std::move(folder), exists};
}

Result<std::string> openable_uri(std::string_view url_or_path) {
  auto target = server::openable_target(url_or_path);
  if (!target) return fail(target.error());
  // A web link is passed through as given; a local path becomes a file: URI.
  if (target->web) return std::move(target->text);
  return file_uri(fs::path(target->text));
}

}  // namespace lorvane::shell
