// The real program on a private desktop (run-gui.sh): the script bridge and
// the service through WebKitWebDriver, the tray through a fake StatusNotifier
// watcher, the window through the window manager, the protected store across
// a restart, and the default handlers through a recorder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app_instance.hpp"
#include "common/http.hpp"
#include "common/json.hpp"
#include "driven_program.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/fake_video.hpp"
#include "fakes/test_support.hpp"
#include "held_service.hpp"
#include "process.hpp"
#include "sni_watcher.hpp"
#include "webdriver.hpp"

namespace lorvane::gui_test {
namespace {

using namespace std::chrono_literals;

// One running program, driven through WebDriver.
struct Desktop : DrivenProgram {
  explicit Desktop(std::map<std::string, std::optional<std::string>> env = {})
      : DrivenProgram("lorvane-desktop-", std::move(env)) {}

  std::string rejected(const std::string& command, const Json& args) {
    auto answer = driver->invoke(command, args);
    const Json* error = answer ? json_member(*answer, "err") : nullptr;
    EXPECT_TRUE(error) << command << " was not rejected";
    return error ? error->get<std::string>() : "";
  }
};

std::string main_window_id(bool only_visible) {
  std::string command = "xdotool search ";
  if (only_visible) command += "--onlyvisible ";
  command += "--classname com.ferrowind.lorvane 2>/dev/null | head -n1";
  std::string id = capture(command);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

bool window_visible() { return !main_window_id(true).empty(); }

// The window's size as "WIDTHxHEIGHT" ("" when it cannot be read).
std::string window_size(const std::string& id) {
  std::string geometry = capture("xdotool getwindowgeometry " + id);
  auto at = geometry.find("Geometry: ");
  if (at == std::string::npos) return "";
  geometry = geometry.substr(at + 10);
  return geometry.substr(0, geometry.find('\n'));
}

std::string window_state(const std::string& id) {
  return capture("xprop -id " + id + " WM_STATE 2>/dev/null");
}

std::vector<std::string> recorded() {
  std::vector<std::string> lines;
  const char* path = std::getenv("LORVANE_RECORDER_LOG");
  if (!path) return lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Desktop, WithoutADisplayStartUpFails) {
  fakes::TempDir dir;
  Process program({{program_path()},
                   {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
                   dir.path() / "out.log"});
  auto status = program.wait_exit(20s);
  ASSERT_TRUE(status) << "still running without a display";
  EXPECT_EQ(*status, 101);
  EXPECT_NE(
      fakes::read_file(dir.path() / "out.log").find("error while running Lorvane application"),
      std::string::npos);
}

TEST(Desktop, TheBridgeGivesPortAndTokenForTheHttpService) {
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  Json port = desktop.ok("get_server_port");
  Json token = desktop.ok("get_server_token");
  ASSERT_TRUE(port.is_number_unsigned());
  ASSERT_TRUE(token.is_string());
  EXPECT_EQ(token.get<std::string>().size(), 48u);
  EXPECT_EQ(desktop.ok("tauri_api", {{"path", "/api/ping"}}), R"({"ok":true})");
  EXPECT_EQ(desktop.ok("tauri_api", {{"path", "/api/ping"}, {"method", "get"}, {"body", nullptr}}),
            R"({"ok":true})");
  EXPECT_EQ(
      desktop.ok("get_app_info"),
      Json::parse(R"({"name":"Lorvane","version":"0.4.8","platform":"linux","webkitgtk":true})"));
  EXPECT_EQ(desktop.rejected("no_such_command", Json::object()), "未知命令: no_such_command");

  auto client = http::Client::create({});
  ASSERT_TRUE(client);
  std::string url = "http://127.0.0.1:" + std::to_string(port.get<int>()) + "/api/ping";
  http::Request request;
  request.url = url;
  request.headers = {{"x-sundaro-token", token.get<std::string>()}};
  auto reply = client->send(request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"ok":true})");
  auto refused = client->get(url);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

TEST(Desktop, WindowTrayAndQuitDuringAJob) {
  auto watcher = FakeStatusWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  // A platform that accepts connections and never answers keeps a job running.
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 16), 0);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  Desktop desktop({{"LORVANE_API_BASE", base}, {"LORVANE_WEB_BASE", base}});
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE((*watcher)->wait_for_item(15)) << "the tray never registered";

  EXPECT_EQ((*watcher)->item_property("Id").value_or(""), "main-tray");
  EXPECT_EQ((*watcher)->item_property("Title").value_or(""),
            "Lorvane v0.4.8 - B站视频带时间戳笔记");
  auto entries = (*watcher)->menu();
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::string> labels;
  for (const TrayMenuEntry& entry : *entries) labels.push_back(entry.separator ? "-" : entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"显示主窗口", "最小化到托盘", "-", "从剪贴板抓取",
                                              "打开笔记输出目录", "-", "关于 Lorvane v0.4.8",
                                              "退出 Lorvane"}));

  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  std::string id = main_window_id(true);
  // The minimum size holds: the window manager answers the request with the
  // smallest size the window allows.
  const std::string before = window_size(id);
  capture("xdotool windowsize " + id + " 400 300");
  EXPECT_TRUE(wait_until([&] { return window_size(id) != before; }, 10s))
      << "the window manager never answered the resize: " << before;
  std::string geometry = window_size(id);
  int width = 0, height = 0;
  std::sscanf(geometry.c_str(), "%dx%d", &width, &height);
  EXPECT_GE(width, 940);
  EXPECT_GE(height, 620);

