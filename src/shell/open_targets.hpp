// What the open commands hand to the launcher, and their messages: the folder
// of open_folder (a file's parent; a bare file name means the current folder),
// the checks of reveal_path, the scheme rule of open_external_url (http: and
// https: only), file URIs, the folder the next note goes to. Reads the file
// system and the environment; otherwise pure.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "server/open_rule.hpp"

namespace lorvane::shell {

inline constexpr std::string_view kOpenFileFailed = "无法打开文件: {}";
inline constexpr std::string_view kFolderMissing = "目录不存在: {}";
inline constexpr std::string_view kOpenFolderFailed = "无法打开目录: {}";
inline constexpr std::string_view kPathMissing = "路径不存在: {}";
inline constexpr std::string_view kRevealFailed = "无法在文件管理器中定位: {}";
inline constexpr std::string_view kOpenUrlFailed = "无法在浏览器中打开链接: {}";
inline constexpr std::string_view kOnlyWebLinks = "只能打开 http: 或 https: 链接";
using server::is_web_link;
using server::kNotOpenable;

std::string fill(std::string_view templ, std::string_view cause);

// The folder open_folder opens: the parent of an existing file (the current
// folder "." for a bare file name), else the path itself; "目录不存在: ..."
// when that folder cannot be looked at or the path holds a NUL byte.
Result<std::filesystem::path> folder_to_open(std::string_view path);

enum class RevealKind { File, Folder };
// File or folder; "路径不存在: ..." (with the path as given) when missing or
// when the path holds a NUL byte.
Result<RevealKind> reveal_kind(std::string_view path);

// The file: URI of a local path (made absolute against the current folder);
// a path holding a NUL byte is refused.
Result<std::string> file_uri(const std::filesystem::path& path);

// The folder the next note goes to, for the text of the page's output field:
// the service's reading of it (trimmed; empty means the folder the program
// was started in; a leading "~" alone or before "/" the home folder), made
// absolute against the current folder. `exists` is true only when a folder is
// there; the first note makes a missing one. Fails with the job's own
// message when the text needs the home folder and none is known.
struct OutputFolder {
  std::filesystem::path path;
  bool exists = false;
};
Result<OutputFolder> output_folder(std::string_view outdir);

// What the router's open-url road opens (the open rule of open_rule.hpp): a
// web link as it is, an existing local path as its file: URI; anything else,
// a text holding a NUL included, is refused with kNotOpenable.
Result<std::string> openable_uri(std::string_view url_or_path);

}  // namespace lorvane::shell
