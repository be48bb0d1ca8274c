/*
 * Runs transcribe_audio and cached_transcript against one loopback fake server, with the cache and
 * TMPDIR pointed into the test's own folder. The fixture clears the ASR variables, starts the
 * server, points the endpoints at it and installs three working routes: the play-URL lookup, the
 * media download and the upload. Its run() records every phase message and progress pair, so tests
 * can check the order of steps and how many there were. The cases cover cache hits that need no
 * key or network, how the page number picks the cid and duration, and failures that leave no
 * temporary folder or cache file.
 */
#include "cloud_asr/transcribe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"
#include "cloud_asr/cache.hpp"
#include "cloud_asr/provider.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::cloud_asr {
namespace {

namespace fs = std::filesystem;
using bilibili::Cue;

// The first three are route paths on the fake; kWhisperKey is the cache key under which a whisper
// transcript with the default model is stored, as the first test checks through cache_file_path.
constexpr const char* kPlayUrl = "/x/player/playurl";
constexpr const char* kMedia = "/media/a.m4s";
constexpr const char* kUpload = "/v1/audio/transcriptions";
constexpr const char* kWhisperKey = "cloud-whisper-whisper-1";

// The bvid is fixed so cache paths can be predicted; the video duration of 300 is the fallback
// used when a page has no duration of its own.
bilibili::VideoInfo video_with_pages(std::vector<bilibili::VideoPage> pages,
                                     std::uint64_t duration = 300) {
  bilibili::VideoInfo video;
  video.bvid = "BV1xx411c7mD";
  video.duration = duration;
  video.pages = std::move(pages);
  return video;
}

// The platform, the media host and an OpenAI-compatible endpoint are one
// loopback fake; the cache and the system temporary folder are folders of
// the test.
class TranscribeTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before cleared_ removes the ASR
  // variables, which keeps the caller's own environment out of every case; a server that fails to
  // start throws, so the test errors instead of running without a fake.
  TranscribeTest() : cleared_(test_env::clear_asr_env()) {
    auto server = fakes::FakeServer::start();
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
    // Held for the fixture's whole life, so every platform and media call made by transcribe_audio
    // reaches the fake server.
    endpoints_ = std::make_unique<fakes::ScopedEndpoints>(fakes::endpoints_for(*server_));
    fs::create_directories(tmp());
    // TMPDIR must name an existing folder, hence the create_directories just above: a missing one
    // makes transcription fail with the temporary-folder error.
    env_.set("LORVANE_CACHE", cache().string()).set("TMPDIR", tmp().string());
    install_routes();
  }

  // Routes of a working platform, media host and endpoint.
  void install_routes() {
    // Clearing first lets a test call this again to undo a route that an earlier case replaced.
    server_->clear_routes();
    // The audio baseUrl points back at the fake's own media route, so the download also stays on
    // loopback.
    server_->on(kPlayUrl, fakes::json_reply(R"({"code":0,"data":{"dash":{"audio":[{"baseUrl":")" +
                                            server_->url(kMedia) + R"("}]}}})"));
    server_->on(kMedia, fakes::json_reply("audio bytes"));
    // Only POST is answered; the reply holds text alone, so the cue's times come from the duration
    // passed in.
    server_->on(kUpload, fakes::json_reply(R"({"text":"一句话"})"), {}, "POST");
  }

  fs::path tmp() const { return dir_.path() / "tmp"; }
  fs::path cache() const { return dir_.path() / "cache"; }
  bool tmp_is_empty() const { return fs::is_empty(tmp()); }
  // A cache folder that was never created also counts as empty.
  bool cache_is_empty() const { return !fs::exists(cache()) || fs::is_empty(cache()); }

  // Defaults to the whisper provider with a non-blank key and no model; the base URL is the fake's
  // /v1, where the upload route lives.
  Result<Transcript> run(const bilibili::VideoInfo& video, std::uint64_t page,
                         std::optional<std::string> provider = "whisper",
                         std::optional<std::string> key = "sk-test",
                         std::optional<std::string> model = std::nullopt) {
    return transcribe_audio(
        video, page, provider, key, server_->url("/v1"), model, std::nullopt,
        [this](const std::string& phase) {
          // Every phase is recorded before on_phase_ runs, so a hook that throws still leaves its
          // phase in phases_.
          phases_.push_back(phase);
          if (on_phase_) on_phase_(phase);
        },
        [this](double done, double total) { progress_.emplace_back(done, total); });
  }

  fakes::TempDir dir_;
  fakes::ScopedEnv cleared_;
  fakes::ScopedEnv env_;
  std::unique_ptr<fakes::FakeServer> server_;
  std::unique_ptr<fakes::ScopedEndpoints> endpoints_;
  std::vector<std::string> phases_;
  std::vector<std::pair<double, double>> progress_;
  // Empty unless a test sets it; tests use it to inspect or interrupt a run at a given phase.
  std::function<void(const std::string&)> on_phase_;
};

