// The system's default handlers through GIO, never a shell command line:
// opening a URI (file, folder, web link), showing a file selected in its
// folder (the file manager's org.freedesktop.FileManager1.ShowItems call,
// else its folder opened), and the native folder picker. A handler this
// process starts gets the descriptor limit the process had before raising it
// (common/open_files_limit.hpp). Asynchronous; the callbacks run on the main
// thread. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lorvane::shell::platform {

inline constexpr std::string_view kPickFolderTitle = "选择笔记保存目录";

// Opens the URI with its default handler. `done` gets success once the
// handler has been started, or the launcher's error text (none found, or it
// could not start).
void launch_uri(const std::string& uri, std::function<void(Result<void>)> done);
void show_item(const std::string& file_uri, std::function<void(Result<void>)> done);
// The chosen folder (as display text), or nullopt when cancelled.
void pick_folder(std::function<void(std::optional<std::string>)> done);

}  // namespace lorvane::shell::platform
