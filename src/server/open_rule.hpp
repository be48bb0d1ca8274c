// What /api/open-url may hand to the desktop's default handler, on every
// road (the shell's launcher and the built-in xdg-open): a web link (http or
// https) as it is, or a local path that exists, made absolute. Anything else
// is refused: other schemes (javascript:, data:, file:), texts that name
// nothing, and any text holding a NUL byte (the system would act on the part
// before it). Reads the file system; otherwise pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lorvane::server {

inline constexpr std::string_view kNotOpenable = "只能打开 http: 或 https: 链接或本机已有的路径";

// True for a link whose scheme is http or https (ASCII case-insensitive),
// followed by "://", with no NUL byte anywhere.
bool is_web_link(std::string_view url);

struct OpenTarget {
  bool web = false;  // a web link; else a local path
  std::string text;  // the link as given, or the path made absolute
};

// The target for `url_or_path`, or kNotOpenable.
Result<OpenTarget> openable_target(std::string_view url_or_path);

}  // namespace lorvane::server
