// A small W3C WebDriver client for the desktop tests: starts WebKitWebDriver
// attached to a running program's inspector server, opens a session, runs
// scripts in the page (plain and asynchronous), presses keys, sizes the
// window and takes screenshots. The session and the driver end with the object. One thread at
// a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "process.hpp"

namespace lorvane::gui_test {

// WebDriver's codes of the keys that are not characters.
namespace keys {
inline constexpr std::string_view kTab = "\uE004";
inline constexpr std::string_view kEnter = "\uE007";
inline constexpr std::string_view kShift = "\uE008";
inline constexpr std::string_view kEscape = "\uE00C";
inline constexpr std::string_view kSpace = "\uE00D";
}  // namespace keys

class WebDriver {
 public:
  // Attaches to the program whose WEBKIT_INSPECTOR_SERVER is 127.0.0.1:port.
  static Result<std::unique_ptr<WebDriver>> attach(int inspector_port);
  ~WebDriver();

  Result<Json> execute(const std::string& script, const Json& args = Json::array());
  // The script gets a callback as its last argument.
  Result<Json> execute_async(const std::string& script, const Json& args = Json::array());

  // A page command through the script bridge: {"ok": value} or {"err": text}.
  Result<Json> invoke(const std::string& command, const Json& args = Json::object());

  // Real key presses in the page (WebDriver key actions), in order: each of
  // `keys` (a character or a code of `keys::`) pressed and released, with
  // `held` (such as keys::kShift) held down around them when given.
  Result<void> press(const std::vector<std::string_view>& keys, std::string_view held = {});
  // Types `text` one character (UTF-8 sequence) at a time.
  Result<void> type(std::string_view text);

  // Asks for the window's outer size (the window manager may give another).
  Result<Json> set_window_size(int width, int height);
  // Writes a PNG of the page as shown.
  Result<void> screenshot(const std::filesystem::path& png);

 private:
  WebDriver(std::unique_ptr<Process> driver, http::Client client, std::string base);
  Result<Json> send(const std::string& method, const std::string& path, const Json* body);
  Result<Json> post(const std::string& path, const Json& body) { return send("POST", path, &body); }

  std::unique_ptr<Process> driver_;
  http::Client client_;
  std::string base_;
  std::string session_;
};

}  // namespace lorvane::gui_test
