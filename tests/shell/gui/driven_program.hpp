// The program under test, started fresh (after any earlier instance has
// gone) with WebDriver control of its page: its output in a log file named
// after the inspector port, its page reached through WebKitWebDriver. The
// desktop tests build their own fixtures on it. One thread at a time.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "process.hpp"
#include "webdriver.hpp"

namespace lorvane::gui_test {

// $LORVANE_DESKTOP, else lorvane-desktop from PATH.
std::string program_path();

struct DrivenProgram {
  // Starts the program with `env` added to the environment; the log is
  // <temp>/<log_prefix><inspector port>.log.
  explicit DrivenProgram(const std::string& log_prefix,
                         std::map<std::string, std::optional<std::string>> env = {});

  // Attaches WebDriver to the page (again, after the page's web process
  // ended); false, with the log in the failure, when it cannot.
  bool attach();
  // The script's value, null when it failed.
  Json js(const std::string& script);
  // A page command's answer; a failure of the test when it is rejected.
  Json ok(const std::string& command, const Json& args = Json::object());
  // Waits until the page's start-up has run (its service token is known).
  bool page_ready();

  int inspector = 0;
  std::filesystem::path log;
  std::unique_ptr<Process> process;
  std::unique_ptr<WebDriver> driver;
};

}  // namespace lorvane::gui_test
