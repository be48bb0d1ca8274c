// The main window on a private GNOME Shell (run-gnome.sh: a 1280 × 800
// monitor under GNOME's top bar, on Wayland and on X11), read through the
// shell itself: the first size within the work area (mutter may still
// maximise it: it maximises any first window covering most of the screen),
// the normal size and the maximised state kept across the tray, the page's
// maximise icon following the shell, its own shadow where the shell
// composites its windows (X11), and the window coming back minimised
// without the focus when the tray host goes away, and the page loaded again
// when its web process ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "driven_program.hpp"
#include "fakes/test_support.hpp"
#include "gnome_shell.hpp"
#include "process.hpp"
#include "sni_watcher.hpp"
#include "webdriver.hpp"

namespace lorvane::gui_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAppIndicator = "ubuntu-appindicators@ubuntu.com";

bool with_appindicator() { return desktop_kind().ends_with("-appindicator"); }

struct Program : DrivenProgram {
  Program() : DrivenProgram("lorvane-gnome-window-") {}

  // Attached once the page's start-up has run.
  bool attach() { return DrivenProgram::attach() && page_ready(); }

  Json restore_icon() {
    return js("return document.getElementById('max-icon').innerHTML.includes('path');");
  }
};

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

Area work_area() {
  auto answer = shell_eval(
      "(() => { const r = global.display.get_workspace_manager().get_active_workspace()"
      ".get_work_area_for_monitor(global.display.get_primary_monitor());"
      " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()");
  Area area;
  if (answer && answer->is_object()) {
    area = {answer->value("x", 0), answer->value("y", 0), answer->value("width", 0),
            answer->value("height", 0)};
  }
  return area;
}

bool inside(const ShellWindow& w, const Area& a) {
  return w.x >= a.x && w.y >= a.y && w.x + w.width <= a.x + a.width &&
         w.y + w.height <= a.y + a.height;
}

std::string describe(const std::optional<ShellWindow>& w) {
  if (!w) return "no window";
  return std::to_string(w->width) + "x" + std::to_string(w->height) + "+" + std::to_string(w->x) +
         "+" + std::to_string(w->y) + " maximized=" + std::to_string(w->maximized) +
         " minimized=" + std::to_string(w->minimized) + " focused=" + std::to_string(w->focused);
}

// X11: the program's window declares a shadow of its own around its frame
// (_GTK_FRAME_EXTENTS, left, right, top, bottom), as a client-side decorated
// window does where the desktop composites.
bool client_shadow() {
  std::string extents = capture(
      "for w in $(xdotool search --classname com.ferrowind.lorvane 2>/dev/null); do "
      "xprop -id $w _GTK_FRAME_EXTENTS 2>/dev/null | grep -q ' = ' && "
      "xprop -id $w _GTK_FRAME_EXTENTS; done");
  int left = 0, right = 0, top = 0, bottom = 0;
  auto at = extents.find("= ");
  return at != std::string::npos &&
         std::sscanf(extents.c_str() + at, "= %d, %d, %d, %d", &left, &right, &top, &bottom) == 4 &&
         left > 0 && right > 0 && top > 0 && bottom > 0;
}

// Asks the shell to change the program's window: "maximize", "unmaximize",
// or "resize" to a frame size.
void shell_window(const std::string& what, int width = 0, int height = 0) {
  std::string body = "w.unmaximize(M.MaximizeFlags.BOTH)";
  if (what == "maximize") body = "w.maximize(M.MaximizeFlags.BOTH)";
  if (what == "resize") {
    body = "{ const r = w.get_frame_rect(); w.move_resize_frame(true, r.x, r.y, " +
           std::to_string(width) + ", " + std::to_string(height) + "); }";
  }
  (void)shell_eval(
      "(() => { const M = imports.gi.Meta; const w = global.get_window_actors()"
      ".map((a) => a.meta_window).find((w) => (w.get_wm_class() || '').toLowerCase() === "
      "'com.ferrowind.lorvane'); if (w) " +
      body + "; return !!w; })()");
}

