// What the main window does when its web process ends (a crash, the memory
// limit, the OOM killer). The page is loaded again and, once loaded, hears
// kEventPageReloaded so it can say so; the local service and its jobs live in
// this process and go on, and local storage is kept by the network process.
// When the ends come back quickly (ReloadPolicy) the view gives way to a
// plain native message with "try again" and "quit", so the program can
// always be ended, with or without a tray. Main thread only.
#pragma once

#include <memory>
#include <string_view>

struct _GtkWindow;
struct _WebKitWebView;

namespace lorvane::shell::platform {

// Sent to the page once it has loaded again after its web process ended.
inline constexpr std::string_view kEventPageReloaded = "page-reloaded";

// The native message shown in place of the page.
inline constexpr std::string_view kStoppedTitle = "界面多次意外停止";
inline constexpr std::string_view kStoppedText =
    "显示界面的网页进程在短时间内多次意外结束，已停止自动重新载入。\n"
    "后台服务和正在进行的任务不受影响。";
inline constexpr std::string_view kStoppedRetry = "重新载入(_R)";
inline constexpr std::string_view kStoppedQuit = "退出 Lorvane(_Q)";

class WebProcessWatch {
 public:
  // Follows `view` inside `window`; both must outlive this object.
  WebProcessWatch(_GtkWindow* window, _WebKitWebView* view);
  ~WebProcessWatch();
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::shell::platform
