// The page in the real program (lorvane-desktop on the private desktop of
// run-gui.sh), driven through WebKitWebDriver, with the real service behind
// it and a loopback fake of the platform (video with subtitles and storyboard,
// search, QR login). Spies around the bridge and fetch show the road taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "app_instance.hpp"
#include "bilibili/api_paths.hpp"
#include "common/json.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/fake_sheet_jpeg.hpp"
#include "fakes/fake_video.hpp"
#include "fakes/test_support.hpp"
#include "process.hpp"
#include "webdriver.hpp"

namespace lorvane::gui_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::json_reply;

// Gives back every line of the file named by LORVANE_RECORDER_LOG, one entry per line, as the log
// of what the program was asked to open. Without that variable the list is always empty, so a test
// that waits for the list to grow past an earlier size times out instead of passing.
std::vector<std::string> recorded() {
  std::vector<std::string> lines;
  const char* path = std::getenv("LORVANE_RECORDER_LOG");
  if (!path) return lines;
  std::ifstream in(path);
  // The whole file is read again on each call. Callers poll by comparing sizes, so a call costs a
  // full read of everything opened so far.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the recorder was asked to open after its first `before` lines, sorted,
// once there are `count` of them (fewer when the wait gave up).
std::vector<std::string> recorded_after(std::size_t before, std::size_t count) {
  // Filled anew on each poll, so after the wait it holds what the last poll saw, even when that is
  // fewer than `count`.
  std::vector<std::string> lines;
  wait_until(
      [&] {
        auto all = recorded();
        // `before` is clamped to the list's size, so a log shorter than the caller's earlier count
        // gives an empty tail instead of an iterator past the end. For example, before = 5 with 3
        // lines starts at the end and yields nothing.
        lines.assign(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
        // At least `count` entries ends the wait; any extra entries stay in the result, so an
        // exact comparison by the caller still notices them.
        return lines.size() >= count;
      },
      10s);
  // Sorted because two requests sent back to back may reach the recorder in either order; callers
  // sort their expected list the same way.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The program with every platform address on one fake.
class Page : public ::testing::Test {
 protected:
  // The order matters: the fake platform starts first so its address can go into the program's
  // environment, and the inspector port is chosen before launch so the driver can attach to it. An
  // ASSERT here ends SetUp only, and gtest then skips the test body.
  void SetUp() override {
    auto started = fakes::FakeServer::start();
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);
    // storyboard_ is read here, so a subclass must set it before it calls Page::SetUp, as
    // PageWithoutStoryboard does.
    if (storyboard_) video_.sheet = fakes::fake_sheet_jpeg();
    // The video's routes are registered with its fields as they are now. The title, owner, track
    // and audio a subclass changes must be set before this call.
    video_.serve(*platform_);
    // Every platform base below uses this one address. LORVANE_OWN_DOMAINS names the same host,
    // "localhost".
    const std::string base = platform_->base_url("localhost");
    // This port is handed to the program as its inspector server; WebDriver::attach uses the same
    // number to reach the page.
    int inspector = free_port();
    log_ = temp_.path() / "desktop.log";
    // The std::nullopt entries give the speech and cookie settings, in each of their spellings, no
    // value in this map. The machine's own settings are therefore not what the test measures.
    std::map<std::string, std::optional<std::string>> env = {
        {"LORVANE_TEST_AUTOMATION", "1"},
        {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)},
        {"LORVANE_WEB_BASE", base},
        {"LORVANE_API_BASE", base},
        {"LORVANE_SPACE_BASE", base + "/space"},
        {"LORVANE_PASSPORT_BASE", base},
        {"LORVANE_OWN_DOMAINS", "localhost"},
        {"LORVANE_STT_URL", std::nullopt},
        {"PELTHORN_STT_URL", std::nullopt},
        {"LORVANE_COOKIE", std::nullopt},
        {"PELTHORN_COOKIE", std::nullopt},
        {"SUNDARO_COOKIE", std::nullopt}};
    // Applied after the defaults, so a subclass entry replaces one. For example,
    // PageWithoutSubtitles turns LORVANE_STT_URL from no value into the fake speech service's
    // address.
    for (const auto& [name, value] : extra_env_) env[name] = value;
    // A fresh program, not a hand-over to the previous test's.
    ASSERT_TRUE(wait_for_no_instance()) << "an earlier program still runs";
    // The binary comes from LORVANE_DESKTOP when set, else from the plain program name. Its output
    // goes to log_, which failure messages print.
    program_ = std::make_unique<Process>(ProcessOptions{
        {std::getenv("LORVANE_DESKTOP") ? std::getenv("LORVANE_DESKTOP") : "lorvane-desktop",
         "--automation"},
        std::move(env),
        log_});
    // Attaching needs the program's inspector to be listening. On failure the program's log is
    // printed next to the driver's error.
    auto attached = WebDriver::attach(inspector);
    ASSERT_TRUE(attached) << attached.error() << "\n" << fakes::read_file(log_);
    driver_ = std::move(*attached);
    // The page has run its start-up once the token is known.
    ASSERT_TRUE(wait_js("typeof SERVER_TOKEN === 'string' && SERVER_TOKEN.length === 48", 8s))
        << fakes::read_file(log_);
  }

  // Whether the router serves the job, search and login routes (they come
  // with the local service's route table); the tests that need them skip
  // until then.
  bool routes_ready() {
    // Asks the bridge for a job route with a made-up id. A reply counts as ready only when it is a
    // string without the router's not-found text. Any other reply counts as not ready, including
    // an object or the {thrown: …} that async_js returns for a rejection.
    Json reply = async_js(
        "return await shellInvoke('tauri_api', {path: '/api/job?id=x', method: 'GET', body: "
        "null});");
    return reply.is_string() && reply.get<std::string>().find("未找到接口") == std::string::npos;
  }

  // Runs a synchronous script in the page. A driver error is a non-fatal failure that names the
  // script, and the caller gets an empty Json, so its own comparison fails as well.
  Json js(const std::string& script, const Json& args = Json::array()) {
    auto value = driver_->execute(script, args);
    EXPECT_TRUE(value) << script << ": " << (value ? "" : value.error());
    return value ? *value : Json();
  }

  // Runs an async function body; its result comes back as JSON.
  Json async_js(const std::string& body, const Json& args = Json::array()) {
    // For an async script the driver adds a callback as the last argument. The wrapper takes it as
    // `done` and hands the other arguments to the body as `args`. A rejection is turned into
    // {thrown: message}, so a failing body returns a value instead of leaving the driver to wait.
    const std::string script =
        "const done = arguments[arguments.length - 1];"
        "(async (...args) => {" +
        body +
        "})(...Array.from(arguments).slice(0, -1))"
        ".then(done, (e) => done({thrown: String(e && e.message || e)}));";
    auto value = driver_->execute_async(script, args);
    EXPECT_TRUE(value) << body << ": " << (value ? "" : value.error());
    return value ? *value : Json();
  }

  // Polls the condition, forced to a boolean by !!( ), until it holds or the deadline passes. A
  // driver error counts as false, so a script that fails while the page reloads only delays the
  // wait.
  bool wait_js(const std::string& condition, std::chrono::milliseconds deadline = 20s) {
    return wait_until(
        [&] {
          auto value = driver_->execute("return !!(" + condition + ");");
          return value && *value == true;
        },
        deadline);
  }

  // The toast's current text. Tests compare it against exact messages, and failure output prints
  // it.
  std::string toast() { return js("return document.getElementById('toast').textContent;"); }
  // Real key presses; a failure of the driver fails the test.
  void press(const std::vector<std::string_view>& keys, std::string_view held = {}) {
    // Keys are pressed in order, with `held` (for example Shift) kept down during all of them. An
    // ASSERT in this void helper leaves the helper only: the test is marked failed but goes on.
    auto done = driver_->press(keys, held);
    ASSERT_TRUE(done) << done.error();
  }
  void type(std::string_view text) {
    auto done = driver_->type(text);
    ASSERT_TRUE(done) << done.error();
  }
  // The focused element as "#id", else "tag.class[index among its kind]".
  std::string focused() {
    // Ids win. Otherwise the element is named by its tag and first class, with its index among
    // every element the page matches with that selector. For example, the second search card is
    // "div.item-card[1]", and no focus at all reads as "body".
    return js("const a = document.activeElement;"
              "if (!a || a === document.body) return 'body';"
              "if (a.id) return '#' + a.id;"
              "const kind = a.tagName.toLowerCase() + (a.classList[0] ? '.' + a.classList[0] : '');"
              "return kind + '[' + Array.from(document.querySelectorAll(kind)).indexOf(a) + ']';")
        .get<std::string>();
  }
  // The focused element's ring as shown: outline style, width and colour, and
  // whether the page counts it as keyboard focus.
  Json focus_ring() {
    // Compared with kDarkRing or kLightRing. The fourth value is false for focus the page does not
    // show as keyboard focus, such as focus from a click.
    return js(
        "const a = document.activeElement, s = getComputedStyle(a);"
        "return [s.outlineStyle, s.outlineWidth, s.outlineColor, a.matches(':focus-visible')];");
  }
  // Applies the theme and waits until its colours' transitions have ended.
  bool apply_theme(const std::string& theme) {
    // The wait lets colours fade in to their final values, so a computed style read afterwards is
    // the theme's own and not a frame of the fade. Returns false if transitions are still running
    // after 5 s.
    js("applyTheme(arguments[0]);", {theme});
    return wait_js("!document.getAnimations().some((a) => a instanceof CSSTransition)", 5s);
  }
  // Sets the page's window to a size and waits until the page has it.
  bool resize(int width, int height) {
    // False when the driver refuses the size, or when innerWidth and innerHeight do not reach the
    // asked values within the default 20 s.
    if (!driver_->set_window_size(width, height)) return false;
    return wait_js("innerWidth === " + std::to_string(width) +
                   " && innerHeight === " + std::to_string(height));
  }
  // Fills the target and output folder, picks the transcription choice and
  // presses generate; returns the output folder.
  fs::path start_generation(std::string_view transcribe) {
    // A folder that does not exist yet under the temporary folder; the run's results are looked
    // for there.
    const fs::path out = temp_.path() / "notes";
    // The fields are set directly and the button clicked, so no input events fire; the empty
    // transcription value picks the option whose value is empty.
    js("document.getElementById('target').value = arguments[0];"
       "document.getElementById('outdir').value = arguments[1];"
       "document.getElementById('transcribe').value = arguments[2];"
       "document.getElementById('go').click();",
       {"https://www.bilibili.com/video/" + video_.bvid, out.string(), std::string(transcribe)});
    return out;
  }

  // The download view once it shows the engine status, and the labels of
  // the transcription choices.
  Json engine_status() {
    // The badges show a pending text while the engines are checked. Reading before both have left
    // it would compare against that placeholder.
    js("document.querySelector('.nav-item[data-view=download]').click();");
    EXPECT_TRUE(
        wait_js("document.getElementById('whisper-badge').textContent !== '检测中…' && "
                "document.getElementById('vosk-badge').textContent !== '检测中…'"));
    // The whole view's text and its button count are gathered as well, so claims and buttons can
    // be checked anywhere in the view, not only in the badges.
    return js(
        "const t = (id) => document.getElementById(id).textContent;"
        "return {vosk: t('vosk-badge'), whisper: t('whisper-badge'), voskText: t('vosk-text'),"
        " whisperText: t('whisper-text'), view: document.getElementById('view-download').innerText,"
        " buttons: document.querySelectorAll('#view-download button').length,"
        " labels: Array.from(document.getElementById('transcribe').options, (o) => o.text)};");
  }

  // Checks the engine status against whether a local speech service is set.
  void expect_engine_status(bool local_service) {
    const Json status = engine_status();
    // Both engine badges carry the same text: one for a set local service, the other for none.
    const std::string badge = local_service ? "经本地服务" : "未设置";
    EXPECT_EQ(status["vosk"], badge) << status.dump();
    EXPECT_EQ(status["whisper"], badge) << status.dump();
    // None of these phrases may appear anywhere in the view's text, whichever way the service is
    // set.
    for (const char* claim : {"内置", "就绪", "无需连接", "42 MB", "安装 whisper 依赖"}) {
      EXPECT_EQ(status["view"].get<std::string>().find(claim), std::string::npos) << claim;
    }
    // Both engine texts name the variable to set. The advice to pick cloud transcription appears
    // exactly when no local service is set, which the boolean comparison checks both ways.
    for (const char* text : {"voskText", "whisperText"}) {
      const std::string said = status[text];
      EXPECT_NE(said.find("LORVANE_STT_URL"), std::string::npos) << said;
      EXPECT_EQ(said.find("改选云端转写") != std::string::npos, !local_service) << said;
    }
    EXPECT_EQ(status["buttons"], 0) << "no install button";
    // Only the local choices carry this suffix, so with no local service the last four labels
    // change and the first four do not.
    const std::string suffix = local_service ? "" : " (需安装依赖)";
    EXPECT_EQ(
        status["labels"],
        Json::array({"云端转写（默认 · 需要 API Key）", "Gemini（Google · 音频直传）",
                     "Whisper API（OpenAI 兼容接口）", "字幕优先 / 无字幕则不转写",
                     "Vosk 离线（可选 · 需安装模型）" + suffix, "Whisper Tiny（本机）" + suffix,
                     "Whisper Base（本机）" + suffix, "Whisper Small（本机）" + suffix}));
    // Back to the fetch view, where the tests' other steps expect the page to be.
    js("document.querySelector('.nav-item[data-view=fetch]').click();");
  }

  // Members are destroyed in reverse order: driver_ first, then program_, the fake platform and
  // video, and temp_ last. The temporary folder therefore outlives everything that writes into it.
  fakes::TempDir temp_;
  // More variables for the program, set by a fixture before SetUp.
  std::map<std::string, std::optional<std::string>> extra_env_;
  // Whether the video lists a storyboard sheet (set before SetUp).
  bool storyboard_ = true;
  // Created in SetUp; tests add routes to it and read the requests it got.
  std::unique_ptr<fakes::FakeServer> platform_;
  // Its fields describe the served video; subclasses change them before Page::SetUp.
  fakes::FakeVideo video_;
  // The program's output file, printed in failure messages.
  fs::path log_;
  std::unique_ptr<Process> program_;
  // Attached to the page of the running program; every helper above goes through it.
  std::unique_ptr<WebDriver> driver_;
};

// One whole note run with subtitles. Each later block relies on the run before it having finished.
TEST_F(Page, AWholeRunWithSubtitlesShowsTheStudioAndEntersTheHistory) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  const fs::path out = start_generation("");
  // Read right after the click: the button's text changes as soon as the job starts.
  EXPECT_EQ(js("return document.getElementById('go-text').textContent;"), "正在处理中…");
  // Up to 60 s for the success toast. On failure both the toast and the program's log are printed.
  ASSERT_TRUE(wait_js("document.getElementById('toast').textContent === '笔记生成成功！'", 60s))
      << toast() << "\n"
      << fakes::read_file(log_);
  EXPECT_EQ(js("return document.getElementById('go').disabled;"), false);

  // The note and its keyframes on disk.
  fs::path note;
  // Takes a .md file of the output folder as the note. With several, the one met last in the
  // folder's order is kept.
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".md") note = entry.path();
  ASSERT_FALSE(note.empty());
  // The keyframes sit in a folder named after the note's stem with "_frames" added.
  fs::path frames = out / (note.stem().string() + "_frames");
  std::size_t jpegs = 0;
  for (const auto& entry : fs::directory_iterator(frames))
    jpegs += entry.path().extension() == ".jpg";
  EXPECT_EQ(jpegs, 6u);

  // The studio's three tabs.
  const std::string text = fakes::read_file(note);
  // The studio's raw tab holds the file's exact text, so the page was fed the same markdown that
  // was written to disk.
  EXPECT_EQ(js("return document.getElementById('raw-textarea').value;"), text);
  EXPECT_EQ(js("return document.getElementById('file-label').textContent;"),
            note.filename().string());
  EXPECT_EQ(js("return document.querySelectorAll('#md-render-container h1').length;"), 1);
  EXPECT_GT(js("return document.querySelectorAll('#md-render-container .ts-chip').length;"), 0);
  js("document.querySelector('#studio-tabs [data-tab=gallery]').click();");
  // One gallery card per JPEG counted above.
  EXPECT_EQ(js("return document.querySelectorAll('#gallery-container .gallery-card').length;"), 6);
  // naturalWidth becomes positive only once an image has been fetched and decoded, here through
  // the service's frame route.
  EXPECT_TRUE(wait_js("document.querySelector('#gallery-container img').naturalWidth > 0"));
  // A click enlarges the 160 × 90 keyframe to the lightbox's box: 90 % of the
  // window's width here, its aspect kept.
  js("document.querySelector('#gallery-container .gallery-card').click();");
  // The lightbox shows the keyframe at 160 px natural width, so the full image was loaded and not
  // a smaller one.
  ASSERT_TRUE(wait_js("document.getElementById('lightbox-img').naturalWidth === 160"));
  Json zoomed =
      js("const r = document.getElementById('lightbox-img').getBoundingClientRect();"
         "return [r.width, r.height, innerWidth, innerHeight];");
  // At the default 1220 × 820 window the box is 0.9 × 1220 = 1098 px wide. The height bound, 0.8 ×
  // 820 × 160 / 90 ≈ 1166, is larger, so the width bound decides. The height is then 1098 × 90 /
  // 160 ≈ 617.6, within 1 px.
  EXPECT_NEAR(zoomed[0].get<double>(), 0.9 * zoomed[2].get<double>(), 1.0) << zoomed.dump();
  EXPECT_NEAR(zoomed[1].get<double>(), zoomed[0].get<double>() * 90 / 160, 1.0) << zoomed.dump();
  // Keyframe captions start with a fixed word and a space; the rest is not checked.
  EXPECT_EQ(js("return document.getElementById('lightbox-caption').textContent.startsWith('关键帧 "
               "');"),
            true);
  js("document.getElementById('lightbox-close').click();");
  // With a wrong token the service refuses the image.
  Json refused = async_js(
      "const img = new Image(); const src = document.querySelector('#gallery-container img').src;"
      "return await new Promise((r) => { img.onload = () => r('loaded'); img.onerror = () => "
      "r('refused');"
      "  img.src = src.replace(/token=[^&]*/, 'token=wrong'); });");
  // Only the token in the address is changed. A load error here, where the real address loaded
  // above, shows the service checks the token.
  EXPECT_EQ(refused, "refused");

  // The history entry.
  Json history =
      Json::parse(js("return localStorage.getItem('lorvane-history');").get<std::string>());
  // One run gives one history entry, stored with the note's path, the video id and the full
  // markdown.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["path"], note.string());
  EXPECT_EQ(history[0]["bvid"], video_.bvid);
  EXPECT_EQ(history[0]["markdown"], text);

  // Copy, open file, open folder.
  js("document.getElementById('btn-copy').click();");
  EXPECT_TRUE(
      wait_js("document.getElementById('toast').textContent === 'Markdown 已复制到剪贴板！'"))
      << toast();
  // The clipboard is read back, so the copy holds the note's text and not only a toast.
  EXPECT_EQ(async_js("return await readClipboard();"), text);
  // Counted before the clicks, so only the openings these two buttons ask for are compared.
  std::size_t before = recorded().size();
  js("document.getElementById('btn-open-file').click(); "
     "document.getElementById('btn-open-folder').click();");
  // The file and folder buttons are clicked in one script, so both openings are waited for
  // together and compared sorted.
  std::vector<std::string> lines = recorded_after(before, 2);
  std::vector<std::string> expected = {note.string(), out.string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);

  // The same video again replaces its entry.
  js("document.getElementById('go').click();");
  // Both conditions are needed: the button is enabled again and the success text is shown.
  ASSERT_TRUE(
      wait_js("document.getElementById('go').disabled === false && "
              "document.getElementById('toast').textContent === '笔记生成成功！'",
              60s));
  history = Json::parse(js("return localStorage.getItem('lorvane-history');").get<std::string>());
  // A second note of the same video replaces its entry instead of adding one, so the size stays 1.
  EXPECT_EQ(history.size(), 1u);
}

