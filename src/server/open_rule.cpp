/*
 * Decides what may be opened: a text is tried first as an http or https link, and only otherwise
 * as a local path that must exist and is returned absolute.
 */
#include "server/open_rule.hpp"

#include <filesystem>
#include <system_error>

#include "common/text.hpp"

namespace lorvane::server {

namespace fs = std::filesystem;

bool is_web_link(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return false;
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  return (scheme == "http" || scheme == "https") && url.substr(colon).starts_with("://");
}

Result<OpenTarget> openable_target(std::string_view url_or_path) {
  if (is_web_link(url_or_path)) return OpenTarget{true, std::string(url_or_path)};
  std::error_code error;
  // Any "://" here marks a non-web link and is refused before the file system is asked; when
  // exists reports an error, the path counts as missing.
  if (url_or_path.empty() || url_or_path.find('\0') != std::string_view::npos ||
      url_or_path.find("://") != std::string_view::npos ||
      !fs::exists(fs::path(url_or_path), error)) {
    return fail(std::string(kNotOpenable));
  }
  fs::path absolute = fs::absolute(fs::path(url_or_path), error);
  if (error) return fail(std::string(kNotOpenable));
  return OpenTarget{false, absolute.string()};
}

}  // namespace lorvane::server
