// The real program on a private GNOME Shell (run-gnome.sh): what depends on
// the desktop, read through the shell itself (gnome_shell.hpp): the window
// coming to the front with the keyboard focus (at start, on a second start,
// from the tray), the tray's clipboard grab, the folder picker attached to
// the window, and handlers started with an activation token. The tray is the
// AppIndicator extension where it runs, else a stand-in host that sends
// what the extension sends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "app_instance.hpp"
#include "driven_program.hpp"
#include "fakes/test_support.hpp"
#include "gnome_shell.hpp"
#include "process.hpp"
#include "sni_watcher.hpp"
#include "webdriver.hpp"

namespace lorvane::gui_test {
namespace {

using namespace std::chrono_literals;

// One running program, driven through WebDriver.
struct Program : DrivenProgram {
  // Each Program gets its own prefix-named instance, with the given environment entries passed on
  // to DrivenProgram.
  explicit Program(std::map<std::string, std::optional<std::string>> env = {})
      : DrivenProgram("lorvane-gnome-", std::move(env)) {}

  // Runs the script as a returned expression. A failed call or a non-string value gives "", so
  // waits that compare against a link keep polling instead of throwing.
  std::string page_value(const std::string& script) {
    auto value = driver->execute("return " + script + ";");
    return value && value->is_string() ? value->get<std::string>() : "";
  }
};

// Puts the shell's view of the window and the title of the focused window on one line, used as the
// message when a wait fails.
std::string describe(const std::optional<ShellWindow>& window) {
  if (!window) return "no window";
  return "focused=" + std::to_string(window->focused) +
         " minimized=" + std::to_string(window->minimized) +
         " on_top=" + std::to_string(window->on_top) +
         " demands_attention=" + std::to_string(window->demands_attention) + " " +
         std::to_string(window->width) + "x" + std::to_string(window->height) + "+" +
         std::to_string(window->x) + "+" + std::to_string(window->y) +
         " (focus: " + focused_window_title() + ")";
}

TEST(Gnome, TheWindowComesUpInFrontWithTheFocus) {
  // The tests read the window through the shell, so outside GNOME Shell they fail here at once.
  ASSERT_TRUE(on_gnome()) << "run under run-gnome.sh";
  Program program;
  ASSERT_TRUE(program.attach());
  EXPECT_TRUE(wait_until(
      [] {
        auto window = program_window();
        return window && window->focused && window->on_top;
      },
      15s))
      << describe(program_window());
}

// All three must hold: focused, on top and not minimised. A focused window that is minimised or
// under another one does not count.
bool in_front(const std::optional<ShellWindow>& window) {
  return window && window->focused && window->on_top && !window->minimized;
}

bool wait_in_front() {
  return wait_until([] { return in_front(program_window()); }, 10s);
}

// Finds the program's window by its lower-cased WM class through shell JavaScript. A missing
// window only makes the script return false, which the wait below then reports as "did not
// minimise".
Result<void> minimize_program() {
  auto done = shell_eval(
      "(() => { const w = global.get_window_actors().map((a) => a.meta_window).find((w) =>"
      " (w.get_wm_class() || '').toLowerCase() === 'com.ferrowind.lorvane'); if (!w) return false;"
      " w.minimize(); return true; })()");
  if (!done) return fail(done.error());
  if (!wait_until([] { return program_window() && program_window()->minimized; }, 5s)) {
    return fail("did not minimise");
  }
  return {};
}

// Another program that copies a text and stays in front with the focus.
struct ClipOwner {
  // Starts the helper named by LORVANE_CLIP_OWNER, or shell_clip_owner, with the text as its
  // argument and its output going to clip.log. The helper keeps serving the clipboard, and holds
  // its window in front, for as long as this object lives.
  explicit ClipOwner(const std::string& text) {
    const char* path = std::getenv("LORVANE_CLIP_OWNER");
    log = dir.path() / "clip.log";
    process = std::make_unique<Process>(
        ProcessOptions{{path ? path : "shell_clip_owner", text}, {}, log});
  }
  // The helper writes "copied" only after its window has had the focus and set the clipboard, so
  // success here means the text is really on the clipboard.
  bool copied() {
    return wait_until([&] { return fakes::read_file(log).find("copied") != std::string::npos; },
                      10s);
  }
  // Members are built in this order and destroyed in reverse, so the process ends before its
  // temporary directory is removed.
  fakes::TempDir dir;
  std::filesystem::path log;
  std::unique_ptr<Process> process;
};

// A second start of the program with the given environment; its status.
std::optional<int> start_again(std::map<std::string, std::optional<std::string>> env) {
  // Runs the program a second time in automation mode and waits up to 20 seconds for it to exit.
  // On a non-zero status, its log goes to stderr so the failure can be read.
  fakes::TempDir dir;
  env["LORVANE_TEST_AUTOMATION"] = "1";
  env["LORVANE_WEB_BASE"] = "http://127.0.0.1:9";
  Process second({{program_path(), "--automation"}, std::move(env), dir.path() / "second.log"});
  auto status = second.wait_exit(20s);
  if (status && *status != 0) std::cerr << fakes::read_file(dir.path() / "second.log");
  return status;
}

// The launcher's variable for a token of the shell's making.
std::string token_variable() {
  // X11 launchers hand the token over in DESKTOP_STARTUP_ID, Wayland ones in XDG_ACTIVATION_TOKEN.
  return on_wayland() ? "XDG_ACTIVATION_TOKEN" : "DESKTOP_STARTUP_ID";
}

TEST(Gnome, ASecondStartBringsTheRunningWindowToTheFrontAndEnds) {
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(wait_in_front()) << describe(program_window());
  // Compared again after the second starts, to show that they ended without changing what the
  // running instance serves.
  const Json endpoints = program.ok("get_endpoints");
  struct Case {
    const char* name;
    std::function<void()> before;
  };
  // Declared outside the lambda, so the other window stays open, and in front, while the second
  // start runs.
  std::unique_ptr<ClipOwner> other;
  const Case cases[] = {
      {"minimised", [] { ASSERT_TRUE(minimize_program()); }},
      {"behind another window",
       [&] {
         other = std::make_unique<ClipOwner>("in front");
         ASSERT_TRUE(other->copied());
         ASSERT_FALSE(program_window()->focused);
       }},
  };
  for (const Case& c : cases) {
    c.before();
    // A fresh token for each case, taken after the case's setup, is what lets the second start
    // hand the focus to the running window.
    auto token = shell_activation_token();
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(start_again({{token_variable(), *token}}), 0) << c.name;
    EXPECT_TRUE(wait_in_front()) << c.name << ": " << describe(program_window());
  }
  EXPECT_EQ(program.ok("get_endpoints"), endpoints);
  // Without a token: X11 gets the server's time; on Wayland the shell decides.
  ASSERT_TRUE(minimize_program());
  EXPECT_EQ(
      start_again({{"XDG_ACTIVATION_TOKEN", std::nullopt}, {"DESKTOP_STARTUP_ID", std::nullopt}}),
      0);
  // Only X11 is asserted. On Wayland, the result of the five-second wait is not checked: what the
  // shell did is printed as a note.
  if (!on_wayland()) {
    EXPECT_TRUE(wait_in_front()) << describe(program_window());
  } else {
    wait_until([] { return program_window()->demands_attention || in_front(program_window()); },
               5s);
    std::cout << "[ note ] " << desktop_kind()
              << ", a second start without a token: " << describe(program_window()) << "\n";
  }
}

// The tray: the AppIndicator extension, or a stand-in host that hands the
// item a token of the shell's making first, as the extension does.
struct Tray {
  // Where the AppIndicator extension runs, watcher stays null and the calls below go to the real
  // indicator. Otherwise, a fake watcher is started. If it fails to start, the test is marked
  // failed but continues with a null watcher.
  Tray() {
    if (desktop_kind().ends_with("appindicator")) return;
    auto started = FakeStatusWatcher::start();
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    watcher = std::move(*started);
  }
  bool ready() {
    if (watcher) return watcher->wait_for_item(15);
    return wait_until([] { return indicator_shown(); }, 15s);
  }
  // With the fake host, a shell token is handed over before the click, as the extension does.
  // Passing false skips that to show what a host without tokens leads to.
  Result<void> click(const std::string& label, bool with_token = true) {
    if (!watcher) return indicator_menu_click(label);
    if (with_token) {
      auto token = shell_activation_token();
      if (!token) return fail(token.error());
      if (auto given = watcher->provide_token(*token); !given) return given;
    }
    return watcher->click(label, 0);
  }
  // A middle click maps to the item's secondary activation, also preceded by a token.
  Result<void> middle_click() {
    if (!watcher) return indicator_middle_click();
    auto token = shell_activation_token();
    if (!token) return fail(token.error());
    if (auto given = watcher->provide_token(*token); !given) return given;
    return watcher->secondary_activate();
  }
  std::unique_ptr<FakeStatusWatcher> watcher;
};

TEST(Gnome, TheTrayBringsTheWindowToTheFrontFromHiddenMinimisedAndBehind) {
  Tray tray;
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(tray.ready()) << "the tray never showed the item";
  ASSERT_TRUE(wait_in_front()) << describe(program_window());
  std::unique_ptr<ClipOwner> other;
  struct Case {
    const char* name;
    std::function<void()> before;
    bool middle_click;
  };
  // The cases run in order, each starting from the window left in front by the previous one. The
  // ClipOwner in other stays alive through the later cases.
  const Case cases[] = {
      {"hidden",
       [&] {
         ASSERT_TRUE(tray.click("最小化到托盘"));
         ASSERT_TRUE(wait_until([] { return !program_window(); }, 5s));
       },
       false},
      {"minimised", [] { ASSERT_TRUE(minimize_program()); }, false},
      {"behind another window",
       [&] {
         other = std::make_unique<ClipOwner>("in front");
         ASSERT_TRUE(other->copied());
       },
       false},
      {"minimised, middle click", [] { ASSERT_TRUE(minimize_program()); }, true},
  };
  for (const Case& c : cases) {
    c.before();
    // The same menu entry is used for every case except the last, which uses the middle click.
    auto shown = c.middle_click ? tray.middle_click() : tray.click("显示主窗口");
    ASSERT_TRUE(shown) << c.name << ": " << shown.error();
    EXPECT_TRUE(wait_in_front()) << c.name << ": " << describe(program_window());
  }
}

TEST(Gnome, TheTrayGrabFillsTheLinkCopiedAtThatMoment) {
  Tray tray;
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(tray.ready()) << "the tray never showed the item";
  ASSERT_TRUE(wait_in_front()) << describe(program_window());
  struct Case {
    const char* name;
    const char* link;
    std::function<void()> before;
  };
  // The "behind" cases need no setup: the ClipOwner made in the loop comes in front and so puts
  // the program behind it.
  const Case cases[] = {
      {"hidden", "https://www.bilibili.com/video/BV1aa411c7mD",
       [&] {
         ASSERT_TRUE(tray.click("最小化到托盘"));
         ASSERT_TRUE(wait_until([] { return !program_window(); }, 5s));
       }},
      {"minimised", "https://b23.tv/min1", [] { ASSERT_TRUE(minimize_program()); }},
      {"behind", "https://b23.tv/behind2", [] {}},
      {"behind again, another link", "https://b23.tv/again3", [] {}},
  };
  for (const Case& c : cases) {
    c.before();
    // Lives for the iteration, so the clipboard is still served when the grab reads it.
    ClipOwner other(c.link);  // comes in front with the focus and copies
    ASSERT_TRUE(other.copied()) << c.name;
    // Resets the field and the toast, so the checks below can only pass on what this grab wrote.
    program.driver->execute(
        "document.getElementById('target').value = 'old';"
        "document.getElementById('toast').textContent = '';");
    ASSERT_TRUE(tray.click("从剪贴板抓取")) << c.name;
    EXPECT_TRUE(wait_until(
        [&] { return program.page_value("document.getElementById('target').value") == c.link; },
        10s))
        << c.name << ": " << program.page_value("document.getElementById('toast').textContent")
        << " / " << describe(program_window());
    EXPECT_EQ(program.page_value("document.getElementById('toast').textContent"),
              "已从剪贴板填入链接")
        << c.name;
    // The grab must also leave the window in front.
    EXPECT_TRUE(in_front(program_window())) << c.name;
  }
  // The token-less click needs the fake host to withhold a token, and it only matters on Wayland.
  if (!tray.watcher || !on_wayland()) return;
  // A host that gives no token: the window cannot take the focus on
  // Wayland, and the page says how to paste instead of an old link.
  ASSERT_TRUE(minimize_program());
  ClipOwner other("https://b23.tv/unreadable");
  ASSERT_TRUE(other.copied());
  program.driver->execute("document.getElementById('target').value = 'old';");
  // false skips provide_token, so the program gets the click without a token.
  ASSERT_TRUE(tray.click("从剪贴板抓取", false));
  EXPECT_TRUE(wait_until(
      [&] {
        return program.page_value("document.getElementById('toast').textContent")
            .starts_with("无法读取剪贴板: ");
      },
      10s))
      << program.page_value("document.getElementById('toast').textContent");
  EXPECT_NE(program.page_value("document.getElementById('toast').textContent").find("Ctrl+V"),
            std::string::npos);
  // The field keeps its old value instead of being filled with a link from an earlier grab.
  EXPECT_EQ(program.page_value("document.getElementById('target').value"), "old");
  std::cout << "[ note ] " << desktop_kind()
            << ", a menu click without a token: " << describe(program_window()) << "\n";
}

TEST(Gnome, TheFolderPickerIsAttachedToTheWindowAndOpensOnce) {
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(wait_in_front()) << describe(program_window());
  // A JavaScript expression for the picker window found by its title, spliced into the shell
  // scripts below.
  const std::string picker = window_by_title_js("选择笔记保存目录");
  // Counts the shell's windows with the picker's title, or -1 when the evaluation fails, so a
  // failure never equals 1.
  auto pickers = [&] {
    auto count = shell_eval(
        "global.get_window_actors().filter((a) => a.meta_window.get_title() === "
        "'选择笔记保存目录').length");
    return count && count->is_number() ? count->get<int>() : -1;
  };
  const char* pick =
      "window.__picks = window.__picks || [];"
      "window.lorvane.invoke('pick_folder', {}).then((v) => __picks.push(v),"
      "  (e) => __picks.push('rejected: ' + e));";
  // Each pick pushes its result, or "rejected: " and the error, into window.__picks, so both
  // outcomes can be read after the dialog closes.
  program.driver->execute(pick);
  ASSERT_TRUE(wait_until([&] { return pickers() == 1; }, 10s)) << "no picker opened";
  // A second request while the first dialog is open must not open another one.
  program.driver->execute(pick);
  program.ok("get_app_info");  // answered after the second request
  EXPECT_EQ(pickers(), 1);
  // Checks that the picker is transient for the program's window, is a modal dialog and has the
  // focus, in that order.
  auto attached = shell_eval("(() => { const p = " + picker +
                             "; const main = p && p.get_transient_for();"
                             " return [!!main && (main.get_wm_class() || '').toLowerCase() ==="
                             " 'com.ferrowind.lorvane', p.get_window_type() ==="
                             " imports.gi.Meta.WindowType.MODAL_DIALOG, p.has_focus()]; })()");
  ASSERT_TRUE(attached) << attached.error();
  EXPECT_EQ(*attached, Json::parse("[true,true,true]")) << "transient for, modal, focused";
  // Closing the picker through the shell ends the first request. Both results are expected to be
  // null, so the second request is answered without a dialog of its own.
  ASSERT_TRUE(shell_eval("(" + picker + ").delete(global.display.get_current_time_roundtrip())"));
  Json picks;
  EXPECT_TRUE(wait_until(
      [&] {
        picks = program.driver->execute("return window.__picks;").value_or(Json());
        return picks.size() >= 2;
      },
      10s));
  EXPECT_EQ(picks, Json::parse("[null,null]"));
}

TEST(Gnome, HandlersAreStartedWithAnActivationToken) {
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(wait_in_front()) << describe(program_window());
  EXPECT_EQ(program.ok("open_external_url", {{"url", "https://example.test/token"}}), nullptr);
  // The recorder writes one tab-separated line per opening: the URL, the activation token and the
  // startup id.
  const std::string log = std::string(std::getenv("LORVANE_RECORDER_LOG")) + ".activation";
  std::string line;
  // The result of the wait is not checked: if no line appears, the comparison of the URL below
  // reports it.
  wait_until(
      [&] {
        std::ifstream in(log);
        std::getline(in, line);
        return !line.empty();
      },
      10s);
  std::stringstream parts(line);
  std::string opened, token, startup_id;
  std::getline(parts, opened, '\t');
  std::getline(parts, token, '\t');
  std::getline(parts, startup_id, '\t');
  EXPECT_EQ(opened, "https://example.test/token");
  // It is enough for one of the two to be set, whichever the session type provides.
  EXPECT_FALSE(token.empty() && startup_id.empty()) << line;
  std::cout << "[ note ] " << desktop_kind() << ", handler started with token '" << token
            << "', startup id '" << startup_id << "'\n";
}

}  // namespace
}  // namespace lorvane::gui_test