// A video without subtitles: its audio goes to a loopback local speech
// service, whose text becomes the note's cues.
class PageWithoutSubtitles : public Page {
 protected:
  // Sent with each speech request in the x-sundaro-token header, which the test checks.
  static constexpr std::string_view kSpeechToken = "stt-test-token";

  // The speech service starts before Page::SetUp so its address can go into extra_env_ before the
  // program launches.
  void SetUp() override {
    auto started = fakes::FakeServer::start();
    ASSERT_TRUE(started) << started.error();
    speech_ = std::move(*started);
    // Only POST to /stt is answered, with a text of two sentences that the note later shows as
    // cues.
    speech_->on("/stt", fakes::json_reply(R"({"text":"第一句。第二句。"})"), {}, "POST");
    // No subtitle track, so the note has to come from the audio.
    video_.track = false;
    // The length 17 keeps the embedded NUL and the bytes after it; without the length the string
    // would stop at the NUL.
    video_.audio = std::string("ftyp\0 audio bytes", 17);
    // The speech address, its token, and a cache inside this test's own temporary folder.
    extra_env_ = {{"LORVANE_STT_URL", speech_->url("/stt")},
                  {"LORVANE_STT_TOKEN", std::string(kSpeechToken)},
                  {"LORVANE_CACHE", (temp_.path() / "asr-cache").string()}};
    // The other spellings of the speech, provider, model and cache settings get no value, so only
    // the entries above steer the run.
    for (const char* name :
         {"PELTHORN_STT_URL", "PELTHORN_STT_TOKEN", "LORVANE_ASR_PROVIDER", "PELTHORN_ASR_PROVIDER",
          "LORVANE_ASR_MODEL", "PELTHORN_ASR_MODEL", "PELTHORN_CACHE", "SUNDARO_CACHE"})
      extra_env_[name] = std::nullopt;
    // Called last, so the fixture's video and environment are in place when the program starts.
    Page::SetUp();
  }

