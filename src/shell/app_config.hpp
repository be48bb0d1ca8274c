// The application's fixed configuration: identifiers, the main window's
// settings and the embedded page's address. Constants only; thread-safe.
#pragma once

#include <string_view>

namespace lorvane::shell {

inline constexpr std::string_view kProductName = "lorvane-desktop";
inline constexpr std::string_view kDisplayName = "Lorvane";
inline constexpr std::string_view kVersion = "0.4.8";
inline constexpr std::string_view kAppId = "com.ferrowind.lorvane";
inline constexpr std::string_view kPlatform = "linux";
// Key of the fourth member of get_app_info: names the desktop shell.
inline constexpr std::string_view kShellKey = "webkitgtk";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Lorvane";
inline constexpr int kWindowWidth = 1220;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 940;
inline constexpr int kWindowMinHeight = 620;

// The page is served from inside the program through this scheme and origin.
inline constexpr std::string_view kPageScheme = "lorvane";
inline constexpr std::string_view kPageOrigin = "lorvane://app";
inline constexpr std::string_view kPageUri = "lorvane://app/index.html";
// GResource paths of the page and the icons.
inline constexpr std::string_view kResourcePrefix = "/com/ferrowind/lorvane";
inline constexpr std::string_view kPageResource = "/com/ferrowind/lorvane/ui/index.html";
inline constexpr std::string_view kIconResource = "/com/ferrowind/lorvane/icons/lorvane-64.png";

// Written to standard error, with the cause appended, when start-up fails.
inline constexpr std::string_view kRunFailure = "error while running Lorvane application";
inline constexpr int kRunFailureStatus = 101;

}  // namespace lorvane::shell
