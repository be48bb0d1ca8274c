// The main window on a small X11 screen (run-gui.sh with a 1366 × 768
// display and openbox): its first size fitted to the work area left by a
// bottom panel (trayer reserving its height), its geometry
// and maximised state kept across the tray, the page's maximise icon
// following the window manager, the window coming back minimised without
// taking the focus when the tray goes away, the folder picker within the
// work area, an XEmbed tray (trayer) counting
// as the tray, and the page loaded again when its web process ends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "driven_program.hpp"
#include "fakes/test_support.hpp"
#include "process.hpp"
#include "sni_watcher.hpp"
#include "webdriver.hpp"

namespace lorvane::gui_test {
namespace {

using namespace std::chrono_literals;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// One running program, driven through WebDriver (attached again after the
// page's web process ended).
struct Program : DrivenProgram {
  explicit Program(std::map<std::string, std::optional<std::string>> env = {})
      : DrivenProgram("lorvane-window-", std::move(env)) {}

  bool tray_shown() { return ok("is_tray_shown") == true; }
  // Whether the page's maximise button shows the restore icon.
  Json restore_icon() {
    return js("return document.getElementById('max-icon').innerHTML.includes('path');");
  }
};

std::string window_id() {
  return trimmed(capture(
      "xdotool search --classname com.ferrowind.lorvane 2>/dev/null | while read w; do "
      "xprop -id $w WM_STATE 2>/dev/null | grep -q 'window state' && echo $w; done | head -n1"));
}

bool mapped() {
  return !trimmed(capture("xdotool search --onlyvisible --classname com.ferrowind.lorvane "
                          "2>/dev/null | head -n1"))
              .empty();
}

std::string wm_state(const std::string& id) {
  return capture("xprop -id " + id + " WM_STATE 2>/dev/null");
}
bool iconic(const std::string& id) { return wm_state(id).find("Iconic") != std::string::npos; }
bool maximized(const std::string& id) {
  return capture("xprop -id " + id + " _NET_WM_STATE").find("MAXIMIZED_HORZ") != std::string::npos;
}

struct Geometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

Geometry geometry(const std::string& id) {
  std::string text = capture("xdotool getwindowgeometry " + id);
  Geometry g;
  auto at = text.find("Position: ");
  if (at != std::string::npos) std::sscanf(text.c_str() + at, "Position: %d,%d", &g.x, &g.y);
  at = text.find("Geometry: ");
  if (at != std::string::npos)
    std::sscanf(text.c_str() + at, "Geometry: %dx%d", &g.width, &g.height);
  return g;
}

// The screen's free area as the window manager reports it.
Geometry work_area() {
  Geometry g;
  std::string text = capture("xprop -root _NET_WORKAREA");
  auto at = text.find("= ");
  if (at != std::string::npos)
    std::sscanf(text.c_str() + at, "= %d, %d, %d, %d", &g.x, &g.y, &g.width, &g.height);
  return g;
}

void wm_maximize(const std::string& id, bool on) {
  capture("wmctrl -i -r " + id + " -b " + (on ? "add" : "remove") +
          ",maximized_vert,maximized_horz");
}

// An XEmbed system tray on the screen: trayer.
// It keeps its height of the screen free of windows: the work area shrinks.
struct XembedTray {
  XembedTray()
      : process(ProcessOptions{
            {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
             "24", "--SetDockType", "true", "--SetPartialStrut", "true"},
            {},
            std::filesystem::temp_directory_path() / "lorvane-trayer.log"}) {}
  Process process;
};

TEST(Window, TheFirstSizeFitsTheWorkAreaAndTheTrayKeepsGeometryAndState) {
  // A panel at the bottom (its icon goes to the StatusNotifier watcher).
  XembedTray panel;
  ASSERT_TRUE(wait_until([] { return work_area().height == 768 - 24; }, 10s)) << work_area().height;
  auto watcher = FakeStatusWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(program.page_ready());
  ASSERT_TRUE(wait_until([] { return mapped(); }, 10s));
  ASSERT_TRUE((*watcher)->wait_for_item(15));
  const std::string id = window_id();
  const Geometry area = work_area();
  // 1220 × 820 does not fit the 744 free of the 768 high screen: the height
  // is cut to the work area less a margin (a window as high as the work area
  // passes for a maximised one), the width fits.
  EXPECT_TRUE(wait_until([&] { return geometry(id).height > 0; }, 5s));
  Geometry first = geometry(id);
  EXPECT_EQ(first.width, 1220) << first;
  EXPECT_EQ(first.height, area.height - 40) << first;
  EXPECT_FALSE(maximized(id)) << "the window manager maximised the first window";
  EXPECT_EQ(program.restore_icon(), false);

  // A size and place of the user's own survive the tray.
  capture("xdotool windowsize --sync " + id + " 1000 650 windowmove --sync " + id + " 120 70");
  const Geometry moved{120, 70, 1000, 650};
  ASSERT_TRUE(wait_until([&] { return geometry(id) == moved; }, 5s)) << geometry(id);
  ASSERT_TRUE((*watcher)->click("最小化到托盘"));
  ASSERT_TRUE(wait_until([] { return !mapped(); }, 5s));
  ASSERT_TRUE((*watcher)->click("显示主窗口"));
  ASSERT_TRUE(wait_until([] { return mapped(); }, 5s));
  std::string shown = window_id();
  EXPECT_TRUE(wait_until([&] { return geometry(shown) == moved; }, 5s)) << geometry(shown);

  // Maximised by the window manager: the page's icon follows, and the state
  // survives the tray; restoring then gives back the size of before.
  wm_maximize(shown, true);
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == true; }, 5s))
      << "the icon did not follow the window manager's maximise";
  EXPECT_EQ(program.ok("is_window_maximized"), true);
  ASSERT_TRUE((*watcher)->click("最小化到托盘"));
  ASSERT_TRUE(wait_until([] { return !mapped(); }, 5s));
  ASSERT_TRUE((*watcher)->click("显示主窗口"));
  ASSERT_TRUE(wait_until([] { return mapped(); }, 5s));
  shown = window_id();
  EXPECT_TRUE(wait_until([&] { return maximized(shown); }, 5s)) << "shown again unmaximised";
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == true; }, 5s));
  wm_maximize(shown, false);
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == false; }, 5s))
      << "the icon did not follow the window manager's restore";
  EXPECT_TRUE(wait_until([&] { return geometry(shown) == moved; }, 5s)) << geometry(shown);

  // The page's own toggle and the desktop agree.
  EXPECT_EQ(program.ok("toggle_maximize_window"), true);
  EXPECT_TRUE(wait_until([&] { return maximized(shown); }, 5s));
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == true; }, 5s));
  wm_maximize(shown, false);
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == false; }, 5s));
}