  // Alt+F4 hides; the tray's show entry and a middle click bring it back.
  capture("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4");
  EXPECT_TRUE(wait_until([] { return !window_visible(); }, 5s)) << "Alt+F4 did not hide";
  EXPECT_TRUE(desktop.process->running());
  ASSERT_TRUE((*watcher)->click("显示主窗口"));
  EXPECT_TRUE(wait_until([] { return window_visible(); }, 5s)) << "show did not show";
  ASSERT_TRUE((*watcher)->click("最小化到托盘"));
  EXPECT_TRUE(wait_until([] { return !window_visible(); }, 5s)) << "hide did not hide";
  ASSERT_TRUE((*watcher)->secondary_activate());
  EXPECT_TRUE(wait_until([] { return window_visible(); }, 5s)) << "middle click did not show";
  // A left click, on hosts that report it, toggles the window, and the item
  // answers it (an error would make Plasma open the menu as well).
  auto left = (*watcher)->activate();
  EXPECT_TRUE(left) << left.error();
  EXPECT_TRUE(wait_until([] { return !window_visible(); }, 5s)) << "left click did not hide";
  left = (*watcher)->activate();
  EXPECT_TRUE(left) << left.error();
  EXPECT_TRUE(wait_until([] { return window_visible(); }, 5s)) << "left click did not show";

  // The events reach the page's listeners.
  desktop.driver->execute(
      "window.__seen = []; for (const e of "
      "['tray-quick-grab','tray-open-folder','tray-open-about'])"
      " window.lorvane.listen(e, (m) => window.__seen.push([m.event, m.payload]));");
  ASSERT_TRUE((*watcher)->click("打开笔记输出目录"));
  ASSERT_TRUE((*watcher)->click("关于 Lorvane v0.4.8"));
  Json seen;
  wait_until(
      [&] {
        seen = desktop.driver->execute("return window.__seen;").value_or(Json());
        return seen.size() >= 2;
      },
      5s);
  EXPECT_EQ(seen, Json::parse(R"([["tray-open-folder",null],["tray-open-about",null]])"));

  // Quit ends the process with status 0 while a job is running.
  Json started = Json::parse(desktop
                                 .ok("tauri_api", {{"path", "/api/fetch"},
                                                   {"method", "POST"},
                                                   {"body", R"({"target":"BV1xx411c7mD"})"}})
                                 .get<std::string>());
  ASSERT_TRUE(started.contains("job")) << started.dump();
  // The job is waiting on the platform once its connection is queued.
  EXPECT_TRUE(wait_until(
      [&] {
        pollfd queued{silent, POLLIN, 0};
        return ::poll(&queued, 1, 0) == 1;
      },
      10s))
      << "the job never reached the platform";
  Json job = Json::parse(
      desktop.ok("tauri_api", {{"path", "/api/job?id=" + started["job"].get<std::string>()}})
          .get<std::string>());
  EXPECT_EQ(job.value("status", ""), "running") << job.dump();
  (void)(*watcher)->click("退出 Lorvane");
  auto status = desktop.process->wait_exit(10s);
  ASSERT_TRUE(status) << "quit did not end the process";
  EXPECT_EQ(*status, 0);
  ::close(silent);
}

// The program in the middle of a transcription (its audio downloaded, the
// local speech service never answering) is ended by the tray's quit entry
// and, started again, by SIGTERM: each time it ends with status 0 and leaves
// no audio. The start removes a folder that an ended run left behind.
TEST(Desktop, QuittingDuringATranscriptionLeavesNoAudio) {
  auto watcher = FakeStatusWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  auto platform = fakes::FakeServer::start();
  ASSERT_TRUE(platform) << platform.error();
  fakes::FakeVideo video;
  video.track = false;
  video.audio = std::string("ftyp\0 audio bytes", 17);
  video.serve(**platform);
  fakes::TempDir temp;
  const std::filesystem::path tmp = temp.path() / "tmp";
  const auto audio_folders = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
      if (entry.path().filename().string().starts_with("lorvane-asr-")) {
        names.push_back(entry.path().filename());
      }
    }
    return names;
  };
  // A folder of a run that ended before it locked it (no process has that
  // pid): the start removes it.
  std::filesystem::create_directories(tmp / "lorvane-asr-999999999-Left00");
  fakes::write_file(tmp / "lorvane-asr-999999999-Left00" / "audio.m4a", "old audio");

  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "the tray's quit entry");
    HeldService speech;
    const std::string base = (*platform)->base_url("localhost");
    Desktop desktop({{"TMPDIR", tmp.string()},
                     {"LORVANE_API_BASE", base},
                     {"LORVANE_WEB_BASE", base},
                     {"LORVANE_OWN_DOMAINS", "localhost"},
                     {"LORVANE_STT_URL", speech.url("/stt")},
                     {"LORVANE_CACHE", (temp.path() / "cache").string()},
                     {"LORVANE_COOKIE", std::nullopt}});
    ASSERT_TRUE(desktop.attach());
    EXPECT_EQ(audio_folders(), std::vector<std::string>{}) << "the start removed the old folder";
    if (!by_signal) {
      ASSERT_TRUE((*watcher)->wait_for_item(15)) << "the tray never registered";
    }
    Json started = Json::parse(
        desktop
            .ok("tauri_api", {{"path", "/api/fetch"},
                              {"method", "POST"},
                              {"body", R"({"target":")" + video.bvid + R"(","model":"vosk-cn"})"}})
            .get<std::string>());
    ASSERT_TRUE(started.contains("job")) << started.dump();
    ASSERT_TRUE(speech.wait_for_request(30s)) << fakes::read_file(desktop.log);
    EXPECT_EQ(audio_folders().size(), 1u);
    if (by_signal) {
      ASSERT_EQ(::kill(desktop.process->pid(), SIGTERM), 0);
    } else {
      // The program ends before it answers the click.
      (void)(*watcher)->click("退出 Lorvane");
    }
    const auto status = desktop.process->wait_exit(10s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(audio_folders(), std::vector<std::string>{});
  }
}

