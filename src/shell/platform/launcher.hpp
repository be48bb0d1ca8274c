// The system's default handlers through GIO, never a shell command line:
// opening a URI (file, folder, web link), showing a file selected in its
// folder (the file manager's org.freedesktop.FileManager1.ShowItems call,
// else its folder opened), and the native folder picker. A handler this
// process starts gets the descriptor limit the process had before raising it
// (common/open_files_limit.hpp) and is started with the display's launch
// context and the latest user-action time (activation.hpp), so that it gets
// a startup id or activation token and may come to the front. Asynchronous;
// the callbacks run on the main thread. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

typedef struct _GtkWindow GtkWindow;

namespace lorvane::shell::platform {

inline constexpr std::string_view kPickFolderTitle = "选择笔记保存目录";

// Opens the URI with its default handler. `done` gets success once the
// handler has been started, or the launcher's error text (none found, or it
// could not start).
void launch_uri(const std::string& uri, std::function<void(Result<void>)> done);
void show_item(const std::string& file_uri, std::function<void(Result<void>)> done);
// The chosen folder (as display text), or nullopt when cancelled. The picker
// is modal and transient for the main window (set_dialog_parent); while one
// is open, a further request brings it to the front and gets the same answer
// when it closes.
void pick_folder(std::function<void(std::optional<std::string>)> done);
// The main window, parent of the picker (set once it exists; not owned).
void set_dialog_parent(GtkWindow* parent);

}  // namespace lorvane::shell::platform