  std::unique_ptr<fakes::FakeServer> speech_;
};

TEST_F(PageWithoutSubtitles, AWholeRunTranscribesTheAudioThroughTheLocalSpeechService) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  // "cloud" is chosen, yet with LORVANE_STT_URL set the audio still goes to the loopback service,
  // as the request count shows.
  const fs::path out = start_generation("cloud");
  ASSERT_TRUE(wait_js("document.getElementById('toast').textContent === '笔记生成成功！'", 50s))
      << toast() << "\n"
      << fakes::read_file(log_);

  // The speech service got the audio once, with its token.
  const auto posts = speech_->requests_to("/stt");
  // Exactly one request: the audio was sent once, not once per cue or again on a retry.
  ASSERT_EQ(posts.size(), 1u);
  // The body is the served audio byte for byte, embedded NUL included.
  EXPECT_EQ(posts[0].body, video_.audio);
  EXPECT_EQ(posts[0].header("x-sundaro-token").value_or(""), kSpeechToken);
  // The audio's address was asked of the platform, so the audio came through the usual road.
  EXPECT_FALSE(platform_->requests_to("/x/player/playurl").empty());

  // The note holds the transcript as cues with time links; keyframes beside it.
  fs::path note;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".md") note = entry.path();
  ASSERT_FALSE(note.empty());
  const std::string text = fakes::read_file(note);
  const std::string link = platform_->base_url("localhost") + "/video/" + video_.bvid;
  // Cue times link to the video page on the fake's own base.
  EXPECT_NE(text.find("[00:00](" + link), std::string::npos) << text;
  EXPECT_NE(text.find("[04:03](" + link), std::string::npos) << text;
  // The second cue sits at 04:03, and 4 × 60 + 3 = 243 s, so its link ends in ?t=243 followed by
  // the second sentence.
  EXPECT_NE(text.find("?t=243) 第二句。"), std::string::npos) << text;
  EXPECT_NE(text.find("第一句。"), std::string::npos) << text;
  std::size_t jpegs = 0;
  for (const auto& entry : fs::directory_iterator(out / (note.stem().string() + "_frames")))
    jpegs += entry.path().extension() == ".jpg";
  EXPECT_EQ(jpegs, 6u);

  // The studio shows the note; the history has it.
  EXPECT_EQ(js("return document.getElementById('raw-textarea').value;"), text);
  // More than one time chip: each transcribed cue becomes a chip.
  EXPECT_GT(js("return document.querySelectorAll('#md-render-container .ts-chip').length;"), 1);
  Json history =
      Json::parse(js("return localStorage.getItem('lorvane-history');").get<std::string>());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["path"], note.string());
  EXPECT_EQ(history[0]["bvid"], video_.bvid);
  EXPECT_EQ(history[0]["markdown"], text);
}

// A local choice on a machine without a local speech service: the labels
// say so from the start, the download view says what to do, and a note of
// a video without subtitles fails with that message before any audio is
// fetched, even with a cloud key in the settings.
class PageWithoutSubtitlesOrLocalService : public Page {
 protected:
  // No speech service here. The cloud keys are set and the cloud bases point at a loopback
  // address, so a cloud call would stay on the machine.
  void SetUp() override {
    video_.track = false;
    video_.audio = std::string("ftyp\0 audio bytes", 17);
    extra_env_ = {{"LORVANE_CACHE", (temp_.path() / "asr-cache").string()},
                  {"GEMINI_API_KEY", "AIzaTestKey"},
                  {"OPENAI_API_KEY", "sk-test"},
                  {"LORVANE_GEMINI_BASE", "http://127.0.0.1:9"},
                  {"LORVANE_OPENAI_BASE", "http://127.0.0.1:9"}};
    Page::SetUp();
  }
};

TEST_F(PageWithoutSubtitlesOrLocalService, ALocalChoiceSaysThereIsNoLocalEngineAndSendsNothing) {
  // Waited for before anything else: options[5] is the sixth label of the list that
  // expect_engine_status checks, and it carries the suffix only once the engine status has reached
  // the page.
  ASSERT_TRUE(
      wait_js("document.getElementById('transcribe').options[5].text.endsWith(' (需安装依赖)')"))
      << "the labels follow the engine status from the start";
  expect_engine_status(false);
  // The skip comes after the status checks, so those checks run even when the router lacks the job
  // routes.
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  // A cloud key typed into the page must not steer a local choice to the cloud.
  js("document.getElementById('asr-key').value = 'AIzaPageKey';");
  start_generation("tiny");
  ASSERT_TRUE(wait_js("document.getElementById('toast').textContent.startsWith('生成失败: ')", 40s))
      << toast();
  // The message gives both ways out: setting a local speech service, or picking cloud
  // transcription.
  EXPECT_EQ(
      toast(),
      "生成失败: 转写失败：本机没有可用的本地转写引擎。所选方案只在本机识别，音频不会发往云端；"
      "请设置本地语音识别服务（环境变量 LORVANE_STT_URL），或在解析方案里改选云端转写。");
  // No request for the audio's address reached the platform, so the run stopped before fetching
  // audio.
  EXPECT_TRUE(platform_->requests_to("/x/player/playurl").empty()) << "no audio was fetched";
}

TEST_F(PageWithoutSubtitles, ALocalChoiceGoesToTheLocalSpeechServiceAlone) {
  // With LORVANE_STT_URL set the badges report the local service and the labels carry no suffix.
  expect_engine_status(true);
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  js("document.getElementById('asr-key').value = 'AIzaPageKey';");
  start_generation("small");
  ASSERT_TRUE(wait_js("document.getElementById('toast').textContent === '笔记生成成功！'", 50s))
      << toast() << "\n"
      << fakes::read_file(log_);
  // A local choice with a cloud key in the page still sends exactly one request to the local
  // service.
  EXPECT_EQ(speech_->requests_to("/stt").size(), 1u);
}