// The window's top-left corner on the screen.
std::pair<int, int> window_position(const std::string& id) {
  std::string geometry = capture("xdotool getwindowgeometry " + id);
  int x = -1, y = -1;
  auto at = geometry.find("Position: ");
  if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y);
  return {x, y};
}

TEST(Desktop, WithoutATrayHostCloseMinimisesInstead) {
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  std::string id = main_window_id(true);

  // Pressing on a drag region and moving moves the window. The page counts
  // the press on the bar and the moves with the button held; each step waits
  // for its effect (the press seen; a move seen by the page or, once the
  // window manager has taken the pointer, the window moved), and the pointer
  // keeps moving until the window has followed it, then the button goes up.
  desktop.driver->execute(
      "const bar = document.createElement('div'); bar.setAttribute('data-drag-region', '');"
      "bar.style.cssText = 'position:fixed;left:100px;top:40px;width:300px;height:40px;"
      "z-index:99999;background:#345'; document.body.appendChild(bar);"
      "window.__pointer = {pressed: false, moves: 0};"
      "bar.addEventListener('mousedown', () => { __pointer.pressed = true; });"
      "addEventListener('mousemove', (e) => { if (e.buttons & 1) __pointer.moves++; }, true);");
  auto seen = [&](const std::string& what) {
    return desktop.driver->execute("return __pointer." + what + ";").value_or(Json());
  };
  auto [x0, y0] = window_position(id);
  auto pointer_at = [&, x0 = x0, y0 = y0](int step) {
    return std::to_string(x0 + 200 + 20 * step) + " " + std::to_string(y0 + 60 + 10 * step);
  };
  auto followed = [&, x0 = x0] { return window_position(id).first > x0 + 60; };
  capture("xdotool mousemove --sync " + pointer_at(0) + " mousedown 1");
  EXPECT_TRUE(wait_until([&] { return seen("pressed") == true; }, 10s))
      << "the page never saw the press";
  // 40 steps of 20 px stay on the 1600 × 1100 screen of run-gui.sh.
  for (int step = 1; step <= 40 && !followed(); ++step) {
    const Json moves = seen("moves");
    const auto before = window_position(id);
    capture("xdotool mousemove " + pointer_at(step));
    wait_until([&] { return window_position(id) != before || seen("moves") != moves; }, 5s);
  }
  capture("xdotool mouseup 1");
  EXPECT_TRUE(followed()) << "the window did not move from " << x0 << "," << y0
                          << "; moves seen by the page: " << seen("moves");
  capture("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4");
  EXPECT_TRUE(wait_until([&] { return window_state(id).find("Iconic") != std::string::npos; }, 5s))
      << window_state(id);
  EXPECT_EQ(desktop.ok("close_window"), false);  // minimised, not hidden
  EXPECT_NE(window_state(id).find("Iconic"), std::string::npos);
  EXPECT_EQ(desktop.ok("show_window"), nullptr);
  EXPECT_TRUE(wait_until([] { return window_visible(); }, 5s));
  EXPECT_EQ(desktop.ok("toggle_maximize_window"), true);
  EXPECT_TRUE(wait_until([&] { return desktop.ok("is_window_maximized") == true; }, 5s));
  EXPECT_EQ(desktop.ok("toggle_maximize_window"), false);
}

Json page_text(Desktop& desktop, const std::string& id) {
  return desktop.driver
      ->execute("return document.getElementById(arguments[0]).textContent;", Json::array({id}))
      .value_or(Json());
}

