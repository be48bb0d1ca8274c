// The real program on a private GNOME Shell (run-gnome.sh): what depends on
// the desktop, read through the shell itself (gnome_shell.hpp): the window
// coming up in front with the keyboard focus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "fakes/test_support.hpp"
#include "gnome_shell.hpp"
#include "process.hpp"
#include "webdriver.hpp"

namespace lorvane::gui_test {
namespace {

using namespace std::chrono_literals;

std::string program_path() {
  const char* path = std::getenv("LORVANE_DESKTOP");
  return path ? path : "lorvane-desktop";
}

// One running program, driven through WebDriver.
struct Program {
  explicit Program(std::map<std::string, std::optional<std::string>> env = {}) {
    inspector = free_port();
    env["LORVANE_TEST_AUTOMATION"] = "1";
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
    log = std::filesystem::temp_directory_path() /
          ("lorvane-gnome-" + std::to_string(inspector) + ".log");
    process = std::make_unique<Process>(
        ProcessOptions{{program_path(), "--automation"}, std::move(env), log});
  }

  bool attach() {
    auto attached = WebDriver::attach(inspector);
    if (!attached) {
      ADD_FAILURE() << attached.error() << "\n" << fakes::read_file(log);
      return false;
    }
    driver = std::move(*attached);
    return true;
  }

  int inspector = 0;
  std::filesystem::path log;
  std::unique_ptr<Process> process;
  std::unique_ptr<WebDriver> driver;
};

std::string describe(const std::optional<ShellWindow>& window) {
  if (!window) return "no window";
  return "focused=" + std::to_string(window->focused) +
         " minimized=" + std::to_string(window->minimized) +
         " on_top=" + std::to_string(window->on_top) + " " + std::to_string(window->width) + "x" +
         std::to_string(window->height) + "+" + std::to_string(window->x) + "+" +
         std::to_string(window->y) + " (focus: " + focused_window_title() + ")";
}

TEST(Gnome, TheWindowComesUpInFrontWithTheFocus) {
  ASSERT_TRUE(on_gnome()) << "run under run-gnome.sh";
  Program program;
  ASSERT_TRUE(program.attach());
  EXPECT_TRUE(wait_until([] {
    auto window = program_window();
    return window && window->focused && window->on_top;
  }, 15s)) << describe(program_window());
}

}  // namespace
}  // namespace lorvane::gui_test