TEST(Window, TheFolderPickerLiesWithinTheWorkArea) {
  // The screen is 768 high, less the panel: the file chooser's own size,
  // taken from its font, is taller on many such screens.
  XembedTray panel;
  ASSERT_TRUE(wait_until([] { return work_area().height == 768 - 24; }, 10s)) << work_area().height;
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(program.page_ready());
  ASSERT_TRUE(wait_until([] { return mapped(); }, 10s));
  auto picker = [] {
    return trimmed(capture(
        "xdotool search --onlyvisible --name '^选择笔记保存目录$' 2>/dev/null | head -n1"));
  };
  program.js("window.__pick = null; window.lorvane.invoke('pick_folder', {})"
             ".then((v) => { window.__pick = v === null ? 'none' : v; });");
  ASSERT_TRUE(wait_until([&] { return !picker().empty(); }, 10s)) << "no picker opened";
  const std::string dialog = picker();
  const Geometry area = work_area();
  auto inside = [&] {
    Geometry g = geometry(dialog);
    return g.width > 0 && g.x >= area.x && g.y >= area.y && g.x + g.width <= area.x + area.width &&
           g.y + g.height <= area.y + area.height;
  };
  EXPECT_TRUE(wait_until(inside, 5s))
      << "the picker " << geometry(dialog) << " in the work area " << area;
  capture("xdotool windowactivate --sync " + dialog + " key --clearmodifiers Escape");
  EXPECT_TRUE(wait_until([&] { return program.js("return window.__pick;") == "none"; }, 10s));
}

// A window of another program, focused.
struct OtherWindow {
  OtherWindow()
      : process(ProcessOptions{{"xmessage", "-name", "lorvane-other", "another program"}, {}, {}}) {
  }
  bool focus() {
    if (!wait_until([&] { return !id().empty(); }, 10s)) return false;
    capture("xdotool windowactivate --sync " + id());
    return wait_until([&] { return active_window() == id(); }, 5s);
  }
  std::string id() {
    return trimmed(
        capture("xdotool search --onlyvisible --classname lorvane-other 2>/dev/null | head -n1"));
  }
  static std::string active_window() {
    return trimmed(capture("xdotool getactivewindow 2>/dev/null"));
  }
  Process process;
};