TEST(Desktop, ThePageSaysWhetherATrayHostIsThereAndFollowsIt) {
  // What the page says of the tray: the status pill's text and tooltip, and
  // the about view's line on closing the window.
  const Json no_tray =
      Json::array({"GTK 3 / WebKitGTK 系统托盘不可用", "GTK 3 / WebKitGTK 系统托盘不可用",
                   "关闭窗口时最小化（系统托盘不可用），可从任务栏或窗口列表恢复。"});
  const Json tray =
      Json::array({"GTK 3 / WebKitGTK 原生托盘就绪", "GTK 3 / WebKitGTK 原生托盘就绪",
                   "关闭窗口自动最小化至系统托盘，右键托盘图标可一键呼出或快速抓取剪贴板。"});
  Desktop desktop;
  auto says = [&] {
    return desktop.driver
        ->execute(
            "const pill = document.getElementById('shell-status-text');"
            "return [pill.textContent, pill.title,"
            "        document.getElementById('about-tray-text').textContent];")
        .value_or(Json());
  };
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  std::string id = main_window_id(true);
  EXPECT_TRUE(wait_until([&] { return says() == no_tray; }, 5s)) << says().dump();
  EXPECT_EQ(desktop.ok("is_tray_shown"), false);
  desktop.driver->execute("document.getElementById('btn-tray').click();");
  EXPECT_TRUE(wait_until(
      [&] { return page_text(desktop, "toast") == "已最小化窗口（系统托盘不可用）"; }, 5s))
      << page_text(desktop, "toast");
  EXPECT_EQ(desktop.ok("show_window"), nullptr);
  {
    // A tray host starts: the item registers with it and the page learns it.
    auto watcher = FakeStatusWatcher::start();
    ASSERT_TRUE(watcher) << watcher.error();
    EXPECT_TRUE(wait_until([&] { return says() == tray; }, 10s)) << says().dump();
    EXPECT_EQ(desktop.ok("is_tray_shown"), true);
    desktop.driver->execute("document.getElementById('btn-close').click();");
    EXPECT_TRUE(wait_until([] { return !window_visible(); }, 5s)) << "close did not hide";
    EXPECT_EQ(page_text(desktop, "toast"), "已最小化至系统托盘，右键托盘图标可退出或呼出");
    ASSERT_TRUE((*watcher)->wait_for_item(10));
    ASSERT_TRUE((*watcher)->click("显示主窗口"));
    EXPECT_TRUE(wait_until([] { return window_visible(); }, 5s));
    EXPECT_EQ(desktop.ok("hide_to_tray"), true);
    EXPECT_TRUE(wait_until([] { return !window_visible(); }, 5s));
  }
  // The tray host goes away while the window is in the tray: the page says
  // so, and the window comes back minimised, so it stays within reach.
  EXPECT_TRUE(wait_until([&] { return says() == no_tray; }, 10s)) << says().dump();
  EXPECT_TRUE(wait_until([&] { return window_state(id).find("Iconic") != std::string::npos; }, 5s))
      << window_state(id);
  EXPECT_EQ(desktop.ok("close_window"), false);
}

// How many windows of the program are mapped (the main window, and a context
// menu while one is open).
std::size_t program_windows() {
  std::string ids = capture("xdotool search --onlyvisible --classname com.ferrowind.lorvane");
  return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), '\n'));
}

TEST(Desktop, TheWebViewsMenuOnlyEditsInATextField) {
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  std::string id = main_window_id(true);
  capture("xdotool windowactivate --sync " + id);
  auto [x0, y0] = window_position(id);
  auto right_click = [&, x0 = x0, y0 = y0](const std::string& element) {
    Json at = desktop.driver
                  ->execute(
                      "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                      "return [Math.round(r.left + 12), Math.round(r.top + r.height / 2)];",
                      Json::array({element}))
                  .value_or(Json::array({0, 0}));
    capture("xdotool mousemove --sync " + std::to_string(x0 + at[0].get<int>()) + " " +
            std::to_string(y0 + at[1].get<int>()) + " click 3");
  };
  std::size_t shown = program_windows();
  ASSERT_GE(shown, 1u);
  // A text field keeps its editing menu.
  right_click("target");
  EXPECT_TRUE(wait_until([&] { return program_windows() > shown; }, 5s))
      << "no editing menu in the text field";
  capture("xdotool key Escape");
  ASSERT_TRUE(wait_until([&] { return program_windows() == shown; }, 5s));
  // The page itself (where WebKit offers Back, Forward and Reload) has none.
  right_click("topbar-title");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(program_windows(), shown) << "a menu opened on the page";
  capture("xdotool key Escape");
}

TEST(Desktop, TheBridgeIgnoresMessagesWithoutItsKey) {
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  Json token = desktop.ok("get_server_token");
  // Straight to the script-message handler, from the page and from a frame
  // of its own: no answer of the shell (WebKit answers undefined).
  Json answers = desktop.driver
                     ->execute_async(R"(
    const done = arguments[arguments.length - 1];
    const ask = (w, key) => {
      const handlers = w && w.webkit && w.webkit.messageHandlers;
      if (!handlers || !handlers.lorvane) return Promise.resolve('no handler');
      const call = {cmd: 'get_server_token', args: {}};
      if (key !== undefined) call.key = key;
      return Promise.resolve(handlers.lorvane.postMessage(JSON.stringify(call)))
        .then((v) => v === undefined ? 'ignored' : String(v), (e) => 'rejected: ' + e);
    };
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    Promise.all([ask(window), ask(window, 'guess'), ask(frame.contentWindow),
                 ask(frame.contentWindow, 'guess')]).then(done);)")
                     .value_or(Json());
  ASSERT_TRUE(answers.is_array()) << answers.dump();
  for (const Json& answer : answers) {
    std::string text = answer.get<std::string>();
    EXPECT_TRUE(text == "ignored" || text == "no handler") << text;
    EXPECT_EQ(text.find(token.get<std::string>()), std::string::npos);
  }
  // The bridge itself still answers.
  EXPECT_EQ(desktop.ok("get_server_token"), token);
}

