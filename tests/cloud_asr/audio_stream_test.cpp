/*
 * Tests two parts of the audio path. pick_audio_url chooses one stream address from a play-address
 * data object. fetch_audio_stream looks that address up, downloads the media into audio.m4a in a
 * given folder, and reports phases and byte progress through callbacks. AudioStreamTest starts a
 * loopback FakeServer and points the platform endpoints at it through ScopedEndpoints for the life
 * of each test, and offer_stream routes the lookup to one audio stream on that same server.
 * Failures are checked as exact messages or as prefixes, together with whether the output file
 * exists afterwards.
 */
#include "cloud_asr/audio_stream.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bilibili/platform.hpp"
#include "cloud_asr/asr_test_env.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::cloud_asr {
namespace {

using Progress = std::vector<std::pair<double, double>>;

// --- The stream choice ------------------------------------------------------

TEST(PickAudioUrl, ChoosesByTheRulesOfTheStreamList) {
  // Each case maps a data object to the expected address, or to nullopt when nothing is usable.
  struct Case {
    const char* name;
    const char* data;
    std::optional<std::string> expected;
  };
  // Choice rules traced by the cases: the lowest bandwidth wins; on a tie, the entry with id 30216
  // wins, then the earlier entry. A bandwidth that is text, negative or a float counts as none, as
  // does 18446744073709551615 in the case shown. Entries with no bandwidth sort after all entries
  // with one. A baseUrl that is present but empty or not text skips the entry without trying
  // base_url. Only the first durl entry is ever considered.
  const Case cases[] = {
      {"lowest bandwidth wins",
       R"({"dash":{"audio":[{"baseUrl":"a","bandwidth":300},{"baseUrl":"b","bandwidth":200},
           {"baseUrl":"c","bandwidth":250}]}})",
       "b"},
      {"id 30216 wins a tie",
       R"({"dash":{"audio":[{"baseUrl":"a","bandwidth":200,"id":30280},
           {"baseUrl":"b","bandwidth":200,"id":30216}]}})",
       "b"},
      {"id 30216 does not beat a smaller bandwidth",
       R"({"dash":{"audio":[{"baseUrl":"a","bandwidth":199},{"baseUrl":"b","bandwidth":200,"id":30216}]}})",
       "a"},
      {"equal scores keep the earlier",
       R"({"dash":{"audio":[{"baseUrl":"a","bandwidth":5},{"baseUrl":"b","bandwidth":5}]}})", "a"},
      {"two without bandwidth: the first",
       R"({"dash":{"audio":[{"baseUrl":"a"},{"baseUrl":"b"}]}})", "a"},
      {"a bandwidth that is text, negative or a float counts as none",
       R"({"dash":{"audio":[{"baseUrl":"a","bandwidth":"1"},{"baseUrl":"b","bandwidth":-1},
           {"baseUrl":"c","bandwidth":1.5},{"baseUrl":"d","bandwidth":18446744073709551615}]}})",
       "a"},
      {"a stream without bandwidth comes after one with the largest",
       R"({"dash":{"audio":[{"baseUrl":"a"},{"baseUrl":"b","bandwidth":18446744073709551613}]}})",
       "b"},
      {"id 30216 without bandwidth beats others without",
       R"({"dash":{"audio":[{"baseUrl":"a"},{"baseUrl":"b","id":30216}]}})", "b"},
      {"an empty baseUrl skips the element, base_url not consulted",
       R"({"dash":{"audio":[{"baseUrl":" ","base_url":"x","bandwidth":1},{"baseUrl":"b","bandwidth":9}]}})",
       "b"},
      {"a baseUrl that is no text skips the element",
       R"({"dash":{"audio":[{"baseUrl":7,"base_url":"x"},{"base_url":" y ","bandwidth":9}]}})",
       "y"},
      {"only base_url is used, trimmed", R"({"dash":{"audio":[{"base_url":"  u  "}]}})", "u"},
      {"no dash: the first durl", R"({"durl":[{"url":" d1 "},{"url":"d2"}]})", "d1"},
      {"no usable audio falls back to durl",
       R"({"dash":{"audio":[{"baseUrl":""}]},"durl":[{"url":"d"}]})", "d"},
      {"audio null falls back to durl", R"({"dash":{"audio":null},"durl":[{"url":"d"}]})", "d"},
      {"only the first durl is looked at", R"({"durl":[{"url":""},{"url":"d2"}]})", std::nullopt},
      {"empty durl, no dash", R"({"durl":[]})", std::nullopt},
      {"durl element no object", R"({"durl":["d"]})", std::nullopt},
      {"nothing at all", R"({})", std::nullopt},
      {"data is no object", R"([1,2])", std::nullopt},
  };
  // parse_json is checked first, so a malformed table entry fails as itself rather than as a wrong
  // choice.
  for (const Case& c : cases) {
    const auto data = parse_json(c.data);
    ASSERT_TRUE(data) << c.name;
    EXPECT_EQ(pick_audio_url(*data), c.expected) << c.name;
  }
}