// The video id is not video_'s, so the job's fetch fails.
TEST_F(Page, AFailingFetchShowsTheJobsMessage) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  js("document.getElementById('target').value = 'BV1zz4y1z7zz';"
     "document.getElementById('outdir').value = arguments[0];"
     "document.getElementById('go').click();",
     {temp_.path().string()});
  ASSERT_TRUE(wait_js("document.getElementById('toast').textContent.startsWith('生成失败: ')", 40s))
      << toast();
  // After a failure the button is enabled again and the progress card hidden, so a new run can
  // start.
  EXPECT_EQ(js("return document.getElementById('go').disabled;"), false);
  EXPECT_EQ(js("return document.getElementById('progress-card').classList.contains('hidden');"),
            true);
}

TEST_F(Page, TheApiRoadBridgeFirstThenHttpWithTheToken) {
  // The page's fetch is wrapped to record each address and its headers. The originals are restored
  // inside the script before it returns.
  Json road = async_js(R"(
    const urls = [];
    const realFetch = window.fetch;
    window.fetch = (u, i) => { urls.push([String(u), (i && i.headers) || {}]); return realFetch(u, i); };
    const out = {};
    try { await api('/api/no-such-route'); out.error = 'resolved'; } catch (e) { out.error = e.message; }
    out.httpAfterError = urls.length;
    const realInvoke = shellInvoke;
    shellInvoke = (c, a) => c === 'tauri_api' ? Promise.reject(new Error('down')) : realInvoke(c, a);
    out.ping = await api('/api/ping');
    out.url = urls[0] && urls[0][0];
    out.header = urls[0] && urls[0][1]['x-sundaro-token'] === SERVER_TOKEN;
    const token = SERVER_TOKEN;
    SERVER_TOKEN = 'wrong';
    try { await api('/api/ping'); out.wrong = 'resolved'; } catch (e) { out.wrong = e.message; }
    SERVER_TOKEN = token;
    shellInvoke = realInvoke;
    window.fetch = realFetch;
    out.port = serverPort;
    return out;)");
  // An unknown route is answered through the bridge with the router's own message, and no HTTP
  // request follows the error.
  EXPECT_EQ(road["error"], "未找到接口: GET /api/no-such-route") << road.dump();
  EXPECT_EQ(road["httpAfterError"], 0);
  EXPECT_EQ(road["ping"], Json::parse(R"({"ok":true})"));
  EXPECT_EQ(road["url"],
            "http://127.0.0.1:" + std::to_string(road["port"].get<int>()) + "/api/ping");
  EXPECT_EQ(road["header"], true);
  // With a wrong token the HTTP road refuses, and api rejects with "unauthorized".
  EXPECT_EQ(road["wrong"], "unauthorized");
}

// Markup in the title, the heading and links has to come out as text, with no handler run.
TEST_F(Page, HostileNotesStayText) {
  // Only links under the fake platform's own base may become time chips.
  const std::string web = platform_->base_url("localhost");
  Json out =
      js("window.__hit = 0;"
         "renderResult({markdown: arguments[0], path: '/n/x.md', meta: {title: '<img src=x "
         "onerror=window.__hit=1>'}});"
         "const c = document.getElementById('md-render-container');"
         "return {imgs: c.querySelectorAll('img:not([data-zoom])').length, links: "
         "Array.from(c.querySelectorAll('a')).map((a) => a.getAttribute('href')),"
         " chips: c.querySelectorAll('.ts-chip').length, bar: c.querySelectorAll('.chip-bar "
         ".chip').length,"
         " title: document.getElementById('hero-title').textContent, h1: "
         "c.querySelector('h1').textContent};",
         {"---\r\ntitle: x\r\npublished: \"2024-05-01\"\r\nsubtitle: available\r\n---\r\n"
          "# <img src=x onerror=window.__hit=1>\n"
          "[a](javascript:window.__hit=2) [b](https://example.test/)\n"
          "[00:05](" +
          web + "/video/BV1?t=5) [00:06](https://elsewhere.test/video/BV1?t=6)\n"});
  // Keyframe images carry data-zoom and are left out, so any other img would have come from the
  // note's markup.
  EXPECT_EQ(out["imgs"], 0) << out.dump();
  // The javascript: link has no anchor at all. The plain link and both time links keep their
  // addresses.
  EXPECT_EQ(out["links"],
            Json::parse("[\"https://example.test/\",\"" + web +
                        "/video/BV1?t=5\",\"https://elsewhere.test/video/BV1?t=6\"]"));
  // Of the two time links only the one on the platform's base becomes a chip; the other stays a
  // plain link.
  EXPECT_EQ(out["chips"], 1);
  EXPECT_EQ(out["bar"], 2);
  EXPECT_EQ(out["title"], "<img src=x onerror=window.__hit=1>");
  EXPECT_EQ(out["h1"], "<img src=x onerror=window.__hit=1>");
  // A failed image load reports its error later, so the check waits before reading __hit.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(js("return window.__hit;"), 0);
}

TEST_F(Page, SearchByTypeAndOnlyTheLatestReply) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  // Both search kinds are answered from stored replies of the platform.
  platform_->on(std::string(bilibili::api::SEARCH_ALL),
                json_reply(fakes::read_test_data("platform/search_all_v2.json")));
  platform_->on(std::string(bilibili::api::SEARCH_TYPE),
                json_reply(fakes::read_test_data("platform/search_type_bili_user.json")));
  js("document.getElementById('q').value = '编程';"
     "document.getElementById('btn-search').click();");
  ASSERT_TRUE(
      wait_js("document.querySelectorAll('#search-results .item-card .item-cover').length > 0"))
      << js("return document.getElementById('search-results').innerHTML;");
  js("document.getElementById('search-type-author').click();");
  ASSERT_TRUE(wait_js("document.querySelectorAll('#search-results .item-avatar').length > 0"));
  auto typed = platform_->requests_to(bilibili::api::SEARCH_TYPE);
  ASSERT_FALSE(typed.empty());
  // The last search request carries the uploader type, since the author tab was clicked last.
  EXPECT_EQ(typed.back().param("search_type").value_or(""), "bili_user");
  // A card whose titles carry markup shows them literally.
  Json literal = js(
      "renderSearchResults([{bvid: 'BV1', title: '<b>&', author: 'a', duration: '1:00'}], 'video');"
      "return document.querySelector('#search-results .item-title').textContent;");
  // A title carrying markup and an ampersand comes back as exactly those characters.
  EXPECT_EQ(literal, "<b>&");
  // An uploader without an id opens nothing.
  std::size_t before = recorded().size();
  js("renderSearchResults({results: [{mid: 0, name: 'n'}]}, 'author');"
     "document.querySelector('#search-results .item-card').click();");
  // Nothing opening cannot be waited for, so a fixed pause gives a stray opening time to be
  // recorded.
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(recorded().size(), before);
  js("renderSearchResults({results: [{mid: 42, name: 'n'}]}, 'author');"
     "document.querySelector('#search-results .item-card').click();");
  EXPECT_TRUE(wait_until([&] { return recorded().size() > before; }, 10s));
  if (recorded().size() > before) {
    // LORVANE_SPACE_BASE is the fake's base plus "/space", so uploader 42 opens that base followed
    // by /space/42.
    EXPECT_EQ(recorded().back(), platform_->base_url("localhost") + "/space/42");
  }
}

TEST_F(Page, QrLoginWalkStoresTheCookieAndTheNextFetchSendsIt) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  // QR generation, then three poll replies in turn (waiting, scanned, done), then the logged-in
  // account info.
  platform_->on(std::string(bilibili::api::QR_GENERATE),
                json_reply(fakes::read_test_data("platform/qrcode_generate.json")));
  platform_->on_sequence(
      std::string(bilibili::api::QR_POLL),
      {json_reply(fakes::read_test_data("platform/qrcode_poll_waiting.json")),
       json_reply(fakes::read_test_data("platform/qrcode_poll_scanned.json")),
       json_reply(fakes::read_test_data("platform/qrcode_poll_ok_filled.json"))});
  platform_->on(std::string(bilibili::api::NAV),
                json_reply(fakes::read_test_data("platform/nav_logged_in.json")));
  js("document.getElementById('btn-qr').click();");
  ASSERT_TRUE(wait_js("!document.getElementById('qr-image').classList.contains('hidden')"));
  // The code image is a PNG built in the page as a data address.
  EXPECT_EQ(
      js("return document.getElementById('qr-image').src.startsWith('data:image/png;base64,');"),
      true);
  // Up to 20 s, enough for the page to poll through all three replies.
  ASSERT_TRUE(
      wait_js("document.getElementById('login-status').textContent.startsWith('已登录')", 20s))
      << js("return document.getElementById('login-status').textContent;");
  // The cookie the page is expected to assemble from the finished poll's reply.
  const std::string cookie =
      "SESSDATA=0a1b2c3d,1677914609,4e5f6*91; bili_jct=0123456789abcdef0123456789abcdef; "
      "DedeUserID=12345678; DedeUserID__ckMd5=0123456789abcdef";
  EXPECT_EQ(js("return document.getElementById('cookie').value;"), cookie);
  EXPECT_EQ(js("return document.getElementById('login-status').textContent;"),
            "已登录：社会易姐QwQ");
  // Storing the cookie in the secret store may come later than the field update, so it is polled.
  EXPECT_TRUE(wait_until(
      [&] {
        return async_js("return await shellInvoke('secret_load', {name: 'cookie'});") == cookie;
      },
      10s));
  // Cleared so that only requests of the run below are searched for the cookie.
  platform_->clear_requests();
  // The run needs no keyframes, so frames is set to 0.
  js("document.getElementById('target').value = arguments[0];"
     "document.getElementById('outdir').value = arguments[1];"
     "document.getElementById('frames').value = '0';"
     "document.getElementById('go').click();",
     {video_.bvid, temp_.path().string()});
  // The job has ended, whether it succeeded or not, once the button is enabled again; only the
  // cookie matters here.
  ASSERT_TRUE(wait_js("document.getElementById('go').disabled === false", 60s));
  bool sent = false;
  for (const auto& request : platform_->requests())
    sent = sent || request.header("Cookie").value_or("") == cookie;
  EXPECT_TRUE(sent);
}