// A fresh run reports three phases and ends its progress at 30 of 30; a second run with no key
// answers from the cache with one phase and sends no request.
TEST_F(TranscribeTest, DownloadsTranscribesCachesAndThenAnswersFromTheCache) {
  const auto video = video_with_pages({{1, 777, "P1", 30}});
  const auto first = run(video, 1);
  ASSERT_TRUE(first) << first.error();
  // The one cue spans 0 to the page's duration of 30, since the fake reply carries no timing.
  EXPECT_EQ(*first, (Transcript{"zh", {{0, 30, "一句话"}}}));
  EXPECT_EQ(phases_, (std::vector<std::string>{"正在获取音频流地址…", "正在下载音频…",
                                               "正在上传音频到转写接口…"}));
  EXPECT_EQ(progress_.back(), std::make_pair(30.0, 30.0));
  EXPECT_TRUE(tmp_is_empty());
  EXPECT_TRUE(fs::exists(cache_file_path(video.bvid, 1, kWhisperKey)));

  const std::size_t sent = server_->requests().size();
  phases_.clear();
  const auto second = run(video, 1, "whisper", std::nullopt);  // no key needed for a hit
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(phases_, std::vector<std::string>{"正在读取转写缓存…"});
  EXPECT_EQ(server_->requests().size(), sent);
}

// The cache is filled by hand for page 2, which the video does not even list; TMPDIR names a
// missing folder, so a success proves that a hit needs no temporary folder, no key and no request.
TEST_F(TranscribeTest, ACacheHitNeedsNoKeyNoFolderAndNoNetwork) {
  const auto video = video_with_pages({{1, 777, "P1", 30}});
  ASSERT_TRUE(write_cached_transcript(video.bvid, 2, "cloud-gemini-gemini-2.5-flash", "zh",
                                      {{1, 2, "缓存"}}));
  env_.set("TMPDIR", (dir_.path() / "missing").string());
  // The model "models/gemini-2.5-flash" finds the file written under
  // "cloud-gemini-gemini-2.5-flash", so the leading "models/" is not part of the key.
  const auto result = run(video, 2, "gemini", std::nullopt, "models/gemini-2.5-flash");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->cues, (std::vector<Cue>{{1, 2, "缓存"}}));
  EXPECT_EQ(phases_, std::vector<std::string>{"正在读取转写缓存…"});
  EXPECT_TRUE(server_->requests().empty());
}