TEST(Window, TheTrayGoingAwayBringsTheWindowBackMinimisedWithoutTheFocus) {
  Program program;
  std::string id;
  {
    auto watcher = FakeStatusWatcher::start();
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE(program.attach());
    ASSERT_TRUE(program.page_ready());
    ASSERT_TRUE(wait_until([&] { return program.tray_shown(); }, 10s));
    ASSERT_TRUE(wait_until([] { return mapped(); }, 10s));
    id = window_id();
    capture("xdotool windowsize --sync " + id + " 1000 650");
    EXPECT_EQ(program.ok("hide_to_tray"), true);
    ASSERT_TRUE(wait_until([] { return !mapped(); }, 5s));
    OtherWindow other;
    ASSERT_TRUE(other.focus());
    const std::string focused = OtherWindow::active_window();
    // The watcher ends here.
    watcher->reset();
    ASSERT_TRUE(wait_until([&] { return !program.tray_shown(); }, 10s));
    EXPECT_TRUE(wait_until([&] { return iconic(window_id()); }, 5s)) << wm_state(window_id());
    EXPECT_EQ(OtherWindow::active_window(), focused) << "the window took the focus";
    EXPECT_EQ(geometry(window_id()).width, 1000);
  }
}

// Whether the tray icon's plug window is shown: it is only while a tray
// embeds it.
bool icon_in_tray() {
  return !trimmed(capture("xdotool search --onlyvisible --classname main-tray 2>/dev/null"))
              .empty();
}

TEST(Window, AnXembedTrayCountsAsTheTrayWhileItShowsTheIcon) {
  const Json ready =
      Json::array({"GTK 3 / WebKitGTK 原生托盘就绪",
                   "关闭窗口自动最小化至系统托盘，右键托盘图标可一键呼出或快速抓取剪贴板。"});
  const Json missing =
      Json::array({"GTK 3 / WebKitGTK 系统托盘不可用",
                   "关闭窗口时最小化（系统托盘不可用），可从任务栏或窗口列表恢复。"});
  Program program;
  auto says = [&] {
    return program.js(
        "return [document.getElementById('shell-status-text').textContent,"
        "        document.getElementById('about-tray-text').textContent];");
  };
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(program.page_ready());
  ASSERT_TRUE(wait_until([] { return mapped(); }, 10s));
  EXPECT_TRUE(wait_until([&] { return says() == missing; }, 5s)) << says().dump();
  {
    XembedTray tray;
    EXPECT_TRUE(wait_until([&] { return program.tray_shown(); }, 15s))
        << "trayer's icon never counted";
    EXPECT_TRUE(wait_until([&] { return says() == ready; }, 5s)) << says().dump();
    program.js("document.getElementById('btn-close').click();");
    EXPECT_TRUE(wait_until([] { return !mapped(); }, 5s)) << "close did not hide into trayer";
    EXPECT_EQ(program.js("return document.getElementById('toast').textContent;"),
              "已最小化至系统托盘，右键托盘图标可退出或呼出");
  }
  // trayer ends while the window is hidden: it comes back minimised.
  EXPECT_TRUE(wait_until([&] { return !program.tray_shown(); }, 10s));
  EXPECT_TRUE(wait_until([&] { return iconic(window_id()); }, 5s)) << wm_state(window_id());
  EXPECT_TRUE(wait_until([&] { return says() == missing; }, 5s)) << says().dump();
  EXPECT_EQ(program.ok("close_window"), false);
  // A tray again: the icon docks once more.
  XembedTray again;
  EXPECT_TRUE(wait_until([&] { return program.tray_shown(); }, 15s));
  EXPECT_TRUE(wait_until([&] { return says() == ready; }, 5s)) << says().dump();

  // A StatusNotifier watcher comes: the icon moves to it; when it goes, the
  // icon moves back into trayer, and a hidden window stays in the tray.
  {
    auto watcher = FakeStatusWatcher::start();
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE((*watcher)->wait_for_item(15));
    EXPECT_EQ(program.ok("hide_to_tray"), true);
    ASSERT_TRUE(wait_until([] { return !mapped(); }, 5s));
  }
  EXPECT_TRUE(wait_until([] { return icon_in_tray(); }, 10s)) << "no icon in trayer";
  EXPECT_TRUE(program.tray_shown());
  EXPECT_FALSE(iconic(window_id())) << "the window came back though the icon only moved";
  EXPECT_EQ(says(), ready);
}

