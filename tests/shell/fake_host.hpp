// A ShellHost that records what the commands asked of the desktop and answers
// with scripted outcomes, synchronously.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/shell_host.hpp"

namespace lorvane::shell::testing {

// Each asynchronous call runs its callback before it returns, so a test can check the recorded
// calls right after a command. The public fields at the end script the answers and collect the
// requests.
class FakeHost : public ShellHost {
 public:
  // The fixed port and token let a test compare what a command reports with known values.
  std::uint16_t server_port() const override { return 43127; }
  std::string server_token() const override { return "T0ken"; }
  void call_api(ApiCall call, std::function<void(Result<std::string>)> done) override {
    api_calls.push_back(call);
    done(api_answer);
  }

  // Every window call goes through here and appends its name to steps. A call whose name equals
  // failing_step returns "<name> failed", so a test can stop a sequence such as show, unminimize,
  // focus at a chosen call and read from steps how far it got.
  Result<void> step(const char* name) {
    steps.push_back(name);
    if (failing_step == name) return fail(std::string(name) + " failed");
    return {};
  }
  Result<void> window_show() override { return step("show"); }
  Result<void> window_unminimize() override { return step("unminimize"); }
  Result<void> window_focus() override { return step("focus"); }
  // With a tray, this records "hide" and returns true. Without one, it records "minimize" and
  // returns false. An error from the failing step is passed through in either case.
  Result<bool> window_hide_to_tray() override {
    Result<void> done = step(tray ? "hide" : "minimize");
    if (!done) return fail(done.error());
    return tray;
  }
  bool tray_shown() const override { return tray; }
  Result<void> window_minimize() override { return step("minimize"); }
  // The maximized field backs window_is_maximized, so a later query reflects a maximise or
  // unmaximise done through the fake.
  Result<void> window_maximize() override {
    maximized = true;
    return step("maximize");
  }
  Result<void> window_unmaximize() override {
    maximized = false;
    return step("unmaximize");
  }
  Result<bool> window_is_maximized() override { return maximized; }

  // launch_uri and show_item share launch_outcome, so one field scripts the result of both.
  void launch_uri(std::string uri, DoneCallback done) override {
    launched.push_back(uri);
    done(launch_outcome);
  }
  void show_item(std::string file_uri, DoneCallback done) override {
    shown_items.push_back(file_uri);
    done(launch_outcome);
  }
  void pick_folder(std::function<void(std::optional<std::string>)> done) override { done(picked); }
  void read_clipboard(std::function<void(Result<std::optional<std::string>>)> done) override {
    done(clipboard);
  }
  // A load always finds a value, "stored-" followed by the name, so a test can see which name was
  // asked for.
  void secret_load(std::string name,
                   std::function<void(Result<std::optional<std::string>>)> done) override {
    secret_calls.push_back("load " + name);
    done(std::optional<std::string>("stored-" + name));
  }
  void secret_store(std::string name, std::string value, DoneCallback done) override {
    secret_calls.push_back("store " + name + "=" + value);
    done({});
  }
  // Only a clear can fail, and it does so with "keyring locked" when secret_failure is set.
  void secret_clear(std::string name, DoneCallback done) override {
    secret_calls.push_back("clear " + name);
    done(secret_failure ? Result<void>(fail("keyring locked")) : Result<void>());
  }

  // By default, a clipboard read succeeds but finds no text.
  Result<std::optional<std::string>> clipboard = std::optional<std::string>();
  std::vector<ApiCall> api_calls;
  Result<std::string> api_answer = std::string("{\"ok\":true}");
  std::vector<std::string> steps;
  std::string failing_step;
  bool maximized = false;
  bool tray = true;
  std::vector<std::string> launched;
  std::vector<std::string> shown_items;
  Result<void> launch_outcome;
  std::optional<std::string> picked;
  std::vector<std::string> secret_calls;
  bool secret_failure = false;
};

}  // namespace lorvane::shell::testing