TEST(Desktop, ASecretStoredIsReadBackAfterARestart) {
  const std::string cookie = "SESSDATA=abc%2C123; bili_jct=令牌";
  {
    Desktop first;
    ASSERT_TRUE(first.attach());
    EXPECT_EQ(first.ok("secret_load", {{"name", "cookie"}}), nullptr);
    // Two writes in a row: the latest wins.
    first.driver->execute(
        "window.lorvane.invoke('secret_store', {name: 'asr_key', value: 'old'});");
    EXPECT_EQ(first.ok("secret_store", {{"name", "asr_key"}, {"value", "sk-new"}}), nullptr);
    EXPECT_EQ(first.ok("secret_store", {{"name", "cookie"}, {"value", cookie}}), nullptr);
    EXPECT_EQ(first.ok("secret_load", {{"name", "cookie"}}), cookie);
  }
  Desktop second;
  ASSERT_TRUE(second.attach());
  EXPECT_EQ(second.ok("secret_load", {{"name", "cookie"}}), cookie);
  EXPECT_EQ(second.ok("secret_load", {{"name", "asr_key"}}), "sk-new");
  EXPECT_EQ(second.ok("secret_clear", {{"name", "cookie"}}), nullptr);
  EXPECT_EQ(second.ok("secret_load", {{"name", "cookie"}}), nullptr);
  EXPECT_EQ(second.rejected("secret_load", {{"name", "password"}}), "未知的安全存储项: password");
}

TEST(Desktop, OpeningFilesFoldersAndLinksReachesTheDefaultHandler) {
  fakes::TempDir dir;
  std::filesystem::path note = dir.path() / "2026-01-01 标题 BV1xx.md";
  fakes::write_file(note, "# note\n");
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  std::size_t before = recorded().size();
  EXPECT_EQ(desktop.ok("open_file", {{"path", note.string()}}), nullptr);
  EXPECT_EQ(desktop.ok("open_folder", {{"path", note.string()}}), nullptr);
  EXPECT_EQ(desktop.ok("open_external_url", {{"url", "https://example.test/video?p=1"}}), nullptr);
  EXPECT_EQ(desktop.ok("reveal_path", {{"path", note.string()}}), nullptr);
  EXPECT_EQ(desktop.rejected("open_external_url", {{"url", "javascript:alert(1)"}}),
            "无法在浏览器中打开链接: 只能打开 http: 或 https: 链接");
  EXPECT_EQ(desktop.rejected("open_folder", {{"path", "/no/such/folder"}}),
            "目录不存在: /no/such/folder");
  std::vector<std::string> expected = {note.string(), dir.path().string(),
                                       "https://example.test/video?p=1", dir.path().string()};
  std::vector<std::string> lines;
  wait_until(
      [&] {
        auto all = recorded();
        lines.assign(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
        return lines.size() >= expected.size();
      },
      10s);
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// The lines of the recorder's activation log: what it opened, its
// XDG_ACTIVATION_TOKEN and its DESKTOP_STARTUP_ID.
std::vector<std::vector<std::string>> recorded_activations() {
  std::vector<std::vector<std::string>> lines;
  const char* path = std::getenv("LORVANE_RECORDER_LOG");
  if (!path) return lines;
  std::ifstream in(std::string(path) + ".activation");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    fields.resize(3);
    lines.push_back(fields);
  }
  return lines;
}

TEST(Desktop, HandlersAreStartedWithAStartupIdSoTheyMayComeToTheFront) {
  fakes::TempDir dir;
  std::filesystem::path note = dir.path() / "note.md";
  fakes::write_file(note, "# note\n");
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  const std::pair<const char*, Json> opens[] = {
      {"open_external_url", {{"url", "https://example.test/token"}}},
      {"open_file", {{"path", note.string()}}},
      {"open_folder", {{"path", dir.path().string()}}},
  };
  const std::size_t before = recorded_activations().size();
  for (const auto& [command, args] : opens)
    EXPECT_EQ(desktop.ok(command, args), nullptr) << command;
  std::vector<std::vector<std::string>> seen;
  wait_until(
      [&] {
        seen = recorded_activations();
        seen.erase(seen.begin(), seen.begin() + static_cast<long>(std::min(before, seen.size())));
        return seen.size() >= 3;
      },
      10s);
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& line : seen) {
    EXPECT_FALSE(line[1].empty() && line[2].empty()) << line[0] << " had no token or startup id";
  }
}