// The lookup alone finds what transcribe_audio stored, by the same choice of
// provider and model, and never touches the network.
TEST_F(TranscribeTest, TheCacheLookupAloneUsesTheSameKey) {
  const auto video = video_with_pages({{1, 777, "P1", 30}});
  // Stored with the explicit model "whisper-1"; the first case below looks it up with no model and
  // still hits.
  ASSERT_TRUE(run(video, 1, "whisper", "sk-test", "whisper-1"));
  const std::size_t sent = server_->requests().size();
  struct Case {
    const char* name;
    std::optional<std::string> provider, model;
    bool hit;
  };
  // " OpenAI " is trimmed and matched without case as a name of the same provider, and "cloud"
  // stands for the default model; another model or provider misses, and "auto" with no key chooses
  // no provider.
  const Case cases[] = {
      {"same provider, default model", "whisper", std::nullopt, true},
      {"an alias and a placeholder model", " OpenAI ", "cloud", true},
      {"another model", "whisper", "whisper-2", false},
      {"another provider", "tamsk", std::nullopt, false},
      {"no provider can be chosen", "auto", std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> phases;
    const auto cached = cached_transcript(video, 1, c.provider, std::nullopt, c.model,
                                          [&](const std::string& p) { phases.push_back(p); });
    EXPECT_EQ(cached.has_value(), c.hit) << c.name;
    if (cached) {
      EXPECT_EQ(cached->cues, (std::vector<Cue>{{0, 30, "一句话"}})) << c.name;
    }
    // A hit reports exactly one phase and a miss none.
    EXPECT_EQ(phases.size(), c.hit ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(server_->requests().size(), sent);
  EXPECT_TRUE(tmp_is_empty());
}

// With "auto" and no key the provider error comes before any phase is reported or any request is
// sent.
TEST_F(TranscribeTest, NoProviderFailsBeforeAnythingElse) {
  const auto result = run(video_with_pages({{1, 777, "P1", 30}}), 1, "auto", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), PROVIDER_MISSING_MESSAGE);
  EXPECT_TRUE(phases_.empty());
  EXPECT_TRUE(server_->requests().empty());
}

// The page number is first matched against the entries' own numbers, then taken as a 1-based
// position, and otherwise the first entry is used. For numbers 5 and 6, page 2 matches no number,
// so position 2 gives cid 66; page 4 of a one-page video gives the first.
TEST_F(TranscribeTest, ThePartEntryGivesTheCidAndDuration) {
  struct Case {
    const char* name;
    std::vector<bilibili::VideoPage> pages;
    std::uint64_t page;
    std::string cid;
    double end;  // the one cue ends at the duration the provider received
  };
  const std::vector<Case> cases = {
      {"numbered 1, 2, 3: page 2",
       {{1, 11, "", 10}, {2, 22, "", 20}, {3, 33, "", 30}},
       2,
       "22",
       20},
      {"numbered 5, 6: position 2", {{5, 55, "", 50}, {6, 66, "", 60}}, 2, "66", 60},
      {"one page, page 4: the first", {{1, 11, "", 10}}, 4, "11", 10},
      {"page 0: the first", {{1, 11, "", 10}, {2, 22, "", 20}}, 0, "11", 10},
      {"numbered 0 matches page 0", {{1, 11, "", 10}, {0, 0, "", 20}}, 0, "0", 20},
      {"no part duration: the video's", {{1, 11, "", 0}}, 1, "11", 300},
  };
  for (const Case& c : cases) {
    // Clearing the requests and the cache makes every case do exactly one fresh lookup.
    server_->clear_requests();
    fs::remove_all(cache());
    const auto result = run(video_with_pages(c.pages), c.page);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    const auto lookups = server_->requests_to(kPlayUrl);
    ASSERT_EQ(lookups.size(), 1u) << c.name;
    EXPECT_EQ(lookups[0].param("cid"), c.cid) << c.name;
    EXPECT_EQ(result->cues.at(0).end, c.end) << c.name;
  }
  // Both durations unknown: the provider's own fallback (one cue of 1 s).
  fs::remove_all(cache());
  // Both the page duration and the video duration are 0 here.
  const auto unknown = run(video_with_pages({{1, 11, "", 0}}, 0), 1);
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(unknown->cues.at(0).end, 1);
}

// A key of blanks counts as missing, but only after the audio was downloaded once; the download
// folder is still removed and nothing is cached.
TEST_F(TranscribeTest, AMissingKeyCostsOneDownloadAndLeavesNothingBehind) {
  const auto result = run(video_with_pages({{1, 777, "P1", 30}}), 1, "gemini", "  ");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), MISSING_KEY_MESSAGE);
  EXPECT_EQ(server_->requests_to(kMedia).size(), 1u);
  EXPECT_TRUE(tmp_is_empty());
  EXPECT_TRUE(cache_is_empty());
}

TEST_F(TranscribeTest, FailuresLeaveNoFolderAndNoCacheFile) {
  struct Case {
    const char* name;
    const char* route;
    fakes::CannedReply reply;
    std::string method;
    std::string error_prefix;
  };
  // A 500 with an HTML body: the expected error carries the status and the body text.
  fakes::CannedReply html = fakes::json_reply("<html>down</html>", 500);
  html.content_type = "text/html";
  const Case cases[] = {
      {"provider HTML 500", kUpload, html, "POST", "转写接口错误（HTTP 500）：<html>down</html>"},
      {"provider without text", kUpload, fakes::json_reply("{}"), "POST", "转写接口没有返回文字。"},
      {"platform code", kPlayUrl, fakes::json_reply(R"({"code":-404,"message":"啥都木有"})"), "GET",
       "获取 B站音频流失败（code -404）：啥都木有"},
      {"stream cut short", kMedia, fakes::cut_short_reply("audio bytes", 3), "GET",
       "读取音频流数据失败："},
  };
  for (const Case& c : cases) {
    // Resetting the routes before each case means that only the one route replaced next fails.
    install_routes();
    server_->on(c.route, c.reply, {}, c.method);  // the latest route wins
    const auto result = run(video_with_pages({{1, 777, "P1", 30}}), 1);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << c.name << ": " << result.error();
    EXPECT_TRUE(tmp_is_empty()) << c.name;
    EXPECT_TRUE(cache_is_empty()) << c.name;
  }
}

