/*
 * Starts the program under test with automation switched on and a WebKit inspector server on a
 * free loopback port, then drives its page through WebDriver on that port. The constructor sets
 * inspector and log before it launches the process. attach must succeed before js, ok or
 * page_ready are called, since each of them dereferences driver.
 */
#include "driven_program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app_instance.hpp"

namespace lorvane::gui_test {

using namespace std::chrono_literals;

std::string program_path() {
  const char* path = std::getenv("LORVANE_DESKTOP");
  return path ? path : "lorvane-desktop";
}

DrivenProgram::DrivenProgram(const std::string& log_prefix,
                             std::map<std::string, std::optional<std::string>> env) {
  inspector = free_port();
  env["LORVANE_TEST_AUTOMATION"] = "1";
  env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
  // Naming the log after the port keeps successive programs' logs apart: a prefix p- and port
  // 41234 give <temp>/p-41234.log.
  log = std::filesystem::temp_directory_path() / (log_prefix + std::to_string(inspector) + ".log");
  // A fresh program, not a hand-over to the one an earlier test left.
  EXPECT_TRUE(wait_for_no_instance()) << "an earlier program still runs";
  process = std::make_unique<Process>(
      ProcessOptions{{program_path(), "--automation"}, std::move(env), log});
}

bool DrivenProgram::attach() {
  // The earlier session is dropped first, so a failed attach leaves driver null rather than stale.
  driver.reset();
  auto attached = WebDriver::attach(inspector);
  if (!attached) {
    ADD_FAILURE() << attached.error() << "\n" << fakes::read_file(log);
    return false;
  }
  driver = std::move(*attached);
  return true;
}

Json DrivenProgram::js(const std::string& script) {
  auto value = driver->execute(script);
  return value ? *value : Json();
}

Json DrivenProgram::ok(const std::string& command, const Json& args) {
  auto answer = driver->invoke(command, args);
  EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
  // A command counts as accepted only when its answer has an ok member; that member's value is
  // returned, and it may itself be JSON null.
  const Json* value = answer ? json_member(*answer, "ok") : nullptr;
  EXPECT_TRUE(value) << command << " rejected: " << (answer ? answer->dump() : "");
  return value ? *value : Json();
}

bool DrivenProgram::page_ready() {
  return wait_until(
      [&] {
        // The result is compared with true, so a script that fails (null from js) only keeps the
        // wait going, for up to 20 s.
        return js("return typeof SERVER_TOKEN === 'string' && SERVER_TOKEN.length === 48;") == true;
      },
      20s);
}

}  // namespace lorvane::gui_test