// In the dash fixture, the chosen address is expected to be the third audio entry; the durl
// fixture gives its first url.
TEST(PickAudioUrl, RealRepliesGiveTheirSmallestAudioOrFirstCombinedStream) {
  const auto dash = parse_json(fakes::read_test_data("platform/playurl_dash.json"));
  ASSERT_TRUE(dash);
  const Json& audio = (*dash)["data"]["dash"]["audio"];
  EXPECT_EQ(pick_audio_url((*dash)["data"]), audio[2]["baseUrl"].get<std::string>());  // id 30216

  const auto durl = parse_json(fakes::read_test_data("platform/playurl_durl.json"));
  ASSERT_TRUE(durl);
  EXPECT_EQ(pick_audio_url((*durl)["data"]), (*durl)["data"]["durl"][0]["url"].get<std::string>());
}

// --- Lookup and download against a loopback platform -------------------------

class AudioStreamTest : public ::testing::Test {
 protected:
  // A constructor cannot use ASSERT macros, so a server that fails to start throws instead.
  AudioStreamTest() {
    auto server = fakes::FakeServer::start();
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
    // endpoints_ lives as long as the fixture, so platform requests stay redirected to the fake
    // for the whole test.
    endpoints_ = std::make_unique<fakes::ScopedEndpoints>(fakes::endpoints_for(*server_));
  }

  // The play-address reply points at /media/a.m4s on the fake.
  void offer_stream(fakes::CannedReply media) {
    // The stream lives on the same fake and is offered as the only dash audio entry, with
    // bandwidth 1.
    const std::string url = server_->url("/media/a.m4s");
    server_->on(kPlayUrl, fakes::json_reply(R"({"code":0,"data":{"dash":{"audio":[{"baseUrl":")" +
                                            url + R"(","bandwidth":1}]}}})"));
    server_->on("/media/a.m4s", std::move(media));
  }

  Result<std::filesystem::path> fetch(std::optional<std::string> cookie = std::nullopt,
                                      AudioFetchOptions options = {},
                                      std::string_view bvid = "BV1xx411c7mD") {
    // The phase and progress callbacks append to members, so a test can check their full sequence
    // after the call returns.
    return fetch_audio_stream(
        bvid, 4242, cookie, dir_.path(), [this](const std::string& p) { phases_.push_back(p); },
        [this](double done, double total) { progress_.emplace_back(done, total); }, options);
  }

  // The file name fetch_audio_stream is expected to write inside the given folder.
  std::filesystem::path audio_path() const { return dir_.path() / "audio.m4a"; }

  static constexpr const char* kPlayUrl = "/x/player/playurl";
  std::unique_ptr<fakes::FakeServer> server_;
  std::unique_ptr<fakes::ScopedEndpoints> endpoints_;
  fakes::TempDir dir_;
  std::vector<std::string> phases_;
  Progress progress_;
};