// Whether a StatusNotifier watcher owns its name on the session bus.
bool watcher_up() {
  return capture(
             "gdbus call --session --dest org.freedesktop.DBus --object-path "
             "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
             "org.kde.StatusNotifierWatcher 2>/dev/null")
             .find("true") != std::string::npos;
}

// The limit of a wait for a program to start, map or register on a loaded
// machine: the program runs under the sanitizers while the shell and the web
// process compete for the same cores.
constexpr auto kLoadedLimit = 60s;

// A tray host for the program: the AppIndicator extension where it runs,
// else the fake watcher; dropped by stop(). Up (its watcher on the bus) once
// made.
struct TrayHost {
  TrayHost() {
    if (!with_appindicator()) {
      auto started = FakeStatusWatcher::start();
      EXPECT_TRUE(started) << started.error();
      if (started) fake = std::move(*started);
    }
    EXPECT_TRUE(wait_until(watcher_up, kLoadedLimit)) << "no StatusNotifier watcher on the bus";
  }
  // Waits until the program's item is registered with the host and the
  // program counts the tray as shown.
  bool holds(Program& program) {
    bool registered = fake ? fake->wait_for_item(std::chrono::seconds(kLoadedLimit).count())
                           : wait_until([] { return indicator_shown(); }, kLoadedLimit);
    return registered &&
           wait_until([&] { return program.ok("is_tray_shown") == true; }, kLoadedLimit);
  }
  void stop() {
    if (fake) {
      fake.reset();
    } else {
      (void)shell_eval(std::string("imports.ui.main.extensionManager.disableExtension('") +
                       kAppIndicator + "')");
    }
  }
  std::unique_ptr<FakeStatusWatcher> fake;
};

TEST(GnomeWindow, TheFirstSizeFitsAndTheTrayKeepsSizeAndState) {
  ASSERT_TRUE(on_gnome()) << "run under run-gnome.sh";
  TrayHost host;
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(wait_until([] { return program_window().has_value(); }, kLoadedLimit));
  ASSERT_TRUE(host.holds(program)) << "the tray item never registered";
  const Area area = work_area();
  ASSERT_GT(area.height, 0);
  EXPECT_TRUE(wait_until([&] { return inside(*program_window(), area); }, 5s))
      << describe(program_window()) << " outside the work area";
  // Restored (mutter maximises a first window that covers most of a small
  // screen), the window still fits.
  const bool started_maximized = program_window()->maximized;
  EXPECT_EQ(program.restore_icon(), started_maximized);
  shell_window("unmaximize");
  EXPECT_TRUE(wait_until([&] { return !program_window()->maximized; }, 5s));
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == false; }, 5s))
      << "the icon did not follow the shell's restore";
  EXPECT_TRUE(inside(*program_window(), area)) << describe(program_window());
  // On X11 mutter composites: the restored window draws its own shadow,
  // outside the frame it tells the window manager of.
  if (!on_wayland()) {
    EXPECT_TRUE(wait_until([] { return client_shadow(); }, 5s)) << "no shadow of its own";
  }

  // A size of the user's own survives the tray.
  shell_window("resize", 1000, 650);
  ASSERT_TRUE(wait_until([] { return program_window()->width == 1000; }, 5s))
      << describe(program_window());
  const ShellWindow placed = *program_window();
  EXPECT_EQ(program.ok("hide_to_tray"), true);
  ASSERT_TRUE(wait_until([] { return !program_window(); }, 5s));
  EXPECT_EQ(program.ok("show_window"), nullptr);
  ASSERT_TRUE(wait_until([] { return program_window().has_value(); }, 5s));
  EXPECT_TRUE(wait_until(
      [] { return program_window()->width == 1000 && program_window()->height == 650; }, 5s))
      << describe(program_window());

  // Maximised by the shell once the window has the focus, as a user's click
  // on the maximise button comes (a maximise before the first focus, this
  // soon after a show, is taken for mutter's own and undone): the icon
  // follows, the state survives the tray, and restoring gives back the size
  // of before.
  ASSERT_TRUE(wait_until([] { return program_window() && program_window()->focused; }, 5s))
      << describe(program_window());
  shell_window("maximize");
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == true; }, 5s))
      << "the icon did not follow the shell's maximise";
  EXPECT_EQ(program.ok("hide_to_tray"), true);
  ASSERT_TRUE(wait_until([] { return !program_window(); }, 5s));
  EXPECT_EQ(program.ok("show_window"), nullptr);
  EXPECT_TRUE(wait_until(
      [] {
        auto w = program_window();
        return w && w->maximized;
      },
      5s))
      << describe(program_window());
  // Restored: the size of before, and on X11, where the program places its
  // window, the place of before.
  shell_window("unmaximize");
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = program_window();
        return w && !w->maximized && w->width == 1000 && w->height == 650 &&
               (on_wayland() || (w->x == placed.x && w->y == placed.y));
      },
      5s))
      << describe(program_window()) << ", placed at " << placed.x << "," << placed.y;
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == false; }, 5s));
}

