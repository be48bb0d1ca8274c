// What the page commands need of the desktop: the calling window, the system
// launcher, the folder picker, the protected store, the service's port and
// token and the API bridge. platform/ implements it on GTK; tests use a fake.
// Every member is called on the main thread; callbacks run there too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "shell/api_bridge.hpp"

namespace lorvane::shell {

using DoneCallback = std::function<void(Result<void>)>;

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // The local service (read-only for the whole run).
  virtual std::uint16_t server_port() const = 0;
  virtual std::string server_token() const = 0;
  virtual void call_api(ApiCall call, std::function<void(Result<std::string>)> done) = 0;

  // The calling window; failures carry the shell's own message.
  virtual Result<void> window_show() = 0;
  virtual Result<void> window_unminimize() = 0;
  virtual Result<void> window_focus() = 0;
  // Hides into the tray (true), or minimises when no tray can bring it back
  // (false).
  virtual Result<bool> window_hide_to_tray() = 0;
  virtual Result<void> window_minimize() = 0;
  virtual Result<void> window_maximize() = 0;
  virtual Result<void> window_unmaximize() = 0;
  virtual Result<bool> window_is_maximized() = 0;

  // Whether a tray host shows the tray icon.
  virtual bool tray_shown() const = 0;

  // The default handler of a URI (file:, http:, https:); `done` gets the
  // launcher's error text on failure. Never a shell command line.
  virtual void launch_uri(std::string uri, DoneCallback done) = 0;
  // Shows the file selected in its folder in the file manager.
  virtual void show_item(std::string file_uri, DoneCallback done) = 0;
  // The folder picker; nullopt when cancelled.
  virtual void pick_folder(std::function<void(std::optional<std::string>)> done) = 0;
  // The clipboard's text as it is now (nullopt: no text), read once the
  // window has the keyboard focus; the failure says how to paste instead.
  virtual void read_clipboard(std::function<void(Result<std::optional<std::string>>)> done) = 0;

  // The protected store (one write in flight per name, the latest winning).
  virtual void secret_load(std::string name,
                           std::function<void(Result<std::optional<std::string>>)> done) = 0;
  virtual void secret_store(std::string name, std::string value, DoneCallback done) = 0;
  virtual void secret_clear(std::string name, DoneCallback done) = 0;
};

}  // namespace lorvane::shell