TEST_F(AudioStreamTest, DownloadsTheChosenStreamWithTheRequestConventions) {
  const std::string audio(900, 'a');
  // Cutting at the full length sends all 900 bytes under a declared length of 900, which becomes
  // the total in every progress report; the 20 ms delays spread the writes out.
  fakes::CannedReply media = fakes::cut_short_reply(audio, audio.size());  // 300-byte writes
  media.chunk_size = 300;
  media.chunk_delay = std::chrono::milliseconds(20);
  offer_stream(media);

  // The surrounding spaces are expected to be trimmed from the Cookie header that is sent.
  const auto path = fetch("  SESSDATA=abc; bili_jct=x  ");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, audio_path());
  EXPECT_EQ(fakes::read_file(*path), audio);
  EXPECT_EQ(phases_, (std::vector<std::string>{"正在获取音频流地址…", "正在下载音频…"}));
  // Running byte counts against the declared length, then (900, 900) once more.
  ASSERT_GE(progress_.size(), 2u);
  EXPECT_EQ(progress_.back(), std::make_pair(900.0, 900.0));
  EXPECT_EQ(progress_[progress_.size() - 2], std::make_pair(900.0, 900.0));
  // Every report carries the declared total, and the done count never goes backwards.
  for (std::size_t i = 0; i < progress_.size(); ++i) {
    EXPECT_EQ(progress_[i].second, 900.0);
    if (i > 0) {
      EXPECT_GE(progress_[i].first, progress_[i - 1].first);
    }
  }

  const auto lookups = server_->requests_to(kPlayUrl);
  ASSERT_EQ(lookups.size(), 1u);
  // The lookup query has a fixed form: the bvid, cid 4242 from fetch, then fnval=16 and fourk=1.
  EXPECT_EQ(lookups[0].query, "bvid=BV1xx411c7mD&cid=4242&fnval=16&fourk=1");
  // The header checks cover every request, including the media download.
  for (const auto& request : server_->requests()) {
    EXPECT_EQ(request.header("User-Agent"), std::string(bilibili::BROWSER_USER_AGENT));
    EXPECT_EQ(request.header("Referer"), bilibili::platform_referer());
    EXPECT_EQ(request.header("Cookie"), "SESSDATA=abc; bili_jct=x");
  }
  EXPECT_EQ(server_->requests_to("/media/a.m4s").size(), 1u);
}

TEST_F(AudioStreamTest, ChunkedBodyWithoutLengthReportsNoProgress) {
  std::string audio(700001, '\0');  // several write batches, the last one partial
  // Byte values cycle through 0..250, so a dropped, repeated or reordered chunk shows up as a
  // content mismatch.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i % 251);
  offer_stream(fakes::chunked_reply(audio, 4093));
  // A cookie of spaces only is expected to send no Cookie header at all.
  const auto path = fetch("   ");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fakes::read_file(*path), audio);
  // A chunked body declares no length, so no progress is reported.
  EXPECT_TRUE(progress_.empty());
  for (const auto& request : server_->requests()) EXPECT_FALSE(request.header("Cookie"));
}

TEST_F(AudioStreamTest, CombinedStreamAndRedirectedMediaAreFollowed) {
  // The lookup offers only a combined (durl) stream, and its address redirects to the actual media
  // path, which the download must follow.
  server_->on(kPlayUrl, fakes::json_reply(R"({"code":0,"data":{"durl":[{"url":")" +
                                          server_->url("/old") + R"("}]}})"));
  server_->on("/old", fakes::redirect_reply("/media/b.flv"));
  fakes::CannedReply media = fakes::json_reply("flv bytes");
  media.content_type = "video/x-flv";
  server_->on("/media/b.flv", media);
  const auto path = fetch();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fakes::read_file(*path), "flv bytes");
}

