#include "shell/open_targets.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <system_error>

#include "common/text.hpp"

namespace lorvane::shell {

namespace fs = std::filesystem;

std::string fill(std::string_view templ, std::string_view cause) {
  return fmt::format(fmt::runtime(templ), cause);
}

Result<fs::path> folder_to_open(std::string_view path) {
  fs::path folder(path);
  std::error_code error;
  if (fs::is_regular_file(folder, error)) {
    folder = folder.parent_path();
    if (folder.empty()) folder = ".";
  }
  fs::file_status status = fs::status(folder, error);
  if (error || !fs::exists(status)) return fail(fill(kFolderMissing, folder.string()));
  return folder;
}

Result<RevealKind> reveal_kind(std::string_view path) {
  std::error_code error;
  fs::file_status status = fs::status(fs::path(path), error);
  if (error || !fs::exists(status)) return fail(fill(kPathMissing, path));
  return fs::is_directory(status) ? RevealKind::Folder : RevealKind::File;
}

bool is_web_link(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = ascii_lower(url.substr(0, colon));
  return (scheme == "http" || scheme == "https") && url.substr(colon).starts_with("://");
}

Result<std::string> file_uri(const fs::path& path) {
  std::error_code error;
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

Result<std::string> openable_uri(std::string_view url_or_path) {
  if (is_web_link(url_or_path)) return std::string(url_or_path);
  std::error_code error;
  if (!url_or_path.empty() && url_or_path.find("://") == std::string_view::npos &&
      fs::exists(fs::path(url_or_path), error)) {
    return file_uri(fs::path(url_or_path));
  }
  return fail(std::string(kNotOpenable));
}

}  // namespace lorvane::shell