// The exception thrown from the upload phase leaves transcribe_audio, yet the audio folder is gone
// and nothing was cached.
TEST_F(TranscribeTest, AThrowingCallbackStillRemovesTheFolder) {
  on_phase_ = [](const std::string& phase) {
    if (phase == "正在上传音频到转写接口…") throw std::runtime_error("job cancelled");
  };
  EXPECT_THROW(run(video_with_pages({{1, 777, "P1", 30}}), 1), std::runtime_error);
  EXPECT_TRUE(tmp_is_empty());
  EXPECT_TRUE(cache_is_empty());
}

// At the download phase the audio folder exists: each entry of TMPDIR must be a folder named with
// the lorvane-asr- prefix whose mode is exactly 0700.
TEST_F(TranscribeTest, TheAudioFolderIsPrivateWhileItExists) {
  std::optional<fs::perms> seen;
  on_phase_ = [&](const std::string& phase) {
    if (phase != "正在下载音频…") return;
    for (const auto& entry : fs::directory_iterator(tmp())) {
      seen = entry.status().permissions();
      EXPECT_TRUE(entry.is_directory());
      EXPECT_TRUE(entry.path().filename().string().starts_with("lorvane-asr-"));
    }
  };
  ASSERT_TRUE(run(video_with_pages({{1, 777, "P1", 30}}), 1));
  ASSERT_TRUE(seen);
  // Masking with perms::all drops the file-type bits, so only the permission bits are compared.
  EXPECT_EQ(*seen & fs::perms::all, fs::perms::owner_all);
}

// A missing TMPDIR fails before the play-URL lookup, with some detail after the error's prefix;
// with TMPDIR unset, the system's default folder is used and the run succeeds.
TEST_F(TranscribeTest, TemporaryFolderProblems) {
  env_.set("TMPDIR", (dir_.path() / "missing").string());
  const auto missing = run(video_with_pages({{1, 777, "P1", 30}}), 1);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("创建临时目录失败：")) << missing.error();
  EXPECT_GT(missing.error().size(), std::string("创建临时目录失败：").size());
  EXPECT_TRUE(server_->requests_to(kPlayUrl).empty());

  env_.set("TMPDIR", std::nullopt);  // unset: the system's default folder
  const auto unset = run(video_with_pages({{1, 777, "P1", 30}}), 1);
  EXPECT_TRUE(unset) << unset.error();
}

// The cache path names a regular file, so the cache cannot be written, yet the transcript is still
// returned.
TEST_F(TranscribeTest, AFailedCacheWriteDoesNotFailTheTranscription) {
  fakes::write_file(dir_.path() / "not-a-folder", "x");
  env_.set("LORVANE_CACHE", (dir_.path() / "not-a-folder").string());
  const auto result = run(video_with_pages({{1, 777, "P1", 30}}), 1);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->cues.size(), 1u);
}

// A model of blanks falls back to LORVANE_ASR_MODEL, trimmed to "org/model:v1"; the provider
// "openai" stores under the whisper prefix, and '/' and ':' become '_' in the key, giving
// "cloud-whisper-org_model_v1".
TEST_F(TranscribeTest, TheModelFromTheEnvironmentReachesTheProviderAndTheCacheKey) {
  env_.set("LORVANE_ASR_MODEL", " org/model:v1 ");
  const auto video = video_with_pages({{1, 777, "P1", 30}});
  ASSERT_TRUE(run(video, 1, "openai", "sk-test", "  "));
  const auto uploads = server_->requests_to(kUpload);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_NE(uploads[0].body.find("name=\"model\"\r\n\r\norg/model:v1\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(cache_file_path(video.bvid, 1, "cloud-whisper-org_model_v1")));
}

}  // namespace
}  // namespace lorvane::cloud_asr