// A platform that accepts connections and never answers keeps a job running.
struct SilentPlatform {
  SilentPlatform() {
    socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket, 16);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~SilentPlatform() { ::close(socket); }
  int socket = -1;
  std::string base;
};

TEST(Window, AnEndedWebProcessReloadsThePageAndRepeatedEndsShowAMessage) {
  SilentPlatform platform;
  Program program({{"LORVANE_API_BASE", platform.base}, {"LORVANE_WEB_BASE", platform.base}});
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(program.page_ready());
  ASSERT_TRUE(wait_until([] { return mapped(); }, 10s));
  const Json port = program.ok("get_server_port");
  program.js(
      "applyTheme('light');"
      "localStorage.setItem('lorvane-history', JSON.stringify([{title: '保留的笔记'}]));");
  // The page's own run, which the page loaded again must take up.
  program.js("document.getElementById('target').value = 'BV1xx411c7mD'; generate();");
  std::string job;
  ASSERT_TRUE(wait_until(
      [&] {
        Json kept = program.js("return localStorage.getItem('lorvane-running-job');");
        job = kept.is_string() ? kept.get<std::string>() : "";
        return !job.empty();
      },
      10s))
      << "the page started no job";
  const std::string job_path = "/api/job?id=" + job;
  auto follows_the_job = [&] {
    return wait_until(
        [&] {
          return program.js(
                     "return [document.getElementById('go').disabled,"
                     " document.getElementById('progress-card').classList.contains('hidden'),"
                     " activeJobId];") == Json::array({true, false, job});
        },
        5s);
  };
  auto job_status = [&] {
    return Json::parse(program.ok("tauri_api", {{"path", job_path}}).get<std::string>())
        .value("status", "");
  };

  const pid_t pid = program.process->pid();
  auto kill_web_process = [&] {
    pid_t before = -1;
    wait_until([&] { return (before = web_process(pid)) > 0; }, 10s);
    if (before <= 0) return false;
    ::kill(before, SIGKILL);
    return wait_until([&] { return web_process(pid) != before; }, 10s);
  };
  ASSERT_TRUE(kill_web_process());
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(program.page_ready()) << fakes::read_file(program.log);
  EXPECT_TRUE(wait_until(
      [&] {
        return program.js("return document.getElementById('toast').textContent;") ==
               "界面意外中断，已重新载入（后台服务与任务仍在运行）";
      },
      5s));
  EXPECT_EQ(program.ok("get_server_port"), port);
  EXPECT_EQ(job_status(), "running");
  EXPECT_TRUE(follows_the_job()) << "the page loaded again lost the running job";
  EXPECT_EQ(program.js("return document.documentElement.getAttribute('data-theme');"), "light");
  EXPECT_EQ(program.js("return JSON.parse(localStorage.getItem('lorvane-history'))[0].title;"),
            "保留的笔记");

  // Two more ends within the minute: the page is not loaded again; the
  // window shows a native message whose buttons load it again or quit.
  // Each end waits for the page to be back: a web process killed while it
  // is still starting takes WebKit down with it.
  auto end_and_reload = [&] {
    return kill_web_process() && program.attach() && program.page_ready();
  };
  auto third_end = [&] {
    // The killed process is waited out first: for a moment after the kill
    // it is still listed, and would pass for a new one.
    if (!end_and_reload() || !kill_web_process()) return false;
    // No new web process: the page is not loaded again.
    return !wait_until([&] { return web_process(pid) > 0; }, 3s);
  };
  ASSERT_TRUE(third_end()) << "the page was loaded again after the third end";
  const std::string id = window_id();
  capture("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+r");
  EXPECT_TRUE(wait_until([&] { return web_process(pid) > 0; }, 10s))
      << "try again did not load the page";
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(program.page_ready());
  EXPECT_EQ(program.ok("get_server_port"), port);
  EXPECT_EQ(job_status(), "running");

  // Trying again starts the count afresh: three more ends, then quit.
  ASSERT_TRUE(end_and_reload());
  ASSERT_TRUE(third_end()) << "the page was loaded again after the third end";
  capture("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+q");
  auto status = program.process->wait_exit(10s);
  ASSERT_TRUE(status) << "quit did not end the program";
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace lorvane::gui_test
