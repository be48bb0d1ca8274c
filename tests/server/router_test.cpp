// The API router: method and path matching, the constant replies byte for
// byte, the parameter rules of the search route, the job and login routes
// against the platform fake, and the desktop routes (the built-in link
// opener with a fake xdg-open on PATH, and an installed desktop).
#include "server/router.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "bilibili/api_paths.hpp"
#include "common/json.hpp"
#include "common/open_files_limit.hpp"
#include "fakes/platform_fixture.hpp"
#include "fakes/test_support.hpp"
#include "server/desktop.hpp"
#include "server/routes.hpp"

namespace lorvane::server {
namespace {

using namespace std::chrono_literals;
using fakes::json_reply;
using ::testing::HasSubstr;

// route_api takes a method, a target and a body and returns the reply text; these two replies must
// match exactly, including key order and number form.
TEST(Router, ConstantRepliesByteForByte) {
  const struct {
    const char* method;
    const char* target;
    std::string expected;
  } cases[] = {
      {"GET", "/api/ping", R"({"ok":true})"},
      {"GET", "/api/health",
       R"({"engine_errors":{},"engines":{"cloud":true,"vosk":false,"whisper":false},"ok":true,)"
       R"("transcribe":true,"version":"0.4.8","whisper_deps":{"available":false,"done":0.0,)"
       R"("import_error":null,"installable":false,"installed":false,"last_error":null,)"
       R"("phase":"","running":false,"size_mb":0,"total":0.0}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(route_api(c.method, c.target, ""), c.expected) << c.target;
}

// The engine status says whether a local speech service is set.
TEST(Router, TheEngineStatusFollowsTheLocalSpeechService) {
  // A value of only a space counts as unset, and either of the two variables is enough to mark the
  // service as set.
  const struct {
    const char* name;
    std::optional<std::string> lorvane, pelthorn;
    const char* installed;
    const char* phase;
  } cases[] = {
      {"none set", std::nullopt, std::nullopt, "false",
       "未设置本地语音识别服务：本机方案无法转写，可设置 LORVANE_STT_URL 或改选云端转写"},
      {"blank", " ", std::nullopt, "false",
       "未设置本地语音识别服务：本机方案无法转写，可设置 LORVANE_STT_URL 或改选云端转写"},
      {"LORVANE_STT_URL", "http://127.0.0.1:9/stt", std::nullopt, "true",
       "已设置本地语音识别服务：本机方案经由它转写"},
      {"PELTHORN_STT_URL", std::nullopt, "http://127.0.0.1:9/stt", "true",
       "已设置本地语音识别服务：本机方案经由它转写"},
  };
  for (const auto& c : cases) {
    // Each case sets both variables for its own scope; nullopt leaves one unset.
    fakes::ScopedEnv env("LORVANE_STT_URL", c.lorvane);
    env.set("PELTHORN_STT_URL", c.pelthorn);
    EXPECT_EQ(route_api("GET", "/api/deps", ""),
              fmt::format(R"({{"done":0.0,"import_error":null,"installable":false,)"
                          R"("installed":{},"last_error":null,"phase":"{}","running":false,)"
                          R"("size_mb":0,"total":0.0}})",
                          c.installed, c.phase))
        << c.name;
    // The install route never installs anything: it reports 100 of 100 along with the same
    // installed flag as the status route.
    EXPECT_EQ(route_api("POST", "/api/deps/install", ""),
              fmt::format(R"({{"done":100.0,"installable":false,"installed":{},"last_error":null,)"
                          R"("phase":"本程序不安装任何依赖：本地转写需要另行设置本地语音识别服务",)"
                          R"("running":false,"size_mb":0,"total":100.0}})",
                          c.installed))
        << c.name;
  }
}

// The method is upper-cased, by full Unicode rules as ß → SS shows, and the query is dropped both
// before matching and in the message. The path must match exactly: no trailing slash, case
// folding, dot segments or percent decoding. Each route answers only its own method, and an
// invalid UTF-8 byte is shown as U+FFFD.
TEST(Router, MethodAndPathMatching) {
  const struct {
    const char* method;
    const char* target;
    std::string expected;
  } cases[] = {
      {"get", "/api/ping", R"({"ok":true})"},
      {"Get", "/api/ping?x=1&token=abc", R"({"ok":true})"},
      {"GET", "/api/ping/", R"({"error":"未找到接口: GET /api/ping/"})"},
      {"GET", "/API/PING", R"({"error":"未找到接口: GET /API/PING"})"},
      {"GET", "/api/pin", R"({"error":"未找到接口: GET /api/pin"})"},
      {"GET", "/api/pingx", R"({"error":"未找到接口: GET /api/pingx"})"},
      {"GET", "/api/../api/ping", R"({"error":"未找到接口: GET /api/../api/ping"})"},
      {"GET", "/api/%70ing", R"({"error":"未找到接口: GET /api/%70ing"})"},
      {"DELETE", "/api/job?id=1", R"({"error":"未找到接口: DELETE /api/job"})"},
      {"GET", "/api/fetch", R"({"error":"未找到接口: GET /api/fetch"})"},
      {"POST", "/api/job", R"({"error":"未找到接口: POST /api/job"})"},
      {"POST", "/api/ping", R"({"error":"未找到接口: POST /api/ping"})"},
      {"GET", "/api/frame?note=a&src=b", R"({"error":"未找到接口: GET /api/frame"})"},
      {"GET", "/", R"({"error":"未找到接口: GET /"})"},
      {"GET", "", R"({"error":"未找到接口: GET "})"},
      {"straße", "/x?y", R"({"error":"未找到接口: STRASSE /x"})"},
      {"GET", "/x\xFF", R"({"error":"未找到接口: GET /x�"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(route_api(c.method, c.target, ""), c.expected) << c.method << " " << c.target;
  }
}

// Unknown paths and unknown methods count as never waiting; search, login, fetch, open-url and
// pick-folder may wait. The method is matched regardless of case here too.
TEST(Router, RoutesThatNeverWait) {
  const struct {
    const char* method;
    const char* target;
    bool never_waits;
  } cases[] = {
      {"GET", "/api/job?id=1", true},      {"get", "/api/ping", true},
      {"GET", "/api/deps", true},          {"GET", "/api/health", true},
      {"POST", "/api/deps/install", true}, {"DELETE", "/api/job", true},
      {"GET", "/elsewhere", true},         {"GET", "/api/search?q=a", false},
      {"GET", "/api/login/qr", false},     {"GET", "/api/login/poll?key=k", false},
      {"GET", "/api/login/user", false},   {"POST", "/api/fetch", false},
      {"post", "/api/open-url", false},    {"POST", "/api/pick-folder", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(route_never_waits(c.method, c.target), c.never_waits) << c.method << " " << c.target;
  }
}

// Only ASCII decimal digits with at most one leading '+' are accepted; whitespace, signs other
// than a single '+', hex, exponent, fractions, non-ASCII digits and values above the uint64
// maximum fall back to the default 8. Leading zeros and 0 itself are kept.
TEST(Router, LimitForms) {
  const struct {
    const char* text;
    std::uint64_t expected;
  } cases[] = {
      {"", 8},
      {"abc", 8},
      {"-1", 8},
      {"+5", 5},
      {"5", 5},
      {"0", 0},
      {"007", 7},
      {" 5", 8},
      {"5 ", 8},
      {"+", 8},
      {"++5", 8},
      {"+-5", 8},
      {"0x10", 8},
      {"1e3", 8},
      {"5.0", 8},
      {"٣", 8},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_limit(c.text, 8), c.expected) << c.text;
}

// Text that fails to parse, or has anything after the value, becomes an empty object; valid JSON
// of any type is returned as it is, with surrounding whitespace allowed.
TEST(Router, BodyThatIsNotJsonReadsAsEmptyObject) {
  EXPECT_EQ(body_json_or_empty(""), Json::object());
  EXPECT_EQ(body_json_or_empty("{"), Json::object());
  EXPECT_EQ(body_json_or_empty("{} x"), Json::object());
  EXPECT_EQ(body_json_or_empty("[1]"), Json::array({1}));
  EXPECT_EQ(body_json_or_empty(" \"t\" "), Json("t"));
}

class RouterPlatform : public fakes::PlatformFixture {
 protected:
  // The fake platform's combined search returns one video group holding count items.
  void answer_videos(int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) items.push_back({{"bvid", "BV" + std::to_string(i)}});
    const Json data{{"result", Json::array({Json{{"result_type", "video"}, {"data", items}}})}};
    server_->on(std::string(bilibili::api::SEARCH_ALL),
                json_reply(dump_json(Json{{"code", 0}, {"data", data}})));
  }
  // The typed search returns count author entries with mids 1..count.
  void answer_authors(int count) {
    Json items = Json::array();
    for (int i = 1; i <= count; ++i) items.push_back({{"mid", i}, {"uname", "u"}});
    server_->on(std::string(bilibili::api::SEARCH_TYPE),
                json_reply(dump_json(Json{{"code", 0}, {"data", {{"result", items}}}})));
  }
  // A reply that is not JSON records a failure and yields null, so the remaining cases still run.
  static Json get(const std::string& target) {
    auto parsed = parse_json(route_api("GET", target, ""));
    EXPECT_TRUE(parsed) << target;
    return parsed ? *parsed : Json();
  }
};

// Twelve items per kind let a limit above the default 8 show that the route truncates.
TEST_F(RouterPlatform, SearchParameters) {
  answer_videos(12);
  answer_authors(12);
  const struct {
    const char* query;
    std::size_t results;
    bool author;
  } cases[] = {
      {"q=k", 8, false},
      {"q=k&limit=abc", 8, false},
      {"q=k&limit=-1", 8, false},
      {"q=k&limit=%2B5", 5, false},
      {"q=k&limit=0", 0, false},
      {"q=k&limit=3&limit=4", 4, false},
      {"q=k&type=author", 8, true},
      {"q=k&type=author&limit=2", 2, true},
      {"q=k&type=Author", 8, false},
      {"q=k&type=author+", 8, false},
  };
  for (const auto& c : cases) {
    const Json reply = get(std::string("/api/search?") + c.query);
    ASSERT_TRUE(reply.contains("results")) << c.query << " " << reply.dump();
    EXPECT_EQ(reply["results"].size(), c.results) << c.query;
    EXPECT_EQ(reply.contains("type"), c.author) << c.query;
    if (c.author) {
      EXPECT_EQ(reply["type"], "author") << c.query;
    }
    // A video reply holds only "results"; an author reply also carries "type".
    EXPECT_EQ(reply.size(), c.author ? 2u : 1u) << c.query;
  }
  const auto requests = server_->requests_to(std::string(bilibili::api::SEARCH_ALL));
  ASSERT_FALSE(requests.empty());
  // The query text is passed on to the platform as its keyword parameter.
  EXPECT_EQ(requests.front().param("keyword").value_or(""), "k");
}

TEST_F(RouterPlatform, SearchFailureIsAnErrorObject) {
  // An empty query is refused before any request reaches the platform.
  const Json reply = get("/api/search?q=");
  ASSERT_EQ(reply.size(), 1u) << reply.dump();
  EXPECT_TRUE(reply["error"].is_string());
  EXPECT_TRUE(server_->requests().empty());
  // A non-zero code from the platform turns into an error object without results.
  server_->on(std::string(bilibili::api::SEARCH_ALL), json_reply(R"({"code":-400,"message":"x"})"));
  const Json failed = get("/api/search?q=k");
  ASSERT_TRUE(failed.contains("error")) << failed.dump();
  EXPECT_FALSE(failed.contains("results"));
}

// The QR session holds the key from the test data and two more fields, three in all.
TEST_F(RouterPlatform, LoginRoutes) {
  server_->on(std::string(bilibili::api::QR_GENERATE),
              json_reply(fakes::read_test_data("platform/qrcode_generate.json")));
  const Json session = get("/api/login/qr");
  EXPECT_EQ(session["key"], "8587cf8106a0b863c46d6bab913537f6") << session.dump();
  EXPECT_EQ(session.size(), 3u);

  server_->on(std::string(bilibili::api::QR_POLL),
              json_reply(R"({"code":0,"data":{"code":86101,"message":"未扫码","url":""}})"));
  const Json waiting = get("/api/login/poll?key=abc");
  EXPECT_EQ(waiting["status"], "waiting") << waiting.dump();
  const auto polls = server_->requests_to(std::string(bilibili::api::QR_POLL));
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].param("qrcode_key").value_or(""), "abc");

  // A poll reply that is not JSON gives an error status with a message string, exactly two fields.
  server_->on(std::string(bilibili::api::QR_POLL), json_reply("not json"));
  const Json failed = get("/api/login/poll?key=abc");
  EXPECT_EQ(failed["status"], "error") << failed.dump();
  EXPECT_TRUE(failed["message"].is_string());
  EXPECT_EQ(failed.size(), 2u);

  // A failed QR request gives an object with only an error string.
  server_->on(std::string(bilibili::api::QR_GENERATE), json_reply("<html>", 503));
  const Json no_session = get("/api/login/qr");
  EXPECT_EQ(no_session.size(), 1u) << no_session.dump();
  EXPECT_TRUE(no_session["error"].is_string());

  // An empty cookie yields an empty user object.
  EXPECT_EQ(route_api("GET", "/api/login/user?cookie=", ""), R"({"user":{}})");
}

// An empty fetch body still starts a job, which then fails for lack of a video link without ever
// calling the platform.
TEST_F(RouterPlatform, FetchStartsAJobAndTheJobRouteReadsIt) {
  const Json started = *parse_json(route_api("POST", "/api/fetch", ""));
  ASSERT_TRUE(started["job"].is_string()) << started.dump();
  const std::string id = started["job"];
  EXPECT_EQ(id.size(), 32u);
  Json record;
  // The job runs on its own thread, so the route is polled until the record leaves the running
  // state or 20 s pass.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    // The last id wins: the unknown one before it is not looked up.
    record = get("/api/job?id=unknown&id=" + id);
    if (record.value("status", "") != "running") break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(record["status"], "error") << record.dump();
  EXPECT_THAT(record["error"].get<std::string>(), HasSubstr("请输入 B 站视频链接"));
  // With the ids in the other order, the unknown one is looked up, and a missing id is not found
  // either.
  EXPECT_EQ(route_api("GET", "/api/job?id=" + id + "&id=unknown", ""),
            R"({"error":"任务不存在或已结束"})");
  EXPECT_EQ(route_api("GET", "/api/job", ""), R"({"error":"任务不存在或已结束"})");
  EXPECT_TRUE(server_->requests().empty());
}

// A fake xdg-open on PATH that writes its soft limit of open descriptors,
// then each argument on its own line.
class LinkOpener : public ::testing::Test {
 protected:
  // Clearing the desktop makes open-url use the built-in opener, which will find this script first
  // on PATH.
  void SetUp() override {
    set_desktop({});
    record_ = dir_.path() / "args";
    limit_ = dir_.path() / "limit";
    const auto script = dir_.path() / "xdg-open";
    // The script writes to a temporary file and then renames it, so recorded() never reads a
    // half-written list.
    fakes::write_file(script, "#!/bin/sh\nulimit -Sn > '" + limit_.string() +
                                  "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                  record_.string() + ".tmp'\nmv '" + record_.string() + ".tmp' '" +
                                  record_.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    // Kept in an optional so that a test can drop this PATH and set its own.
    path_.emplace("PATH", dir_.path().string() + ":/usr/bin:/bin");
  }
  // The opener can still be running when route_api returns, so this waits up to 5 s; "<nothing>"
  // makes a missing file show up as a clear mismatch.
  std::string recorded() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!std::filesystem::exists(record_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return std::filesystem::exists(record_) ? fakes::read_file(record_) : "<nothing>";
  }

  fakes::TempDir dir_;
  std::filesystem::path record_;
  std::filesystem::path limit_;
  std::optional<fakes::ScopedEnv> path_;
};

TEST_F(LinkOpener, OpensTheLinkAsOneArgumentWithoutAShell) {
  // The space, command substitution, quotes and backtick would be split or run by a shell; the
  // script must get them back as one unchanged argument, and the marker file must not appear.
  const std::string url = "https://example.com/a b?x=1&y=$(touch /tmp/lorvane-pwned);'\"`";
  EXPECT_EQ(route_api("POST", "/api/open-url", dump_json(Json{{"url", url}})), R"({"ok":true})");
  EXPECT_EQ(recorded(), url + "\n");
  EXPECT_FALSE(std::filesystem::exists("/tmp/lorvane-pwned"));
}

// The service raises the process's soft limit; programs that still use
// select() must not inherit it.
TEST_F(LinkOpener, TheOpenerStartsWithTheSoftLimitOfBeforeTheRaise) {
  // Lowers the soft limit to 512 for this test; if the hard limit does not allow that, the test is
  // skipped.
  const fakes::ScopedOpenFilesLimit limit(512);
  if (!limit.lowered()) GTEST_SKIP() << "hard limit of open files too low";
  // After the raise, the opener's own ulimit -Sn must still print 512.
  raise_open_files_limit();
  ASSERT_GT(fakes::open_files_soft_limit(), 512u);
  EXPECT_EQ(route_api("POST", "/api/open-url", R"({"url":"https://example.com/"})"),
            R"({"ok":true})");
  EXPECT_EQ(recorded(), "https://example.com/\n");
  EXPECT_EQ(fakes::read_file(limit_), "512\n");
}

TEST_F(LinkOpener, OpensAnExistingPathAsItsAbsolutePath) {
  // A file whose name reads like an option, opened by a relative path.
  fakes::write_file(dir_.path() / "-n.md", "x");
  const auto saved = std::filesystem::current_path();
  // The path is resolved against the working directory, which is restored right after the call so
  // later code runs in the original one.
  std::filesystem::current_path(dir_.path());
  const std::string reply = route_api("POST", "/api/open-url", R"({"url":"-n.md"})");
  std::filesystem::current_path(saved);
  EXPECT_EQ(reply, R"({"ok":true})");
  EXPECT_EQ(recorded(), (dir_.path() / "-n.md").string() + "\n");  // never taken for an option
}

// A string that is not an http(s) link is opened only if it names an existing file; an embedded
// NUL or a missing path is refused even next to an existing file.
TEST_F(LinkOpener, OnlyWebLinksAndExistingPathsAreOpened) {
  fakes::write_file(dir_.path() / "app.desktop", "[Desktop Entry]\n");
  const std::string refused = R"({"error":"只能打开 http: 或 https: 链接或本机已有的路径"})";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"no body", ""},
      {"not JSON", "https://example.com"},
      {"url not a string", R"({"url":5})"},
      {"empty", R"({"url":""})"},
      {"option-like", R"({"url":"--help"})"},
      {"script link", R"x({"url":"javascript:alert(1)"})x"},
      {"data link", R"x({"url":"data:text/html,<script>alert(1)</script>"})x"},
      {"file link", R"({"url":"file:///etc/passwd"})"},
      {"missing desktop file", R"({"url":"/no/such/app.desktop"})"},
      {"other scheme", R"({"url":"smb://host/share"})"},
      {"NUL in a link", R"({"url":"https://a\u0000b"})"},
      {"NUL in a path", dump_json(Json{{"url", (dir_.path() / "app.desktop").string() +
                                                   std::string(1, '\0') + "x"}})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(route_api("POST", "/api/open-url", c.body), refused) << c.name;
  // Gives an opener that was wrongly started time to write its record before its absence is
  // checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(LinkOpener, AnOpenerThatCannotStartIsReported) {
  const struct {
    const char* name;
    const char* content;  // of an xdg-open first on PATH; null: none there
    mode_t mode;
    const char* expected;
  } cases[] = {
      {"missing", nullptr, 0, "无法打开链接: No such file or directory"},
      {"not executable", "#!/bin/sh\n", 0644, "无法打开链接: Permission denied"},
      {"no program inside",
       "\x7f"
       "ELF broken",
       0755, "无法打开链接: Exec format error"},
  };
  // Drops the fixture's PATH so that each case's PATH holds only its own directory.
  path_.reset();
  for (const auto& c : cases) {
    fakes::TempDir first;
    if (c.content != nullptr) {
      fakes::write_file(first.path() / "xdg-open", c.content);
      ::chmod((first.path() / "xdg-open").c_str(), c.mode);
    }
    fakes::ScopedEnv path("PATH", first.path().string());
    // The system's error text for the failed start follows the reply's fixed prefix.
    const Json reply = *parse_json(route_api("POST", "/api/open-url", R"({"url":"https://a"})"));
    EXPECT_EQ(reply, Json({{"error", c.expected}})) << c.name;
  }
}

TEST(DesktopRoutes, InstalledDesktopAndItsAbsence) {
  set_desktop({});
  // With no desktop installed, picking a folder reads as cancelled.
  EXPECT_EQ(route_api("POST", "/api/pick-folder", ""), R"({"cancelled":true})");

  std::vector<std::string> seen;
  std::optional<std::string> chosen = "/home/u/笔记";
  // An installed desktop takes over both routes: open_url gets the link untrimmed and unchecked,
  // and its failure message is passed through.
  set_desktop({.open_url = [&](const std::string& url) -> Result<void> {
                 seen.push_back(url);
                 if (url == "bad") return fail("launcher says no");
                 return {};
               },
               .pick_folder =
                   [&](const std::string& title) {
                     seen.push_back(title);
                     return chosen;
                   }});
  // The body is ignored; the picker gets the route's fixed title, and a nullopt choice reads as
  // cancelled.
  EXPECT_EQ(route_api("POST", "/api/pick-folder", "ignored"), R"({"path":"/home/u/笔记"})");
  chosen.reset();
  EXPECT_EQ(route_api("post", "/api/pick-folder", ""), R"({"cancelled":true})");
  EXPECT_EQ(route_api("POST", "/api/open-url", R"({"url":"bad"})"),
            R"({"error":"launcher says no"})");
  EXPECT_EQ(route_api("POST", "/api/open-url", R"({"url":"  /tmp/a.md "})"), R"({"ok":true})");
  // Pick-folder answers only POST.
  EXPECT_EQ(route_api("GET", "/api/pick-folder", ""),
            R"({"error":"未找到接口: GET /api/pick-folder"})");
  set_desktop({});
  // The desktop saw both picker titles and both links in call order, including "bad", which the
  // built-in opener would have refused.
  EXPECT_EQ(seen, (std::vector<std::string>{"选择笔记保存目录", "选择笔记保存目录", "bad",
                                            "  /tmp/a.md "}));
}

}  // namespace
}  // namespace lorvane::server
