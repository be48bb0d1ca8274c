/*
 * Runs a JavaScript expression inside the running KWin session and reads its result back from
 * KWin's log. kwin_eval writes a one-line script that prints a unique marker followed by the
 * expression's JSON. It loads and starts that script over D-Bus through gdbus, then searches the
 * log file named by LORVANE_KWIN_LOG for the marker. kwin_program_window builds on it to find the
 * program's normal window and report its frame and whether it exactly covers the maximize area.
 */
#include "kwin_session.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fakes/test_support.hpp"
#include "process.hpp"

namespace lorvane::gui_test {
namespace {

using namespace std::chrono_literals;

std::string kwin_log() {
  const char* log = std::getenv("LORVANE_KWIN_LOG");
  // An unset variable gives an empty path, which on_kwin reads as not running under KWin.
  return log ? log : "";
}

std::string scripting_call(const std::string& method, const std::string& args) {
  return capture(
      "gdbus call --session --dest org.kde.KWin --object-path /Scripting --method "
      "org.kde.kwin.Scripting." +
      method + " " + args + " 2>&1");
}

// The text after `marker` on its line of the log, once there.
std::optional<std::string> logged_after(const std::string& marker) {
  std::ifstream in(kwin_log());
  std::string line;
  while (std::getline(in, line)) {
    auto at = line.find(marker);
    if (at != std::string::npos) return line.substr(at + marker.size());
  }
  return std::nullopt;
}

}  // namespace

bool on_kwin() { return !kwin_log().empty(); }

Result<Json> kwin_eval(const std::string& expression) {
  static std::atomic<int> counter{0};
  // The counter keeps each probe's name and marker distinct, so a line left in the log by an
  // earlier probe is not taken as this one's answer.
  const std::string name = "lorvane-probe-" + std::to_string(++counter);
  const std::string marker = "@" + name + "@ ";
  const auto script = std::filesystem::temp_directory_path() / (name + ".js");
  {
    std::ofstream out(script);
    out << "print('" << marker << "' + JSON.stringify((() => { return " << expression
        << "; })()));\n";
  }
  const std::string loaded = scripting_call("loadScript", script.string() + " " + name);
  std::optional<std::string> answer;
  // gdbus prints a successful reply as a tuple starting with "(". Anything else is error text, so
  // the script is not started and that text goes into the failure.
  if (loaded.find("(") == 0) {
    scripting_call("start", "");
    // The predicate stores whatever it finds in answer while checking, so after the wait answer
    // holds the text that followed the marker, if any appeared.
    wait_until([&] { return (answer = logged_after(marker)).has_value(); }, 10s);
  }
  // Unloading and deleting the file happen on every path, including when no answer came.
  scripting_call("unloadScript", name);
  std::filesystem::remove(script);
  if (!answer) return fail("KWin did not run the script: " + loaded);
  // Concatenating undefined into the printed string yields the word "undefined", which is mapped
  // to a JSON null here.
  if (*answer == "undefined" || answer->empty()) return Json(nullptr);
  auto parsed = parse_json(*answer);
  if (!parsed) return fail("KWin printed " + *answer);
  return *parsed;
}

std::optional<KwinWindow> kwin_program_window() {
  auto answer = kwin_eval(R"JS((() => {
    const all = workspace.clientList();
    let w = null;
    for (let i = 0; i < all.length && !w; i++) {
      if (String(all[i].resourceClass).toLowerCase() === 'com.ferrowind.lorvane' &&
          all[i].normalWindow) w = all[i];
    }
    if (!w) return null;
    const f = w.frameGeometry;
    const a = workspace.clientArea(KWin.MaximizeArea, w);
    return {x: f.x, y: f.y, width: f.width, height: f.height,
      fills: f.x === a.x && f.y === a.y && f.width === a.width && f.height === a.height};
  })())JS");
  // A failed eval, a null result (no matching window) or any other non-object gives nullopt.
  // Missing fields fall back to 0 and false.
  if (!answer || !answer->is_object()) return std::nullopt;
  return KwinWindow{answer->value("x", 0), answer->value("y", 0), answer->value("width", 0),
                    answer->value("height", 0), answer->value("fills", false)};
}

}  // namespace lorvane::gui_test