TEST_F(Page, AnOlderQrCodesExpiryDoesNotStopTheNewLogin) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  platform_->on(std::string(bilibili::api::QR_GENERATE),
                json_reply(fakes::read_test_data("platform/qrcode_generate.json")));
  // The first poll answers "expired" after 3 s, long enough for a second code to be made while it
  // is still on its way.
  fakes::CannedReply slow_expired =
      json_reply(fakes::read_test_data("platform/qrcode_poll_expired.json"));
  slow_expired.delay = 3s;
  platform_->on_sequence(
      std::string(bilibili::api::QR_POLL),
      {slow_expired, json_reply(fakes::read_test_data("platform/qrcode_poll_waiting.json"))});
  // The login routes' replies as they reach the page: route and status.
  js("window.__login = []; const real = api;"
     "api = (path, options) => { const reply = real(path, options);"
     "  if (path.startsWith('/api/login/')) reply.then("
     "    (r) => __login.push(path.split('?')[0] + ' ' + (r && r.status)), () => {});"
     "  return reply; };");
  js("document.getElementById('btn-qr').click();");
  // The first poll (slow, expired) is on its way when a new code is made.
  ASSERT_TRUE(
      wait_until([&] { return !platform_->requests_to(bilibili::api::QR_POLL).empty(); }, 10s));
  js("document.getElementById('btn-qr').click();");
  // Both codes are made and the old code's expiry has reached the page.
  EXPECT_TRUE(
      wait_js("__login.filter((r) => r.startsWith('/api/login/qr ')).length === 2 && "
              "__login.includes('/api/login/poll expired')"))
      << js("return __login;").dump();
  // Polling of the new code is still scheduled, and the status does not say expired: the stale
  // reply was ignored.
  EXPECT_EQ(js("return loginTimer !== null;"), true);
  EXPECT_NE(js("return document.getElementById('login-status').textContent;"), "二维码已过期");
}

TEST_F(Page, OldSecretsMoveIntoTheStoreOnce) {
  // Both secrets are cleared first, so the values found later can only have come from the move.
  async_js(
      "await shellInvoke('secret_clear', {name: 'cookie'}); await shellInvoke('secret_clear', "
      "{name: 'asr_key'});");
  // The old keys are written to local storage; the reload runs the page's start-up again, which
  // moves them.
  js("localStorage.setItem('pelthorn-cookie', 'SESSDATA=old'); "
     "localStorage.setItem('lorvane-asr-key', 'sk-old');"
     "location.reload();");
  // The old cookie key has gone once the move has run.
  ASSERT_TRUE(wait_js(
      "document.readyState === 'complete' && localStorage.getItem('pelthorn-cookie') === null",
      20s));
  EXPECT_EQ(async_js("return await shellInvoke('secret_load', {name: 'cookie'});"), "SESSDATA=old");
  EXPECT_EQ(async_js("return await shellInvoke('secret_load', {name: 'asr_key'});"), "sk-old");
  // The key's old entry is removed as well, so a second start-up has nothing left to move.
  EXPECT_EQ(js("return localStorage.getItem('lorvane-asr-key');"), nullptr);
  EXPECT_TRUE(wait_js("document.getElementById('cookie').value === 'SESSDATA=old'"));
  // Twenty quick edits of the key leave the last one stored.
  js("const f = document.getElementById('asr-key');"
     "for (let i = 1; i <= 20; i++) { f.value = 'sk-' + i; f.dispatchEvent(new Event('input')); }");
  EXPECT_TRUE(wait_until(
      [&] {
        return async_js("return await shellInvoke('secret_load', {name: 'asr_key'});") == "sk-20";
      },
      10s));
}

TEST_F(Page, HistoryDeleteKeepsANoteSavedMeanwhile) {
  // The second entry has no video id and no markdown, and it is not listed: one card shows.
  js("localStorage.setItem('lorvane-history', JSON.stringify(["
     "{title: 'A', bvid: 'BVa', path: '/a.md', time: '1', markdown: 'a'},"
     "{title: '无标题', bvid: '', path: '/h.md', time: '2'}]));"
     "document.querySelector('.nav-item[data-view=history]').click();");
  EXPECT_EQ(js("return document.querySelectorAll('#history-list .item-card').length;"), 1);
  // The open list shows the note saved meanwhile at once; A's delete keeps it.
  js("saveHistory({markdown: 'b', path: '/b.md', meta: {title: 'B', bvid: 'BVb'}});");
  EXPECT_EQ(js("return Array.from(document.querySelectorAll('#history-list .item-title'), (t) => "
               "t.textContent);"),
            Json::parse(R"(["B","A"])"));
  // The second delete button belongs to A. What stays stored is B alone, so the unlisted entry is
  // not kept either.
  js("document.querySelectorAll('#history-list .item-del')[1].click();");
  Json titles =
      js("return JSON.parse(localStorage.getItem('lorvane-history')).map((e) => e.title);");
  EXPECT_EQ(titles, Json::parse(R"(["B"])"));
  // Unreadable JSON in the current key, with an empty list in an older key, shows the
  // empty-history text instead of an error.
  js("localStorage.setItem('lorvane-history', '{broken'); localStorage.setItem('sundaro-history', "
     "'[]');"
     "document.querySelector('.nav-item[data-view=history]').click();");
  EXPECT_EQ(js("return document.getElementById('history-list').textContent;"),
            "还没有生成过的笔记历史");
  // Clearing removes the current key and both older keys.
  js("document.getElementById('btn-clear-history').click();");
  EXPECT_EQ(js("return ['lorvane-history','pelthorn-history','sundaro-history'].map((k) => "
               "localStorage.getItem(k));"),
            Json::parse("[null,null,null]"));
}

TEST_F(Page, OnlyThePagesOwnScriptRuns) {
  // Markup that slipped past the escaping: handlers and a script element.
  Json out = async_js(R"JS(
    window.__hit = [];
    let violations = 0;
    document.addEventListener('securitypolicyviolation', () => { violations++; });
    const box = document.getElementById('md-render-container');
    box.insertAdjacentHTML('beforeend', '<img src="x" onerror="window.__hit.push(1)">' +
      '<button id="injected" onclick="window.__hit.push(2)">x</button>');
    document.getElementById('injected').click();
    const script = document.createElement('script');
    script.textContent = 'window.__hit.push(3)';
    document.body.appendChild(script);
    await new Promise((r) => setTimeout(r, 500));
    return {hit: window.__hit, violations,
            policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content};)JS");
  // None of the three ran, and at least three violations were reported while the page waited 500
  // ms.
  EXPECT_EQ(out["hit"], Json::array()) << out.dump();
  EXPECT_GE(out["violations"].get<int>(), 3) << out.dump();
  const std::string policy = out["policy"].get<std::string>();
  // One script source: the hash of the page's script (44 Base64 digits).
  const std::string hash = "script-src 'sha256-";
  const auto at = policy.find(hash);
  ASSERT_NE(at, std::string::npos) << policy;
  // A SHA-256 digest is 32 bytes, and Base64 takes 4 digits for each 3 bytes, rounding up: 11 × 4
  // = 44 digits. The source list closes right after them, so no other script source follows.
  EXPECT_EQ(policy.substr(at + hash.size() + 44, 2), "';") << policy;
  // Note images and keyframes come only from the web, data:image or the
  // service's frame route.
  Json sources =
      js("renderResult({markdown: '![a](data:text/html,x) ![b](data:image/png;base64,iVBORw0KGgo=) "
         "![c](https://i0.example.test/c.jpg) ![d](d.jpg)', path: '/n/x.md', frames: "
         "['data:text/html,x', 'f.jpg']});"
         "const of = (sel) => Array.from(document.querySelectorAll(sel)).map((i) => "
         "i.getAttribute('src').replace(/\\?.*/, '?'));"
         "return [of('#md-render-container img'), of('#gallery-container img')];");
  // serverPort dumps as plain digits, so the address matches the page's own.
  const std::string frame = "http://127.0.0.1:" + js("return serverPort;").dump() + "/api/frame?";
  EXPECT_EQ(sources, Json::array({Json::array({"data:image/png;base64,iVBORw0KGgo=",
                                               "https://i0.example.test/c.jpg", frame}),
                                  Json::array({frame})}));
}

