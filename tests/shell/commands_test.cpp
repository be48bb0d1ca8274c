/*
 * Tests handle_invoke, which turns a page command name and its JSON arguments into calls on a host
 * and answers through a callback with JSON text or an error. FakeHost records window steps,
 * launched URIs, shown items, API calls and secret calls, and it answers before handle_invoke
 * returns, which invoke relies on. The cases cover name matching, argument checks, window and tray
 * behaviour, opening folders, files and links, paths containing NUL, output-folder resolution, the
 * clipboard, folder picking, secrets, endpoints and desktop info.
 */
#include "shell/commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_host.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::shell {
namespace {

using testing::FakeHost;

// Runs one command and returns its answer (the host answers synchronously).
Result<std::string> invoke(FakeHost& host, std::string_view name, const Json& args = {}) {
  std::optional<Result<std::string>> answer;
  // A default Json is null, so it becomes an empty object and every command receives an object.
  handle_invoke(host, name, args.is_null() ? Json::object() : args,
                [&](Result<std::string> value) { answer = std::move(value); });
  EXPECT_TRUE(answer.has_value()) << name << " did not answer";
  // Gives a failed Result if the callback never ran, so the caller's checks fail rather than
  // reading an empty optional.
  return answer.value_or(fail("no answer"));
}

TEST(Commands, EveryPageCommandIsKnownAndOthersAreRejected) {
  const char* page_commands[] = {"tauri_api",
                                 "get_server_port",
                                 "get_server_token",
                                 "open_file",
                                 "open_folder",
                                 "reveal_path",
                                 "pick_folder",
                                 "open_external_url",
                                 "show_window",
                                 "hide_to_tray",
                                 "close_window",
                                 "minimize_window",
                                 "toggle_maximize_window",
                                 "is_window_maximized",
                                 "get_app_info"};
  // The check runs one way only: each page command must be known, but command_names may list more,
  // such as the secret and clipboard commands used below.
  auto names = command_names();
  for (const char* name : page_commands) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // Names must match exactly, so a change of case, a trailing space, an empty name or an unlisted
  // name gets the unknown-command error, and the host is never touched.
  for (const char* name : {"Get_App_Info", "get_app_info ", "", "eval"}) {
    FakeHost host;
    auto answer = invoke(host, name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), std::string("未知命令: ") + name);
    EXPECT_TRUE(host.steps.empty() && host.launched.empty()) << name;
  }
}

TEST(Commands, ServiceAndAppInfo) {
  FakeHost host;
  // Answers are JSON text: the port is a bare number and the token a quoted string.
  EXPECT_EQ(invoke(host, "get_server_port").value(), "43127");
  EXPECT_EQ(invoke(host, "get_server_token").value(), "\"T0ken\"");
  EXPECT_EQ(invoke(host, "get_app_info").value(),
            R"({"name":"Lorvane","version":"0.4.8","platform":"linux","webkitgtk":true})");
}

TEST(Commands, ArgumentsMissingMistypedOrNull) {
  // A missing argument and a null one give the same missing-argument error, while a wrong type
  // gives a separate error; method and body may be null. An unknown secret name fails even though
  // every argument is present.
  struct Case {
    const char* name;
    Json args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"tauri_api", Json::object(), "命令 tauri_api 缺少参数: path"},
      {"tauri_api", {{"path", nullptr}}, "命令 tauri_api 缺少参数: path"},
      {"tauri_api", {{"path", 5}}, "命令 tauri_api 的参数 path 应为文本"},
      {"tauri_api",
       {{"path", "/api/ping"}, {"method", 1}},
       "命令 tauri_api 的参数 method 应为文本"},
      {"tauri_api", {{"path", "/api/ping"}, {"method", nullptr}, {"body", nullptr}}, nullptr},
      {"open_file", {{"path", true}}, "命令 open_file 的参数 path 应为文本"},
      {"open_external_url", Json::object(), "命令 open_external_url 缺少参数: url"},
      {"secret_store", {{"name", "cookie"}}, "命令 secret_store 缺少参数: value"},
      {"secret_load", {{"name", "password"}}, "未知的安全存储项: password"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    auto answer = invoke(host, c.name, c.args);
    if (c.error == nullptr) {
      EXPECT_TRUE(answer) << c.name << " " << c.args.dump();
    } else {
      ASSERT_FALSE(answer) << c.name << " " << c.args.dump();
      EXPECT_EQ(answer.error(), c.error) << c.args.dump();
    }
  }
}