TEST(Desktop, ASecondStartPresentsTheRunningWindowAndEnds) {
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  std::string id = main_window_id(true);
  const Json endpoints = desktop.ok("get_endpoints");
  EXPECT_EQ(desktop.ok("minimize_window"), nullptr);
  ASSERT_TRUE(wait_until([&] { return window_state(id).find("Iconic") != std::string::npos; }, 5s));
  // Its own arguments and settings change nothing in the running program.
  fakes::TempDir dir;
  Process second({{program_path(), "--automation"},
                  {{"LORVANE_TEST_AUTOMATION", "1"}, {"LORVANE_WEB_BASE", "http://127.0.0.1:9"}},
                  dir.path() / "second.log"});
  auto status = second.wait_exit(20s);
  ASSERT_TRUE(status) << "the second start did not end";
  EXPECT_EQ(*status, 0) << fakes::read_file(dir.path() / "second.log");
  EXPECT_TRUE(wait_until(
      [&] {
        return window_state(id).find("Normal") != std::string::npos &&
               capture("xdotool getactivewindow").find(id) == 0;
      },
      5s))
      << window_state(id) << " active: " << capture("xdotool getactivewindow");
  EXPECT_EQ(program_windows(), 1u);
  EXPECT_EQ(desktop.ok("get_endpoints"), endpoints);
  EXPECT_TRUE(desktop.process->running());
}

// Puts a text on the clipboard from another client (xclip serves it until
// another owner takes the clipboard).
void copy_elsewhere(const std::string& text) {
  capture("printf %s '" + text + "' | xclip -selection clipboard -i >/dev/null 2>&1");
  wait_until([&] { return capture("xclip -selection clipboard -o 2>/dev/null") == text; }, 5s);
}

TEST(Desktop, TheTrayGrabFillsTheLinkCopiedJustBefore) {
  auto watcher = FakeStatusWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE((*watcher)->wait_for_item(15)) << "the tray never registered";
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  std::string id = main_window_id(true);
  struct Case {
    const char* name;
    const char* link;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"hidden", "https://www.bilibili.com/video/BV1aa411c7mD",
       [&] {
         ASSERT_TRUE((*watcher)->click("最小化到托盘"));
         ASSERT_TRUE(wait_until([] { return !window_visible(); }, 5s));
       }},
      {"minimised", "https://b23.tv/min1",
       [&] {
         EXPECT_EQ(desktop.ok("minimize_window"), nullptr);
         ASSERT_TRUE(
             wait_until([&] { return window_state(id).find("Iconic") != std::string::npos; }, 5s));
       }},
      {"shown", "https://b23.tv/shown2", [] {}},
      {"again, another link", "https://b23.tv/again3", [] {}},
  };
  for (const Case& c : cases) {
    c.before();
    copy_elsewhere(c.link);
    desktop.driver->execute(
        "document.getElementById('target').value = 'old';"
        "document.getElementById('toast').textContent = '';");
    ASSERT_TRUE((*watcher)->click("从剪贴板抓取")) << c.name;
    EXPECT_TRUE(wait_until(
        [&] {
          return desktop.driver->execute("return document.getElementById('target').value;")
                     .value_or(Json()) == c.link;
        },
        10s))
        << c.name << ": " << page_text(desktop, "toast");
    EXPECT_EQ(page_text(desktop, "toast"), "已从剪贴板填入链接") << c.name;
    EXPECT_TRUE(window_visible()) << c.name;
    EXPECT_NE(window_state(id).find("Normal"), std::string::npos) << c.name;
  }
}

TEST(Desktop, TheFolderPickerIsModalForTheWindowAndOneAtATime) {
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  const std::string main = main_window_id(true);
  auto pickers = [] {
    std::string ids =
        capture("xdotool search --onlyvisible --name '^选择笔记保存目录$' 2>/dev/null");
    std::vector<std::string> out;
    std::stringstream lines(ids);
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
  };
  const char* pick =
      "window.__picks = window.__picks || [];"
      "window.lorvane.invoke('pick_folder', {}).then((v) => __picks.push(v),"
      "  (e) => __picks.push('rejected: ' + e));";
  desktop.driver->execute(pick);
  ASSERT_TRUE(wait_until([&] { return pickers().size() == 1; }, 10s)) << "no picker opened";
  const std::string dialog = pickers()[0];
  // A second request while it is open, then a command answered after it.
  desktop.driver->execute(pick);
  desktop.ok("get_app_info");
  EXPECT_EQ(pickers().size(), 1u) << "a second picker opened";
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(main));
  EXPECT_NE(capture("xprop -id " + dialog + " WM_TRANSIENT_FOR").find(hex), std::string::npos)
      << "not transient for the main window " << hex;
  EXPECT_NE(capture("xprop -id " + dialog + " _NET_WM_STATE").find("_NET_WM_STATE_MODAL"),
            std::string::npos);
  capture("xdotool windowactivate --sync " + dialog + " key --clearmodifiers Escape");
  Json picks;
  EXPECT_TRUE(wait_until(
      [&] {
        picks = desktop.driver->execute("return window.__picks;").value_or(Json());
        return picks.size() >= 2;
      },
      10s));
  EXPECT_EQ(picks, Json::parse("[null,null]"));
  EXPECT_TRUE(wait_until([&] { return pickers().empty(); }, 5s));
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A call to the program's bus connection (it owns the application id), as a
// tray host or any other client would make it: "()" for a method return,
// else the bus's error.
std::string program_call(const std::string& path, const std::string& method,
                         const std::string& args) {
  return trimmed(capture("gdbus call --session --dest com.ferrowind.lorvane --object-path '" +
                         path + "' --method '" + method + "' " + args + " 2>&1"));
}