TEST_F(Page, TheLightboxFitsWideAndTallImagesKeepingTheirAspect) {
  // Images made in the page, of a keyframe's size and of its upright form.
  Json sizes = async_js(R"(
    const out = [];
    for (const [w, h] of [[160, 90], [90, 160]]) {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      canvas.getContext('2d').fillRect(0, 0, w, h);
      const img = document.getElementById('lightbox-img');
      const loaded = new Promise((r) => img.addEventListener('load', r, {once: true}));
      __zoomImage(canvas.toDataURL('image/png'), '');
      await loaded;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const box = img.getBoundingClientRect();
      out.push([w, h, box.width, box.height, innerWidth, innerHeight,
                document.getElementById('lightbox-caption').textContent]);
      closeLightbox();
    }
    return out;)");
  ASSERT_EQ(sizes.size(), 2u) << sizes.dump();
  for (const Json& size : sizes) {
    const double w = size[0], h = size[1], width = size[2], height = size[3];
    // The box is capped at 90 % of the window's width and at 80 % of its height. At 1220 × 820 the
    // 160 × 90 image is min(1098, 656 × 160 / 90 ≈ 1166) = 1098 px wide. The 90 × 160 image is
    // min(1098, 656 × 90 / 160 = 369) = 369 px wide and 656 tall.
    const double fit = std::min(0.9 * size[4].get<double>(), 0.8 * size[5].get<double>() * w / h);
    EXPECT_NEAR(width, fit, 1.0) << size.dump();
    EXPECT_NEAR(height, width * h / w, 1.0) << size.dump();
    // An empty caption falls back to the lightbox's default text.
    EXPECT_EQ(size[6], "关键帧预览");
  }
}

// A video whose storyboard lists no image: the note comes without keyframes
// and the page says why after its success message.
class PageWithoutStoryboard : public Page {
 protected:
  void SetUp() override {
    // Set before Page::SetUp, which is where it decides whether the video lists a sheet.
    storyboard_ = false;
    Page::SetUp();
  }
};

TEST_F(PageWithoutStoryboard, ASkippedKeyframeStepFollowsTheSuccessAsAWarning) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  // Every message the toast shows, with its kind, in order.
  js("window.__toasts = []; const box = document.getElementById('toast');"
     "new MutationObserver(() => { const last = __toasts[__toasts.length - 1];"
     "  if (box.classList.contains('show') && (!last || last[0] !== box.textContent))"
     "    __toasts.push([box.textContent, box.className,"
     "                   getComputedStyle(box).borderTopColor]); })"
     ".observe(box, {childList: true, characterData: true, subtree: true, attributes: true});");
  start_generation("");
  ASSERT_TRUE(wait_js("__toasts.some((t) => t[1].includes('warn'))", 60s))
      << js("return __toasts;").dump() << "\n"
      << fakes::read_file(log_);
  // The job's own result holds the warning, so the page's text can be compared with what the
  // service said.
  Json job = async_js("return await api('/api/job?id=' + encodeURIComponent(activeJobId));");
  const std::string warning = job["result"].value("warning", "");
  EXPECT_TRUE(warning.starts_with("跳过关键帧：")) << job.dump();
  Json toasts = js("return __toasts;");
  ASSERT_GE(toasts.size(), 2u);
  // The warning comes right after the success message and last of all.
  EXPECT_EQ(toasts[toasts.size() - 2][0], "笔记生成成功！") << toasts.dump();
  EXPECT_EQ(toasts.back()[0], warning);
  EXPECT_EQ(toasts.back()[1], "toast show warn");
  // A warning has its own border colour, not the colour of a success.
  EXPECT_EQ(toasts.back()[2], "rgb(245, 158, 11)") << "the warning's own border colour";
  EXPECT_EQ(js("return document.querySelector('#gallery-container').textContent;"),
            "本次生成未抽取关键帧或关键帧数量为 0");
}

// A video with a long title and a long uploader name, so the note's file
// label is long too.
class PageWithLongNames : public Page {
 protected:
  void SetUp() override {
    // Set before Page::SetUp so the served video carries the long title and owner.
    video_.title =
        "【全网最细】从零开始的机器学习与深度学习完整入门教程：线性回归、逻辑回归、神经网络、"
        "卷积网络与 Transformer 一次讲透（附全部代码与数据集）";
    video_.owner = "罗文笔记·人工智能与数据科学知识分享频道";
    Page::SetUp();
  }
};

// Checks of shape as shown, gathered in `problems`: an element whose text
// wraps (its text's height against its line height), one that sticks out of
// its container (its edges against the container's).
constexpr std::string_view kShapeChecks = R"JS(
  const problems = [];
  const name = (el) => (el.id ? '#' + el.id : el.tagName.toLowerCase() + '.' + el.className) +
      ' "' + el.textContent.trim().slice(0, 24) + '"';
  const oneLine = (el) => {
    const style = getComputedStyle(el);
    let line = parseFloat(style.lineHeight);
    if (!(line > 0)) line = parseFloat(style.fontSize) * 1.2;
    const range = document.createRange();
    range.selectNodeContents(el);
    const height = range.getBoundingClientRect().height;
    if (height >= 1.5 * line) problems.push(name(el) + ' wraps: ' + height.toFixed(1) + ' px, line ' + line.toFixed(1));
  };
  const inside = (el, box) => {
    const a = el.getBoundingClientRect(), b = box.getBoundingClientRect();
    if (a.left < b.left - 0.5 || a.right > b.right + 0.5)
      problems.push(name(el) + ' ' + a.left.toFixed(1) + '..' + a.right.toFixed(1) + ' outside ' +
                    name(box) + ' ' + b.left.toFixed(1) + '..' + b.right.toFixed(1));
  };)JS";

// Problems of the studio's shape as shown (after kShapeChecks): besides
// wrapping and sticking out, sideways scrolling.
constexpr std::string_view kStudioProblems = R"JS(
  const studio = document.getElementById('studio');
  const bar = document.querySelector('.studio-bar');
  const strip = document.getElementById('studio-tabs');
  for (const tab of strip.querySelectorAll('.tab')) { oneLine(tab); inside(tab, strip); }
  inside(strip, bar);
  inside(bar, studio);
  const file = document.getElementById('file-label');
  oneLine(file);
  inside(file, bar);
  if (getComputedStyle(file).textOverflow !== 'ellipsis') problems.push('the file label has no ellipsis');
  const body = document.querySelector('.hero-body');
  inside(body, studio);
  for (const badge of document.querySelectorAll('.hero-badges .badge')) {
    if (badge.textContent) { oneLine(badge); inside(badge, body); }
  }
  for (const cell of document.querySelectorAll('#md-render-container tr > :first-child')) oneLine(cell);
  const scroll = document.querySelector('.studio-scroll');
  if (scroll.scrollWidth > scroll.clientWidth) problems.push('the studio scrolls sideways: ' + scroll.scrollWidth + ' > ' + scroll.clientWidth);
  if (document.documentElement.scrollWidth > innerWidth) problems.push('the page is wider than the window');
  for (const el of [studio, ...document.querySelectorAll('.topbar-actions .btn')]) {
    if (el.getBoundingClientRect().right > innerWidth + 0.5) problems.push(name(el) + ' ends beyond the window');
  }
  return problems;)JS";

TEST_F(PageWithLongNames, TheStudioKeepsItsShapeAtTheWindowsOwnSizes) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  start_generation("");
  ASSERT_TRUE(wait_js("document.getElementById('toast').textContent === '笔记生成成功！'", 60s))
      << toast() << "\n"
      << fakes::read_file(log_);
  // Each program starts with this window size, which is also the first size measured below.
  EXPECT_EQ(js("return [innerWidth, innerHeight];"), Json::parse("[1220, 820]"))
      << "the window's default size";
  struct Size {
    int width, height;
  } sizes[] = {{1220, 820}, {940, 620}};
  // The larger size first, then the smaller, each under both themes and in all three tabs.
  for (const auto& [width, height] : sizes) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_TRUE(resize(width, height)) << js("return [innerWidth, innerHeight];").dump();
    for (const std::string theme : {"dark", "light"}) {
      EXPECT_TRUE(apply_theme(theme));
      for (const std::string tab : {"preview", "gallery", "raw"}) {
        // Scrolled to the top so the checks and screenshots always see the same part of the tab.
        js("selectTab(arguments[0]); document.querySelector('.studio-scroll').scrollTop = 0;",
           {tab});
        // The tab's images in view have loaded (or failed: the cover's
        // address is not served here) before it is measured and photographed.
        EXPECT_TRUE(
            wait_js("Array.from(document.querySelectorAll('#studio img')).every((i) => "
                    "i.offsetParent === null || i.getBoundingClientRect().top > innerHeight || "
                    "i.complete)"));
        // Joined, the two scripts form one body: kShapeChecks defines problems and the checks, and
        // kStudioProblems uses them and returns. A line height of 20 px flags text 30 px or taller
        // as wrapped. "normal" parses as NaN, so 1.2 × font size is used instead.
        Json problems = js(std::string(kShapeChecks) + std::string(kStudioProblems));
        EXPECT_EQ(problems, Json::array()) << size << " " << theme << " " << tab << ":\n"
                                           << problems.dump(1);
        // The raw tab is checked but not photographed.
        if (tab != "raw") {
          const fs::path png = fs::temp_directory_path() /
                               ("lorvane-studio-" + size + "-" + theme + "-" + tab + ".png");
          auto shot = driver_->screenshot(png);
          EXPECT_TRUE(shot) << (shot ? "" : shot.error());
        }
      }
    }
    // The long file name is cut, not hidden.
    Json label =
        js("const f = document.getElementById('file-label');"
           "return [f.scrollWidth > f.clientWidth, f.clientWidth];");
    // The label is cut, since its content is wider than its box, yet still at least 80 px wide, so
    // part of the name stays visible.
    EXPECT_EQ(label[0], true) << size;
    EXPECT_GE(label[1].get<int>(), 80) << size;
  }
  // The theme is stored, so dark is put back for the tests that follow.
  js("applyTheme('dark');");
}