TEST(Commands, TauriApiPassesTheCallAndAnswersTheTextAsAString) {
  FakeHost host;
  auto answer =
      invoke(host, "tauri_api", {{"path", "/api/job?id=1"}, {"method", "get"}, {"body", "x"}});
  // The router's text comes back as a JSON string, quoted and escaped, and the host receives path,
  // query and lower-case method exactly as given.
  EXPECT_EQ(answer.value(), R"("{\"ok\":true}")");
  ASSERT_EQ(host.api_calls.size(), 1u);
  EXPECT_EQ(host.api_calls[0].path, "/api/job?id=1");
  EXPECT_EQ(host.api_calls[0].method, "get");
  EXPECT_EQ(host.api_calls[0].body, "x");
  // A failed API answer is passed through unchanged.
  host.api_answer = fail("内部任务执行失败: busy");
  EXPECT_EQ(invoke(host, "tauri_api", {{"path", "/"}}).error(), "内部任务执行失败: busy");
}

TEST(Commands, WindowCommands) {
  FakeHost host;
  // The host starts unmaximised and toggling answers the new state. With a tray, close and hide
  // both hide the window, minimize answers null, and the state queries add no step.
  EXPECT_EQ(invoke(host, "toggle_maximize_window").value(), "true");
  EXPECT_EQ(invoke(host, "is_window_maximized").value(), "true");
  EXPECT_EQ(invoke(host, "toggle_maximize_window").value(), "false");
  EXPECT_EQ(invoke(host, "close_window").value(), "true");
  EXPECT_EQ(invoke(host, "hide_to_tray").value(), "true");
  EXPECT_EQ(invoke(host, "is_tray_shown").value(), "true");
  EXPECT_EQ(invoke(host, "minimize_window").value(), "null");
  EXPECT_EQ(host.steps,
            (std::vector<std::string>{"maximize", "unmaximize", "hide", "hide", "minimize"}));
  // Without a tray host the window is minimised and the answers say so.
  FakeHost no_tray;
  no_tray.tray = false;
  EXPECT_EQ(invoke(no_tray, "close_window").value(), "false");
  EXPECT_EQ(invoke(no_tray, "hide_to_tray").value(), "false");
  EXPECT_EQ(invoke(no_tray, "is_tray_shown").value(), "false");
  // Without a tray, close and hide each minimise once and answer false, and is_tray_shown adds no
  // step.
  EXPECT_EQ(no_tray.steps, (std::vector<std::string>{"minimize", "minimize"}));
  FakeHost failing;
  failing.failing_step = "unminimize";
  // show_window runs its steps in order and stops at the first failure, answering with that step's
  // error.
  EXPECT_EQ(invoke(failing, "show_window").error(), "unminimize failed");
  EXPECT_EQ(failing.steps, (std::vector<std::string>{"show", "unminimize"}));  // focus not tried
}

TEST(Commands, OpenFolderOfAFileOpensItsFolder) {
  fakes::TempDir dir;
  fakes::write_file(dir.path() / "note.md", "# note");
  FakeHost host;
  EXPECT_EQ(invoke(host, "open_folder", {{"path", (dir.path() / "note.md").string()}}).value(),
            "null");
  EXPECT_EQ(invoke(host, "open_folder", {{"path", dir.path().string()}}).value(), "null");
  ASSERT_EQ(host.launched.size(), 2u);
  EXPECT_EQ(host.launched[0], "file://" + dir.path().string());
  EXPECT_EQ(host.launched[1], "file://" + dir.path().string());

  std::string missing = (dir.path() / "gone/x").string();
  // The error text carries the full missing path.
  EXPECT_EQ(invoke(host, "open_folder", {{"path", missing}}).error(), "目录不存在: " + missing);
}

TEST(Commands, OpenFolderOfABareFileNameUsesTheCurrentFolder) {
  fakes::TempDir dir;
  fakes::write_file(dir.path() / "bare.md", "x");
  auto saved = std::filesystem::current_path();
  // The current folder is process-wide, so it is restored right after the call and before any
  // assertion can return early.
  std::filesystem::current_path(dir.path());
  FakeHost host;
  auto answer = invoke(host, "open_folder", {{"path", "bare.md"}});
  std::filesystem::current_path(saved);
  EXPECT_TRUE(answer);
  ASSERT_EQ(host.launched.size(), 1u);
  // A bare name has an empty parent, which is taken as "." under the current folder, so the URI
  // ends in "/.".
  EXPECT_EQ(host.launched[0], "file://" + dir.path().string() + "/.");
}

// The folder the next note goes to, read as the service reads the output
// field, from a start folder with a home folder inside it.
TEST(Commands, OutputFolderIsWhereTheNextNoteGoes) {
  fakes::TempDir dir;
  const std::filesystem::path start = dir.path() / "start";
  const std::filesystem::path home = dir.path() / "home";
  std::filesystem::create_directories(start / "sub");
  std::filesystem::create_directories(home / "kept");
  fakes::write_file(start / "file.md", "x");
  // HOME points into the temporary folder so "~" resolves there, and StartIn restores the current
  // folder when the test ends.
  fakes::ScopedEnv env("HOME", home.string());
  struct StartIn {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit StartIn(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
    ~StartIn() { std::filesystem::current_path(saved); }
  } start_in(start);
  struct Case {
    Json outdir;  // null: not given
    std::filesystem::path path;
    bool exists;
  } cases[] = {
      {nullptr, start, true},
      {"", start, true},
      {" \u3000", start, true},
      {"sub", start / "sub", true},
      {"notes", start / "notes", false},
      {(dir.path() / "elsewhere").string(), dir.path() / "elsewhere", false},
      {"~", home, true},
      {" ~/kept ", home / "kept", true},
      {"~/notes", home / "notes", false},
      {"~user", start / "~user", false},
      {"file.md", start / "file.md", false},  // a file, not a folder
  };
  for (const Case& c : cases) {
    FakeHost host;
    Json args = c.outdir.is_null() ? Json::object() : Json{{"outdir", c.outdir}};
    auto answer = invoke(host, "get_output_folder", args);
    if (!answer) {
      ADD_FAILURE() << c.outdir.dump() << ": " << answer.error();
      continue;
    }
    // Parsing the answer compares the JSON values regardless of key order.
    EXPECT_EQ(Json::parse(*answer), (Json{{"exists", c.exists}, {"path", c.path.string()}}))
        << c.outdir.dump();
    // Resolving the folder is read-only: nothing is launched and no window step is taken.
    EXPECT_TRUE(host.launched.empty() && host.steps.empty()) << c.outdir.dump();
  }
  FakeHost host;
  auto mistyped = invoke(host, "get_output_folder", {{"outdir", 5}});
  // A non-text outdir is rejected rather than treated as missing.
  ASSERT_FALSE(mistyped);
  EXPECT_EQ(mistyped.error(), "命令 get_output_folder 的参数 outdir 应为文本");
}

TEST(Commands, RevealPath) {
  fakes::TempDir dir;
  fakes::write_file(dir.path() / "a b.md", "x");
  FakeHost host;
  // A file is shown through show_items with a percent-encoded URI, where the space becomes %20; a
  // folder is launched directly.
  EXPECT_TRUE(invoke(host, "reveal_path", {{"path", (dir.path() / "a b.md").string()}}));
  EXPECT_TRUE(invoke(host, "reveal_path", {{"path", dir.path().string()}}));
  EXPECT_EQ(host.shown_items,
            std::vector<std::string>{"file://" + dir.path().string() + "/a%20b.md"});
  EXPECT_EQ(host.launched, std::vector<std::string>{"file://" + dir.path().string()});
  // A relative path that does not exist fails before anything is launched.
  EXPECT_EQ(invoke(host, "reveal_path", {{"path", "no/such/file.md"}}).error(),
            "路径不存在: no/such/file.md");
  // launch_outcome governs both showing items and launching, and the error prefix tells a file
  // apart from a folder.
  host.launch_outcome = fail("no file manager");
  EXPECT_EQ(invoke(host, "reveal_path", {{"path", (dir.path() / "a b.md").string()}}).error(),
            "无法在文件管理器中定位: no file manager");
  EXPECT_EQ(invoke(host, "reveal_path", {{"path", dir.path().string()}}).error(),
            "无法打开目录: no file manager");
}

TEST(Commands, OpenFileAndLinks) {
  fakes::TempDir dir;
  fakes::write_file(dir.path() / "n.md", "x");
  FakeHost host;
  EXPECT_TRUE(invoke(host, "open_file", {{"path", (dir.path() / "n.md").string()}}));
  EXPECT_TRUE(invoke(host, "open_external_url", {{"url", "https://example.test/a?b=1"}}));
  // The scheme is compared without regard to case; of the refused links, "http:x" shows that a
  // bare "http:" is not enough.
  EXPECT_TRUE(invoke(host, "open_external_url", {{"url", "HTTP://example.test/"}}));
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://x", "", "http:x"}) {
    EXPECT_EQ(invoke(host, "open_external_url", {{"url", url}}).error(),
              "无法在浏览器中打开链接: 只能打开 http: 或 https: 链接")
        << url;
  }
  // One file and two links were launched; the refused links launched nothing.
  EXPECT_EQ(host.launched.size(), 3u);
  host.launch_outcome = fail("no handler");
  // The missing "x.md" still reaches the launch and reports its error, so open_file does not check
  // that the file exists first.
  EXPECT_EQ(invoke(host, "open_file", {{"path", "x.md"}}).error(), "无法打开文件: no handler");
  EXPECT_EQ(invoke(host, "open_external_url", {{"url", "https://a.test"}}).error(),
            "无法在浏览器中打开链接: no handler");
}

TEST(Commands, ATextHoldingANulIsRefusedNotCutShort) {
  fakes::TempDir dir;
  fakes::write_file(dir.path() / "n.md", "x");
  const std::string file = (dir.path() / "n.md").string();
  // Each text holds a NUL. Cut at the NUL, each would name something that exists, so the expected
  // errors quoting the full text show it is checked whole.
  const std::string cut_file = file + std::string(1, '\0') + "/junk";
  const std::string cut_folder = dir.path().string() + std::string(1, '\0') + "junk";
  FakeHost host;
  EXPECT_EQ(invoke(host, "open_folder", {{"path", cut_file}}).error(), "目录不存在: " + cut_file);
  EXPECT_EQ(invoke(host, "open_folder", {{"path", cut_folder}}).error(),
            "目录不存在: " + cut_folder);
  EXPECT_EQ(invoke(host, "reveal_path", {{"path", cut_file}}).error(), "路径不存在: " + cut_file);
  EXPECT_EQ(invoke(host, "reveal_path", {{"path", cut_folder}}).error(),
            "路径不存在: " + cut_folder);
  // open_file names the NUL itself in its error instead of saying the path is missing.
  EXPECT_EQ(invoke(host, "open_file", {{"path", cut_file}}).error(),
            "无法打开文件: 路径含有空字符");
  // The explicit length of 10 keeps the NUL and "b" inside the string.
  EXPECT_EQ(invoke(host, "open_external_url", {{"url", std::string("http://a\0b", 10)}}).error(),
            "无法在浏览器中打开链接: 只能打开 http: 或 https: 链接");
  EXPECT_TRUE(host.launched.empty());
  EXPECT_TRUE(host.shown_items.empty());
}

TEST(Commands, TheClipboardAnswersTextNullOrHowToPaste) {
  struct Case {
    const char* name;
    // Clipboard text is answered as an escaped JSON string, no text as null, and a failure is
    // passed through with its message.
    Result<std::optional<std::string>> clipboard;
    Result<std::string> answer;
  };
  const Case cases[] = {
      {"text", std::optional<std::string>("https://b23.tv/x \"1\""),
       std::string(R"("https://b23.tv/x \"1\"")")},
      {"no text", std::optional<std::string>(), std::string("null")},
      {"no focus", fail("请按 Ctrl+V 粘贴"), fail("请按 Ctrl+V 粘贴")},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.clipboard = c.clipboard;
    EXPECT_EQ(invoke(host, "read_clipboard"), c.answer) << c.name;
  }
}

TEST(Commands, PickFolderAndSecrets) {
  FakeHost host;
  // With nothing picked the answer is null; a picked path comes back as a JSON string with its
  // non-ASCII characters kept.
  EXPECT_EQ(invoke(host, "pick_folder").value(), "null");
  host.picked = "/home/u/笔记";
  EXPECT_EQ(invoke(host, "pick_folder").value(), "\"/home/u/笔记\"");
  EXPECT_EQ(invoke(host, "secret_load", {{"name", "cookie"}}).value(), "\"stored-cookie\"");
  EXPECT_EQ(invoke(host, "secret_store", {{"name", "asr_key"}, {"value", "k"}}).value(), "null");
  EXPECT_EQ(invoke(host, "secret_clear", {{"name", "cookie"}}).value(), "null");
  // With secret_failure set, the call fails with the host's error but is still logged, which
  // accounts for the second clear in the list.
  host.secret_failure = true;
  EXPECT_EQ(invoke(host, "secret_clear", {{"name", "cookie"}}).error(), "keyring locked");
  EXPECT_EQ(host.secret_calls, (std::vector<std::string>{"load cookie", "store asr_key=k",
                                                         "clear cookie", "clear cookie"}));
}

TEST(Commands, EndpointsComeFromTheSharedSet) {
  Endpoints endpoints;
  endpoints.web_base = "http://127.0.0.1:9/web";
  endpoints.space_base = "http://127.0.0.1:9/space";
  // ScopedEndpoints installs the shared set for this scope; the answer lists its keys in
  // alphabetical order.
  fakes::ScopedEndpoints scoped(endpoints);
  FakeHost host;
  EXPECT_EQ(invoke(host, "get_endpoints").value(),
            R"({"space_base":"http://127.0.0.1:9/space","web_base":"http://127.0.0.1:9/web"})");
}

TEST(Commands, DesktopInfoSaysWhereAMinimisedWindowComesBackAndWhichStoreKeepsSecrets) {
  struct Case {
    std::optional<std::string> desktop;  // XDG_CURRENT_DESKTOP, nullopt: unset
    const char* place;
    const char* store;
  } cases[] = {
      {"GNOME", "activities", "gnome-keyring"},
      {"ubuntu:GNOME", "activities", "gnome-keyring"},
      {"pop:GNOME", "activities", "gnome-keyring"},
      {"gnome", "activities", "gnome-keyring"},
      {"GNOME:", "activities", "gnome-keyring"},
      // built on GNOME, with a panel that lists the windows
      {"Budgie:GNOME", "window-list", "gnome-keyring"},
      {"zorin:GNOME", "window-list", "gnome-keyring"},
      {"GNOME-Classic:GNOME", "window-list", "gnome-keyring"},
      {"GNOME-Flashback:GNOME", "window-list", "gnome-keyring"},
      {"ubuntu", "window-list", "gnome-keyring"},
      {"KDE", "window-list", "kwallet"},
      {"kde", "window-list", "kwallet"},
      {"XFCE", "window-list", "gnome-keyring"},
      {"LXQt", "window-list", "gnome-keyring"},
      {"X-Cinnamon", "window-list", "gnome-keyring"},
      {"GNOMEish", "window-list", "gnome-keyring"},
      {"KDEish", "window-list", "gnome-keyring"},
      {"", "window-list", "gnome-keyring"},
      {std::nullopt, "window-list", "gnome-keyring"},
  };
  for (const Case& c : cases) {
    // A nullopt value leaves XDG_CURRENT_DESKTOP unset for this case.
    fakes::ScopedEnv env("XDG_CURRENT_DESKTOP", c.desktop);
    FakeHost host;
    EXPECT_EQ(
        invoke(host, "get_desktop_info").value(),
        std::string(R"({"restore_from":")") + c.place + R"(","secret_store":")" + c.store + "\"}")
        << c.desktop.value_or("(unset)");
    EXPECT_TRUE(host.steps.empty());
  }
}

}  // namespace
}  // namespace lorvane::shell