constexpr const char* kItemPath = "/org/ayatana/NotificationItem/main_tray";

TEST(Desktop, TheItemActsOnlyOnCallsToItsOwnPathsAndHidesOnlyIntoATray) {
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  const std::string id = main_window_id(true);
  const auto startup_id = [&] { return capture("xprop -id " + id + " _NET_STARTUP_ID"); };
  {
    auto watcher = FakeStatusWatcher::start();
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE((*watcher)->wait_for_item(15)) << "the tray never registered";
    ASSERT_TRUE(wait_until([&] { return desktop.ok("is_tray_shown") == true; }, 10s));
    // A left click sent to another path gets the bus's error and changes
    // nothing: the item's own left click, sent after it, hides the window
    // (had the stray call toggled it too, this one would show it again).
    for (const char* path : {"/no/such/object", "/org/ayatana/NotificationItem",
                             "/org/ayatana/NotificationItem/main_tray/Menu"}) {
      const std::string answer = program_call(path, "org.kde.StatusNotifierItem.Activate", "0 0");
      EXPECT_NE(answer.find("org.freedesktop.DBus.Error."), std::string::npos)
          << path << ": " << answer;
      auto left = (*watcher)->activate();
      ASSERT_TRUE(left) << path << ": " << left.error();
      EXPECT_TRUE(wait_until([] { return !window_visible(); }, 5s)) << path;
      desktop.ok("get_app_info");
      EXPECT_FALSE(window_visible()) << path << ": the stray call toggled the window";
      ASSERT_TRUE((*watcher)->activate());
      ASSERT_TRUE(wait_until([] { return window_visible(); }, 5s)) << path;
    }
    // A token given at another path is refused and not kept for the next
    // showing; one given to the item is. (The window is minimised, not
    // hidden: the window manager drops the startup id of a window it maps
    // anew.)
    const struct {
      const char* name;
      const char* path;
      const char* token;
      bool kept;
    } tokens[] = {
        {"another path", "/no/such/object", "lorvane-stray-token", false},
        {"the item's path", kItemPath, "lorvane-item-token", true},
    };
    for (const auto& t : tokens) {
      capture("xdotool windowminimize " + id);
      ASSERT_TRUE(
          wait_until([&] { return window_state(id).find("Iconic") != std::string::npos; }, 5s))
          << t.name;
      const std::string answer =
          program_call(t.path, "org.kde.StatusNotifierItem.ProvideXdgActivationToken", t.token);
      EXPECT_EQ(answer == "()", t.kept) << t.name << ": " << answer;
      ASSERT_TRUE((*watcher)->click("显示主窗口")) << t.name;
      ASSERT_TRUE(
          wait_until([&] { return window_state(id).find("Normal") != std::string::npos; }, 5s))
          << t.name;
      EXPECT_EQ(startup_id().find(t.token) != std::string::npos, t.kept)
          << t.name << ": " << startup_id();
    }
  }
  // With no tray host, a left click still gets its answer, but minimises the
  // window as the close button does, so it stays within reach.
  ASSERT_TRUE(wait_until([&] { return desktop.ok("is_tray_shown") == false; }, 10s));
  ASSERT_TRUE(window_visible());
  EXPECT_EQ(program_call(kItemPath, "org.kde.StatusNotifierItem.Activate", "0 0"), "()");
  EXPECT_TRUE(wait_until([&] { return window_state(id).find("Iconic") != std::string::npos; }, 5s))
      << window_state(id);
}

// The X server's time as its clients see it: the time of a property change
// on the root window, as xev reports it.
class ServerClock {
 public:
  ServerClock()
      : log_(std::filesystem::temp_directory_path() /
             ("lorvane-clock-" + std::to_string(::getpid()) + ".log")),
        xev_({{"stdbuf", "-oL", "xev", "-root", "-event", "property"}, {}, log_}) {}

  // 0 when xev never reported the change.
  std::uint32_t now() {
    const std::size_t seen = marks().size();
    std::vector<std::uint32_t> found;
    wait_until(
        [&] {
          capture("xprop -root -f _LORVANE_CLOCK 32c -set _LORVANE_CLOCK " +
                  std::to_string(++count_));
          found = marks();
          return found.size() > seen;
        },
        10s);
    return found.size() > seen ? found.back() : 0;
  }

 private:
  std::vector<std::uint32_t> marks() {
    std::vector<std::uint32_t> times;
    const std::string text = fakes::read_file(log_);
    const std::string key = "(_LORVANE_CLOCK), time ";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      times.push_back(
          static_cast<std::uint32_t>(std::strtoul(text.c_str() + at + key.size(), nullptr, 10)));
    }
    return times;
  }

  std::filesystem::path log_;
  Process xev_;
  int count_ = 0;
};