TEST_F(AudioStreamTest, LookupFailuresGiveThePlatformMessages) {
  struct Case {
    const char* name;
    fakes::CannedReply reply;
    // The prefix rule is applied in the loop's own test of the expected text.
    std::string expected;  // exact, or a prefix when it ends in "："
  };
  fakes::CannedReply html = fakes::json_reply("<html>busy</html>", 412);
  html.content_type = "text/html";
  // Code rules traced: a code that is missing, text, a float or beyond the int64 range reports
  // code -1 with a fixed unknown-error text. A message is passed through as sent, neither trimmed
  // nor entity-decoded. data null is treated like data with no usable stream.
  const Case cases[] = {
      {"no code", fakes::json_reply(R"({"data":{}})"), "获取 B站音频流失败（code -1）：未知错误"},
      {"code as text", fakes::json_reply(R"({"code":"0","data":{}})"),
       "获取 B站音频流失败（code -1）：未知错误"},
      {"code as float", fakes::json_reply(R"({"code":0.0,"data":{}})"),
       "获取 B站音频流失败（code -1）：未知错误"},
      {"code too large", fakes::json_reply(R"({"code":9223372036854775808,"data":{}})"),
       "获取 B站音频流失败（code -1）：未知错误"},
      {"code with empty message", fakes::json_reply(R"({"code":-404,"message":""})"),
       "获取 B站音频流失败（code -404）："},
      {"message as sent", fakes::json_reply(R"({"code":-10403,"message":" &lt;地区&gt; "})"),
       "获取 B站音频流失败（code -10403）： &lt;地区&gt; "},
      {"no data", fakes::json_reply(R"({"code":0,"message":"0"})"), "B站音频流响应缺少 data 字段"},
      {"nothing usable", fakes::json_reply(R"({"code":0,"data":{"dash":{"audio":[]},"durl":[]}})"),
       "未找到可用的音频流地址（dash.audio / durl 均为空）"},
      {"data null", fakes::json_reply(R"({"code":0,"data":null})"),
       "未找到可用的音频流地址（dash.audio / durl 均为空）"},
      {"status", html, "B站音频流接口返回 HTTP 412 Precondition Failed"},
      {"not JSON", fakes::json_reply("<html>oops</html>"), "解析 B站音频流响应失败："},
      {"cut short", fakes::cut_short_reply(R"({"code":0,"data":{}})", 5),
       "解析 B站音频流响应失败："},
      {"closed without reply", fakes::closed_reply(), "请求 B站音频流接口失败："},
      {"reply above 8 MiB", fakes::json_reply(std::string(8 * 1024 * 1024 + 1, ' ')),
       "解析 B站音频流响应失败：The body is larger than the limit of 8388608 bytes"},
  };
  // Only routes are cleared, since each case checks its result and the file, not request counts.
  for (const Case& c : cases) {
    server_->clear_routes();
    server_->on(kPlayUrl, c.reply);
    const auto result = fetch();
    ASSERT_FALSE(result) << c.name;
    // Messages that end in the full-width colon and carry no code are compared as prefixes, and
    // the error must be longer, so a cause follows. Code messages with an empty tail are compared
    // exactly.
    if (c.expected.ends_with("：") && c.expected.find("code") == std::string::npos) {
      EXPECT_TRUE(result.error().starts_with(c.expected)) << c.name << ": " << result.error();
      EXPECT_GT(result.error().size(), c.expected.size()) << c.name;
    } else {
      EXPECT_EQ(result.error(), c.expected) << c.name;
    }
    // No lookup failure may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(audio_path())) << c.name;
  }
}

// A bvid containing &, # and a space must arrive as a single parameter value, leaving cid intact
// and exactly four parameters.
TEST_F(AudioStreamTest, TheBvIdentifierIsFormEncodedAndCannotChangeTheRequest) {
  server_->on(kPlayUrl, fakes::json_reply(R"({"code":0,"data":{}})"));
  const auto result = fetch(std::nullopt, {}, "BV1&cid=1#x y");
  ASSERT_FALSE(result);
  const auto lookups = server_->requests_to(kPlayUrl);
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].param("bvid"), "BV1&cid=1#x y");
  EXPECT_EQ(lookups[0].param("cid"), "4242");
  EXPECT_EQ(lookups[0].params.size(), 4u);
}

// A newline in the cookie must fail the lookup before anything reaches the server.
TEST_F(AudioStreamTest, ACookieThatIsNoHeaderValueFailsTheLookupUnsent) {
  server_->on(kPlayUrl, fakes::json_reply(R"({"code":0,"data":{}})"));
  const auto result = fetch("SESSDATA=a\nInjected: 1");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("请求 B站音频流接口失败：")) << result.error();
  EXPECT_TRUE(server_->requests().empty());
}