// Problems of the sidebar's status pill as shown (after kShapeChecks): its
// text wraps or sticks out, the dot is squeezed, the tray's state at its end
// is cut, a cut part has no ellipsis, or the tooltip is not the whole status.
constexpr std::string_view kStatusPillProblems = R"JS(
  const pill = document.getElementById('shell-status');
  const status = document.getElementById('shell-status-text');
  oneLine(status);
  inside(status, pill);
  inside(pill, document.querySelector('.sidebar'));
  const dot = pill.querySelector('.dot').getBoundingClientRect();
  if (dot.width !== 7 || dot.height !== 7) problems.push('the dot is ' + dot.width + ' × ' + dot.height);
  const state = status.lastElementChild;
  if (!state || state.scrollWidth > state.clientWidth) problems.push('the tray state is cut');
  else inside(state, status);
  for (const part of [status, ...status.children]) {
    if (part.scrollWidth > part.clientWidth && getComputedStyle(part).textOverflow !== 'ellipsis')
      problems.push(name(part) + ' is cut without an ellipsis');
  }
  if (status.title !== status.textContent) problems.push('the tooltip is "' + status.title + '"');
  return {text: status.textContent, problems};)JS";

TEST_F(Page, TheStatusPillKeepsToOneLineAtTheWindowsOwnSizes) {
  struct Size {
    int width, height;
  } sizes[] = {{1220, 820}, {940, 620}};
  // The status text the pill must show with a tray host and without one.
  const std::pair<bool, std::string> statuses[] = {{true, "GTK 3 / WebKitGTK 原生托盘就绪"},
                                                   {false, "GTK 3 / WebKitGTK 系统托盘不可用"}};
  for (const auto& [width, height] : sizes) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_TRUE(resize(width, height)) << js("return [innerWidth, innerHeight];").dump();
    for (const std::string theme : {"dark", "light"}) {
      EXPECT_TRUE(apply_theme(theme));
      for (const auto& [shown, text] : statuses) {
        // The shell's answer on the tray, as with a tray host or without.
        async_js(
            "const [shown] = args, real = shellInvoke;"
            "shellInvoke = (c, a) => (c === 'is_tray_shown' ? Promise.resolve(shown) : real(c, a));"
            "try { await refreshTrayStatus(); } finally { shellInvoke = real; }",
            {shown});
        // kStatusPillProblems returns an object with the text and the problems, not a bare list.
        Json shape = js(std::string(kShapeChecks) + std::string(kStatusPillProblems));
        EXPECT_EQ(shape["text"], text) << size << " " << theme;
        EXPECT_EQ(shape["problems"], Json::array()) << size << " " << theme << " " << text << ":\n"
                                                    << shape["problems"].dump(1);
      }
      // One screenshot per size and theme, taken after the second status, so it shows the pill
      // without a tray.
      const fs::path png =
          fs::temp_directory_path() / ("lorvane-sidebar-" + size + "-" + theme + ".png");
      auto shot = driver_->screenshot(png);
      EXPECT_TRUE(shot) << (shot ? "" : shot.error());
    }
  }
  js("applyTheme('dark');");
}

// Keyboard use with real key presses in the web view (WebDriver key actions).
constexpr std::string_view kDarkRing = R"json(["solid","2px","rgb(249, 115, 22)",true])json";
// The same solid 2 px ring with the light theme's own colour. Its last value, true, means the ring
// counts as keyboard focus.
constexpr std::string_view kLightRing = R"json(["solid","2px","rgb(234, 88, 12)",true])json";

TEST_F(Page, SearchResultsAreReachedWithTabAndPickedWithEnterOrSpace) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  platform_->on(std::string(bilibili::api::SEARCH_ALL),
                json_reply(fakes::read_test_data("platform/search_all_v2.json")));
  platform_->on(std::string(bilibili::api::SEARCH_TYPE),
                json_reply(fakes::read_test_data("platform/search_type_bili_user.json")));
  // The theme is stored: a test before may have left the light one.
  ASSERT_TRUE(apply_theme("dark"));
  js("document.querySelector('.nav-item[data-view=search]').click();"
     "document.getElementById('q').focus();");
  type("python");
  press({keys::kEnter});
  // The stored search reply gives three video cards.
  ASSERT_TRUE(wait_js("document.querySelectorAll('#search-results .item-card').length === 3"))
      << js("return document.getElementById('search-results').innerHTML;");
  // From the field: the button, then the cards in reading order, and back.
  press({keys::kTab});
  EXPECT_EQ(focused(), "#btn-search");
  press({keys::kTab});
  EXPECT_EQ(focused(), "div.item-card[0]");
  EXPECT_EQ(focus_ring(), Json::parse(kDarkRing)) << "the ring in the dark theme";
  ASSERT_TRUE(apply_theme("light"));
  EXPECT_EQ(focus_ring(), Json::parse(kLightRing)) << "the ring in the light theme";
  ASSERT_TRUE(apply_theme("dark"));
  press({keys::kTab, keys::kTab});
  EXPECT_EQ(focused(), "div.item-card[2]");
  // Shift is held during the Tab, so focus goes back one card.
  press({keys::kTab}, keys::kShift);
  EXPECT_EQ(focused(), "div.item-card[1]");
  const std::string bvid =
      js("return document.querySelectorAll('#search-results .mono-badge')[1].textContent;");
  // Enter on a video card fills the link field with its id, switches to the fetch view and moves
  // focus there.
  press({keys::kEnter});
  EXPECT_TRUE(wait_js("document.getElementById('view-fetch').classList.contains('active')"));
  EXPECT_EQ(js("return document.getElementById('target').value;"), bvid);
  EXPECT_EQ(toast(), "已填入 " + bvid + "，可直接生成笔记");
  EXPECT_EQ(focused(), "#target") << "the focus follows into the fetch view";

  // An uploader card opens the space with Space; its own button is no second stop.
  js("document.querySelector('.nav-item[data-view=search]').click();"
     "document.getElementById('search-type-author').click();");
  ASSERT_TRUE(wait_js("document.querySelectorAll('#search-results .item-avatar').length > 0"));
  // Starting from the button, the next Tab must land on the first card.
  js("document.getElementById('btn-search').focus();");
  press({keys::kTab});
  EXPECT_EQ(focused(), "div.item-card[0]");
  const int cards = js("return document.querySelectorAll('#search-results .item-card').length;");
  // With more than one card, a Tab from card 0 must reach card 1 directly, so the card's own
  // button is no stop. Shift+Tab then returns to card 0.
  if (cards > 1) {
    press({keys::kTab});
    EXPECT_EQ(focused(), "div.item-card[1]");
    press({keys::kTab}, keys::kShift);
  }
  // Read before Space, so a page scroll caused by the key would show as a change.
  const double scrolled = js("return document.querySelector('.left-pane').scrollTop;");
  std::size_t before = recorded().size();
  press({keys::kSpace});
  EXPECT_TRUE(wait_until([&] { return recorded().size() > before; }, 10s));
  if (recorded().size() > before) {
    // The mid is read from the same stored reply the fake serves, parsed in the page.
    const std::string mid = js("return String(JSON.parse(arguments[0]).data.result[0].mid);",
                               {fakes::read_test_data("platform/search_type_bili_user.json")});
    EXPECT_EQ(recorded().back(), platform_->base_url("localhost") + "/space/" + mid);
  }
  EXPECT_EQ(js("return document.querySelector('.left-pane').scrollTop;"), scrolled)
      << "Space does not scroll the pane";
}