// X times wrap around: a is not before b when it is less than half the range
// behind.
bool not_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) >= 0; }

// The time of the program's own latest user action, as GTK keeps it on the
// window (0 when unknown).
std::uint32_t window_user_time(const std::string& id) {
  std::string holder = capture("xprop -id " + id + " _NET_WM_USER_TIME_WINDOW");
  auto at = holder.find("# ");
  const std::string target = at != std::string::npos ? trimmed(holder.substr(at + 2)) : id;
  std::string text = capture("xprop -id " + target + " _NET_WM_USER_TIME");
  at = text.find("= ");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(text.substr(at + 2)));
}

TEST(Desktop, AHandlerStartedFromTheTrayIsNotDatedBeforeWhatTheUserDidSince) {
  fakes::TempDir dir;
  auto watcher = FakeStatusWatcher::start();
  ASSERT_TRUE(watcher) << watcher.error();
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE((*watcher)->wait_for_item(15)) << "the tray never registered";
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  const std::string id = main_window_id(true);
  // The page opens the folder when the tray asks, as it does for a note.
  desktop.driver->execute(
      "const folder = arguments[0];"
      "window.lorvane.listen('tray-open-folder',"
      "  () => window.lorvane.invoke('open_folder', {path: folder}));",
      Json::array({dir.path().string()}));
  // The page's own handler opens the next note's folder as well: only the
  // starts for this folder count.
  const auto folder_starts = [&] {
    std::vector<std::vector<std::string>> starts = recorded_activations();
    std::erase_if(starts, [&](const std::vector<std::string>& start) {
      return start[0].find(dir.path().string()) == std::string::npos;
    });
    return starts;
  };
  ServerClock clock;
  std::uint32_t earlier = window_user_time(id);
  ASSERT_NE(clock.now(), 0u) << "xev reported no time";
  struct Case {
    const char* name;
    std::function<std::uint32_t(std::uint32_t)> host_time;  // from the server's time now
  } cases[] = {
      {"no time, as Plasma and LXQt send", [](std::uint32_t) { return 0u; }},
      {"long before now", [](std::uint32_t now) { return now - 600000; }},
      {"later than now", [](std::uint32_t now) { return now + 3600000; }},
  };
  for (const Case& c : cases) {
    // The user does something elsewhere after the program's latest action.
    std::uint32_t since = 0;
    ASSERT_TRUE(wait_until(
        [&] {
          since = clock.now();
          return since != 0 && !not_before(earlier, since);
        },
        10s))
        << c.name;
    const std::size_t before = folder_starts().size();
    ASSERT_TRUE((*watcher)->click("打开笔记输出目录", c.host_time(since))) << c.name;
    std::vector<std::vector<std::string>> seen;
    ASSERT_TRUE(wait_until(
        [&] {
          seen = folder_starts();
          return seen.size() > before;
        },
        10s))
        << c.name << ": the folder was not opened";
    const std::string& startup = seen[before][2];
    const auto at = startup.rfind("_TIME");
    ASSERT_NE(at, std::string::npos) << c.name << ": " << startup;
    const auto launch = static_cast<std::uint32_t>(std::stoul(startup.substr(at + 5)));
    earlier = clock.now();
    EXPECT_TRUE(not_before(launch, since)) << c.name << ": " << launch << " < " << since;
    EXPECT_TRUE(not_before(earlier, launch)) << c.name << ": " << launch << " > " << earlier;
  }
}

TEST(Desktop, AMiddleClickOnTheXembedTrayIconShowsTheWindow) {
  Desktop desktop;
  ASSERT_TRUE(desktop.attach());
  ASSERT_TRUE(wait_until([] { return window_visible(); }, 10s));
  Process trayer({{"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                   "--height", "24"},
                  {},
                  std::filesystem::temp_directory_path() / "lorvane-gui-trayer.log"});
  ASSERT_TRUE(wait_until([&] { return desktop.ok("is_tray_shown") == true; }, 15s))
      << "trayer's icon never counted";
  std::string icon;
  ASSERT_TRUE(wait_until(
      [&] {
        icon = trimmed(capture("xdotool search --onlyvisible --classname main-tray | head -n1"));
        return !icon.empty();
      },
      10s));
  EXPECT_EQ(desktop.ok("hide_to_tray"), true);
  ASSERT_TRUE(wait_until([] { return !window_visible(); }, 5s));
  // (The server takes the pointer's move before the click: no need to wait.)
  capture("xdotool mousemove --window " + icon + " 4 4 click 2");
  EXPECT_TRUE(wait_until([] { return window_visible(); }, 5s)) << "the middle click did not show";
  // A left click there still opens the menu.
  const std::size_t shown = program_windows();
  capture("xdotool mousemove --window " + icon + " 4 4 click 1");
  EXPECT_TRUE(wait_until([&] { return program_windows() > shown; }, 5s)) << "no menu opened";
  capture("xdotool key Escape");
  EXPECT_TRUE(wait_until([&] { return program_windows() == shown; }, 5s));
}

}  // namespace
}  // namespace lorvane::gui_test