// file_made traces where each failure happens. Status, connection and declared-length failures
// leave no file. Failures while or after reading the body leave audio.m4a in place.
TEST_F(AudioStreamTest, DownloadFailuresKeepTheirOwnCause) {
  struct Case {
    const char* name;
    fakes::CannedReply media;
    AudioFetchOptions options;
    std::string prefix;
    bool file_made;
  };
  // max_bytes 1000 is checked against the declared length before any file exists, and against the
  // running byte count for a chunked body.
  AudioFetchOptions small;
  small.max_bytes = 1000;
  AudioFetchOptions quick;
  // 300 ms is far less than the roughly 2 s that the slow stream needs (40 chunks, 50 ms apart).
  quick.total_timeout = std::chrono::milliseconds(300);
  fakes::CannedReply missing = fakes::json_reply("gone", 404);
  fakes::CannedReply slow =
      fakes::chunked_reply(std::string(4000, 's'), 100, std::chrono::milliseconds(50));
  const Case cases[] = {
      {"status", missing, {}, "下载音频流返回 HTTP 404 Not Found", false},
      {"empty body", fakes::json_reply(""), {}, "下载的音频文件为空。", true},
      {"body cut short",
       fakes::cut_short_reply(std::string(5000, 'c'), 1200),
       {},
       "读取音频流数据失败：",
       true},
      {"closed without reply", fakes::closed_reply(), {}, "下载音频流失败：", false},
      {"declared length above the cap", fakes::json_reply(std::string(1001, 'b')), small,
       "音频文件太大：超过 1000 字节的上限。", false},
      {"chunked body crossing the cap", fakes::chunked_reply(std::string(1500, 'b'), 400), small,
       "音频文件太大：超过 1000 字节的上限。", true},
      {"slow stream", slow, quick, "读取音频流数据失败：", true},
  };
  for (const Case& c : cases) {
    server_->clear_routes();
    // The previous case's file is removed, so file_made reflects only this case.
    std::filesystem::remove(audio_path());
    offer_stream(c.media);
    const auto result = fetch(std::nullopt, c.options);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.prefix)) << c.name << ": " << result.error();
    EXPECT_EQ(std::filesystem::exists(audio_path()), c.file_made) << c.name;
  }
}

// A file: address offered by the lookup must be refused by the download, and no copy of the local
// file may be made.
TEST_F(AudioStreamTest, AFileAddressIsRefused) {
  fakes::write_file(dir_.path() / "local.m4a", "local secrets");
  const std::string url = "file://" + (dir_.path() / "local.m4a").string();
  server_->on(kPlayUrl,
              fakes::json_reply(R"({"code":0,"data":{"durl":[{"url":")" + url + R"("}]}})"));
  const auto result = fetch();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("下载音频流失败：")) << result.error();
  EXPECT_FALSE(std::filesystem::exists(audio_path()));
}

TEST_F(AudioStreamTest, AMissingFolderGivesTheFileCreateMessage) {
  offer_stream(fakes::json_reply("bytes"));
  // Empty phase and progress callbacks are passed, so absent callbacks must not stop the call from
  // reaching file creation.
  const auto result = fetch_audio_stream("BV1", 1, std::nullopt, dir_.path() / "gone", {}, {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("创建临时音频文件失败：")) << result.error();
  EXPECT_GT(result.error().size(), std::string("创建临时音频文件失败：").size());
}

// The progress callback throws on its first call; the exception must propagate out of
// fetch_audio_stream, and the partly written file stays on disk.
TEST_F(AudioStreamTest, AnExceptionFromACallbackLeavesNoOpenFile) {
  offer_stream(fakes::json_reply(std::string(50000, 'e')));
  EXPECT_THROW(fetch_audio_stream("BV1", 1, std::nullopt, dir_.path(), {},
                                  [](double, double) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_TRUE(std::filesystem::exists(audio_path()));
}

}  // namespace
}  // namespace lorvane::cloud_asr
