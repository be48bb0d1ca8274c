// Reading the clipboard's text for the page (the tray's quick grab and the
// paste button), current at the moment of the request. On Wayland a client
// is sent the current selection only while it has the keyboard focus, and
// GTK answers from what it was last sent; so the text is read once the main
// window has the focus, after the present that the request follows. When
// the focus does not come in time the read fails on Wayland (an old copy is
// never answered); on X11 the selection is asked of its owner directly and
// the read goes ahead. Main thread only; `done` runs on the main thread,
// exactly once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

typedef struct _GtkWindow GtkWindow;

namespace lorvane::shell::platform {

// The failures, shown by the page after "无法读取剪贴板: ".
inline constexpr std::string_view kClipboardNoFocus =
    "窗口没有获得键盘焦点，读不到当前的剪贴板。请点击链接输入框，按 Ctrl+V 粘贴";
inline constexpr std::string_view kClipboardNoAnswer =
    "复制内容的程序没有应答。请点击链接输入框，按 Ctrl+V 粘贴";

// The clipboard's text, nullopt when it holds none, or one of the failures.
void read_clipboard_when_focused(GtkWindow* window,
                                 std::function<void(Result<std::optional<std::string>>)> done);

}  // namespace lorvane::shell::platform