TEST_F(Page, EnterInTheLinkFieldStartsTheNoteAndTheOpenHistoryFollowsIt) {
  if (!routes_ready()) GTEST_SKIP() << "the router has no job, search and login routes yet";
  // The storyboard sheet is held until the history view is open, so the note
  // finishes while it is shown.
  auto released = std::make_shared<std::atomic<bool>>(false);
  struct Release {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Release() { *flag = true; }
  } release{released};
  // Only the sheet's route is replaced; its reply is copied into the new handler.
  for (const fakes::FakeRoute& route : video_.routes(platform_->port())) {
    if (route.path != video_.sheet_path()) continue;
    platform_->on_handler(route.path,
                          [released, reply = route.reply](const fakes::RecordedRequest&) {
                            // Waits up to 30 s for the flag, then replies either way.
                            wait_until([&] { return released->load(); }, 30s);
                            return reply;
                          });
  }
  // Every request of the page to the fetch route.
  ASSERT_TRUE(apply_theme("dark"));
  // The stored history is emptied, and calls of api on /api/fetch are counted, so key presses can
  // be matched to fetches.
  js("['lorvane-history', 'pelthorn-history', 'sundaro-history'].forEach((k) => "
     "localStorage.removeItem(k));"
     "window.__fetches = 0; const real = api;"
     "api = (path, options) => {"
     "  if (path === '/api/fetch') __fetches++;"
     "  return real(path, options); };"
     "document.getElementById('outdir').value = arguments[0];"
     "document.getElementById('target').focus();",
     {(temp_.path() / "notes").string()});
  type("https://www.bilibili.com/video/" + video_.bvid);
  // Enter that ends an input method's composition starts nothing.
  js("document.getElementById('target').dispatchEvent(new KeyboardEvent('keydown', "
     "{key: 'Enter', isComposing: true, bubbles: true}));");
  EXPECT_EQ(js("return __fetches;"), 0);
  press({keys::kEnter});
  // One Enter starts one fetch and disables the button.
  EXPECT_TRUE(wait_js("__fetches === 1 && document.getElementById('go').disabled"));
  EXPECT_EQ(js("return document.getElementById('go-text').textContent;"), "正在处理中…");
  // While the note is made the button is off and so is Enter.
  press({keys::kEnter});
  // Still one: Enter during the run starts nothing.
  EXPECT_EQ(js("return __fetches;"), 1);

  // The history view, open while the note finishes, shows it at once.
  ASSERT_TRUE(wait_until([&] { return !platform_->requests_to(video_.sheet_path()).empty(); }, 20s))
      << toast();
  js("document.querySelector('.nav-item[data-view=history]').click();");
  EXPECT_EQ(js("return document.getElementById('history-list').textContent;"),
            "还没有生成过的笔记历史");
  *released = true;
  ASSERT_TRUE(wait_js("document.getElementById('toast').textContent === '笔记生成成功！'", 60s))
      << toast() << "\n"
      << fakes::read_file(log_);
  // The card appears without revisiting the view.
  ASSERT_TRUE(wait_js("document.querySelectorAll('#history-list .item-card').length === 1"))
      << js("return document.getElementById('history-list').innerHTML;");
  // Finishing a note does not switch away from the open history view.
  EXPECT_EQ(js("return document.getElementById('view-history').classList.contains('active');"),
            true);

  // Reopened from the keyboard: Tab from "清空历史" to the card, Enter.
  js("document.getElementById('btn-clear-history').focus(); renderResult({markdown: ''});");
  press({keys::kTab});
  EXPECT_EQ(focused(), "div.item-card[0]");
  EXPECT_EQ(focus_ring(), Json::parse(kDarkRing));
  press({keys::kEnter});
  EXPECT_TRUE(wait_js("document.getElementById('view-fetch').classList.contains('active')"));
  // Reopening a note shows a toast with its own prefix.
  EXPECT_TRUE(toast().starts_with("已载入笔记: ")) << toast();
  EXPECT_GT(js("return document.getElementById('raw-textarea').value.length;"), 0);

  // A keyframe of the gallery: Tab from its tab, Enter opens the lightbox with
  // the focus inside, Tab keeps it there, Escape gives it back to the card.
  js("document.querySelector('#studio-tabs [data-tab=gallery]').click();"
     "document.querySelector('#studio-tabs [data-tab=gallery]').focus();");
  // Two Tabs from the gallery tab reach the first card.
  press({keys::kTab, keys::kTab});
  EXPECT_EQ(focused(), "div.gallery-card[0]");
  EXPECT_EQ(focus_ring(), Json::parse(kDarkRing));
  press({keys::kEnter});
  ASSERT_TRUE(wait_js("!document.getElementById('lightbox-modal').classList.contains('hidden')"));
  // Opening the lightbox moves focus to its close button.
  EXPECT_EQ(focused(), "#lightbox-close");
  // Tab and Shift+Tab stay on the close button, the only stop inside the lightbox.
  press({keys::kTab, keys::kTab});
  EXPECT_EQ(focused(), "#lightbox-close");
  press({keys::kTab}, keys::kShift);
  EXPECT_EQ(focused(), "#lightbox-close");
  press({keys::kEscape});
  EXPECT_TRUE(wait_js("document.getElementById('lightbox-modal').classList.contains('hidden')"));
  // Escape gives focus back to the card that opened it.
  EXPECT_EQ(focused(), "div.gallery-card[0]");
  // Space opens the next one; Enter on the close button closes it.
  press({keys::kTab, keys::kSpace});
  ASSERT_TRUE(wait_js("!document.getElementById('lightbox-modal').classList.contains('hidden')"));
  // Card 1's caption comes from its data-caption attribute.
  EXPECT_EQ(js("return document.getElementById('lightbox-caption').textContent;"),
            js("return document.querySelectorAll('.gallery-card')[1].dataset.caption;"));
  press({keys::kEnter});
  EXPECT_TRUE(wait_js("document.getElementById('lightbox-modal').classList.contains('hidden')"));
  // Closing with the button also gives focus back to its card.
  EXPECT_EQ(focused(), "div.gallery-card[1]");

  // A keyframe image of the rendered note opens with Enter as well.
  js("document.querySelector('#studio-tabs [data-tab=preview]').click();"
     "document.querySelector('#md-render-container img[data-zoom]').focus();");
  // The focus call only counts if the image can take focus, so this checks it is focusable.
  EXPECT_EQ(js("return document.activeElement.matches('#md-render-container img[data-zoom]');"),
            true);
  press({keys::kEnter});
  ASSERT_TRUE(wait_js("!document.getElementById('lightbox-modal').classList.contains('hidden')"));
  press({keys::kEscape});
  // Escape puts focus back on the image in the note, not on a card.
  EXPECT_TRUE(
      wait_js("document.activeElement === document.querySelector('#md-render-container "
              "img[data-zoom]')"));

  // Deleted from the keyboard: the card's own button is the next stop; with
  // the list empty the focus stays in the view, on "清空历史".
  js("document.querySelector('.nav-item[data-view=history]').click();"
     "document.getElementById('btn-clear-history').focus();");
  // The card first, then its own delete button.
  press({keys::kTab, keys::kTab});
  EXPECT_EQ(focused(), "button.item-del[0]");
  press({keys::kEnter});
  EXPECT_TRUE(
      wait_js("document.getElementById('history-list').textContent === "
              "'还没有生成过的笔记历史'"));
  // With the list empty, focus stays in the view on the clear button instead of falling to the
  // body.
  EXPECT_EQ(focused(), "#btn-clear-history");
}

// Before any note the tray's folder entry opens the folder the next note
// goes to, read from the output field as the service reads it; a folder the
// first note has yet to make is said to be missing, not opened.
TEST_F(Page, TheTrayFolderEntryOpensTheNextNotesFolderBeforeAnyNote) {
  // No note yet: the studio's content is still hidden.
  ASSERT_TRUE(wait_js("document.getElementById('studio-content').classList.contains('hidden')"));
  const fs::path out = temp_.path() / "out";
  fs::create_directories(out);
  // An unset HOME gives an empty path, so the expected folders become relative.
  const fs::path home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::size_t before = recorded().size();
  // "~/later" does not exist, so the entry reports it under the home folder instead of opening it.
  js("document.getElementById('outdir').value = '~/later'; openOutputFolder();");
  const std::string missing =
      "笔记输出目录还不存在: " + (home / "later").string() + "（生成笔记时会自动创建）";
  EXPECT_TRUE(wait_until([&] { return toast() == missing; }, 10s)) << toast();
  // " ~ " is trimmed to the home folder. Both openings are asked for back to back, hence the
  // sorted comparison.
  for (const std::string& typed : {std::string(" ~ "), out.string()}) {
    js("document.getElementById('outdir').value = arguments[0]; openOutputFolder();", {typed});
  }
  std::vector<std::string> lines = recorded_after(before, 2);
  std::vector<std::string> expected = {home.string(), out.string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  // Asking to open a folder that does not exist does not create it.
  EXPECT_FALSE(fs::exists(home / "later")) << "the entry makes no folder";
}

// A GNOME session without a tray host: the page says the window minimises
// and comes back from the Activities overview.
class PageOnGnome : public Page {
 protected:
  void SetUp() override {
    // Only the desktop session variable is set; the whole environment holds no tray host.
    extra_env_ = {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}};
    Page::SetUp();
  }
};

TEST_F(PageOnGnome, WithoutATrayTheTextsSayMinimiseAndWhereTheWindowComesBack) {
  // The pill shows the tray as unavailable once the page has asked the shell.
  ASSERT_TRUE(
      wait_js("document.getElementById('shell-status-text').textContent === 'GTK 3 / "
              "WebKitGTK 系统托盘不可用'"))
      << "no tray host runs on this desktop";
  // The close button's text is read from its title, the others from their content.
  Json texts =
      js("return ['btn-close', 'tray-btn-text', 'about-core-text', 'about-tray-label', "
         "'about-tray-text'].map((id) => { const e = document.getElementById(id);"
         "  return id === 'btn-close' ? e.title : e.textContent; });");
  EXPECT_EQ(texts, Json::array({"关闭 (最小化窗口)", "最小化窗口", "关闭窗口时最小化、程序继续运行",
                                "窗口最小化",
                                "关闭窗口时最小化（系统托盘不可用），可从「活动」概览恢复。"}));
}

}  // namespace
}  // namespace lorvane::gui_test