// Another program's window with the focus: a small GTK window.
struct OtherWindow {
  OtherWindow()
      : process(ProcessOptions{
            {"/usr/bin/python3", "-c",
             "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk;"
             "w = Gtk.Window(title='lorvane-other'); w.set_default_size(300, 200);"
             "w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()"},
            {},
            std::filesystem::temp_directory_path() / "lorvane-other.log"}) {}
  Process process;
};

TEST(GnomeWindow, TheTrayHostLeavingBringsTheWindowBackMinimisedWithoutTheFocus) {
  ASSERT_TRUE(on_gnome()) << "run under run-gnome.sh";
  TrayHost host;
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(wait_until([] { return program_window().has_value(); }, kLoadedLimit));
  ASSERT_TRUE(host.holds(program)) << "the tray item never registered";
  EXPECT_EQ(program.ok("hide_to_tray"), true);
  ASSERT_TRUE(wait_until([] { return !program_window(); }, 5s));
  OtherWindow other;
  ASSERT_TRUE(wait_until([] { return focused_window_title() == "lorvane-other"; }, kLoadedLimit))
      << "focus: " << focused_window_title();
  host.stop();
  ASSERT_TRUE(wait_until([&] { return program.ok("is_tray_shown") == false; }, kLoadedLimit));
  EXPECT_TRUE(wait_until(
      [] {
        auto w = program_window();
        return w && w->minimized;
      },
      10s))
      << describe(program_window());
  EXPECT_EQ(focused_window_title(), "lorvane-other");
  EXPECT_FALSE(program_window() && program_window()->focused) << describe(program_window());
}

TEST(GnomeWindow, AnEndedWebProcessReloadsThePage) {
  ASSERT_TRUE(on_gnome()) << "run under run-gnome.sh";
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(wait_until([] { return program_window().has_value(); }, 15s));
  (void)program.driver->execute("applyTheme('light');");
  const pid_t pid = program.process->pid();
  pid_t before = -1;
  ASSERT_TRUE(wait_until([&] { return (before = web_process(pid)) > 0; }, 10s));
  ::kill(before, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return web_process(pid) > 0 && web_process(pid) != before; }, 10s));
  ASSERT_TRUE(program.attach()) << "the page did not come back";
  EXPECT_TRUE(wait_until(
      [&] {
        auto toast =
            program.driver->execute("return document.getElementById('toast').textContent;");
        return toast && *toast == "界面意外中断，已重新载入（后台服务与任务仍在运行）";
      },
      5s));
  auto theme =
      program.driver->execute("return document.documentElement.getAttribute('data-theme');");
  EXPECT_TRUE(theme && *theme == "light");
}

}  // namespace
}  // namespace lorvane::gui_test
