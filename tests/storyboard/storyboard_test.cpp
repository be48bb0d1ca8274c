/*
 * Exercises the storyboard path from the platform's JSON reply to keyframe files on disk.
 * parse_storyboard_reply is fed hand-written replies. The StoryboardFlow fixture sets up a fake
 * server, a login cookie in the environment and a temporary folder, and serves sheets built from
 * blank, striped or checkered tiles. It checks that fetch_storyboard, extract_keyframes and
 * pick_keyframes send the platform headers, pick and name files by ordinal and time, report
 * scores, and fail with prefixed messages.
 */
#include "storyboard/storyboard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bilibili/platform.hpp"
#include "common/time.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/platform_fixture.hpp"
#include "fakes/test_support.hpp"
#include "storyboard/selection.hpp"
#include "test_images.hpp"

namespace lorvane::storyboard {
namespace {

namespace fs = std::filesystem;
using testing::decode_test_jpeg;
using testing::encode_png;
using testing::encode_test_jpeg;
using testing::make_image;

// Clamps the index parser is expected to apply: values above the signed 64-bit range and 1e300
// become kI64Max, and -1e300 becomes kI64Min.
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// ---- Reading the storyboard reply -------------------------------------------

TEST(ParseStoryboardReply, ReadsEachMemberByItsRule) {
  // Success cases compare the parsed sheet address, the index and the four sizes in x_len, y_len,
  // x_size, y_size order. The defaults are what a reply carrying only the image list yields, with
  // the protocol-relative //h/a.jpg given an https: scheme.
  struct Case {
    std::string name;
    std::string reply;
    std::string error;  // empty: success expected
    std::string sheet_url = "https://h/a.jpg";
    std::vector<std::int64_t> index = {};
    std::array<std::uint32_t, 4> sizes = {10, 10, 160, 90};
  };
  const std::string ok_data = R"("data":{"image":["//h/a.jpg"]})";
  // A code that is text, fractional or beyond i64 counts as 0, so the data is still read. In the
  // sizes case, y_len 0 becomes 1, x_size -3 falls back to 160, and 4294967296 is clamped to
  // 4294967295. Sizes written as 2.0, text, null or true keep their defaults. Index values 2.9 and
  // -3.7 truncate toward zero, while text, null, booleans and lists are dropped. An http: address
  // and a leading space are left unchanged.
  const std::vector<Case> cases = {
      {"defaults", "{" + ok_data + "}", ""},
      {"platform error", R"({"code":-400,"message":"请求错误"})",
       "取缩略图失败 code=-400: 请求错误"},
      {"message not a string", R"({"code":1,"message":5})", "取缩略图失败 code=1: 未知错误"},
      {"message missing", R"({"code":62002})", "取缩略图失败 code=62002: 未知错误"},
      {"code as text counts as 0", R"({"code":"-1",)" + ok_data + "}", ""},
      {"code as fraction counts as 0", R"({"code":1.5,)" + ok_data + "}", ""},
      {"code beyond i64 counts as 0", R"({"code":18446744073709551615,)" + ok_data + "}", ""},
      {"reply not an object", "[1,2]", std::string(kNoStoryboard)},
      {"no data", R"({"code":0})", std::string(kNoStoryboard)},
      {"image empty list", R"({"data":{"image":[]}})", std::string(kNoStoryboard)},
      {"image empty text", R"({"data":{"image":["","//h/b.jpg"]}})", std::string(kNoStoryboard)},
      {"image not text", R"({"data":{"image":[5]}})", std::string(kNoStoryboard)},
      {"image not a list", R"({"data":{"image":"//h/a.jpg"}})", std::string(kNoStoryboard)},
      {"only the first sheet", R"({"data":{"image":["http://h/1.jpg","//h/2.jpg"]}})", "",
       "http://h/1.jpg"},
      {"not trimmed", R"({"data":{"image":[" //h/a.jpg"]}})", "", " //h/a.jpg"},
      {"sizes",
       R"({"data":{"image":["//h/a.jpg"],"img_x_len":5,"img_y_len":0,"img_x_size":-3,)"
       R"("img_y_size":4294967296}})",
       "",
       "https://h/a.jpg",
       {},
       {5, 1, 160, 4294967295u}},
      {"sizes of wrong types",
       R"({"data":{"image":["//h/a.jpg"],"img_x_len":2.0,"img_y_len":"4",)"
       R"("img_x_size":null,"img_y_size":true}})",
       "",
       "https://h/a.jpg",
       {},
       {10, 10, 160, 90}},
      {"index of mixed types",
       R"({"data":{"image":["//h/a.jpg"],"index":[1,2.9,-3.7,"4",null,true,[5],)"
       R"(18446744073709551615,1e300,-1e300,-7]}})",
       "",
       "https://h/a.jpg",
       {1, 2, -3, kI64Max, kI64Max, kI64Min, -7}},
      {"index not a list",
       R"({"data":{"image":["//h/a.jpg"],"index":{"0":1}}})",
       "",
       "https://h/a.jpg",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto json = parse_json(c.reply);
    ASSERT_TRUE(json) << json.error();
    auto info = parse_storyboard_reply(*json);
    // A non-empty error means the reply must be rejected with exactly that message; the remaining
    // checks apply only to successes.
    if (!c.error.empty()) {
      ASSERT_FALSE(info);
      EXPECT_EQ(info.error(), c.error);
      continue;
    }
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->sheet_url, c.sheet_url);
    EXPECT_EQ(info->index, c.index);
    EXPECT_EQ((std::array{info->img_x_len, info->img_y_len, info->img_x_size, info->img_y_size}),
              c.sizes);
  }
}

// ---- Sheets made for the tests ---------------------------------------------

enum Tile { kBlank, kVertical, kHorizontal, kChecker };

// Gives the grey level at a pixel within one tile. Blank is a flat 128, vertical makes
// 4-pixel-wide stripes of 20 and 230, horizontal makes 3-pixel-tall stripes, and checker makes
// 6-pixel squares of 40 and 200.
std::uint8_t tile_value(Tile tile, std::uint32_t x, std::uint32_t y) {
  switch (tile) {
    case kBlank:
      return 128;
    case kVertical:
      return (x / 4) % 2 ? 230 : 20;
    case kHorizontal:
      return (y / 3) % 2 ? 230 : 20;
    case kChecker:
      return ((x / 6) + (y / 6)) % 2 ? 200 : 40;
  }
  // Reached only for a value outside the four enumerators.
  return 0;
}

// A sheet of cols × rows tiles of w × h, tiles given row by row.
Image tiled_sheet(std::uint32_t cols, std::uint32_t w, std::uint32_t h, std::vector<Tile> tiles,
                  std::uint32_t channels = 3) {
  // Rows are the tile count divided by cols, rounded up; for example, 4 tiles in 2 columns give 2
  // rows.
  const auto rows = static_cast<std::uint32_t>((tiles.size() + cols - 1) / cols);
  return make_image(cols * w, rows * h, channels,
                    [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
                      const Tile tile = tiles[(y / h) * cols + x / w];
                      const std::uint8_t v = tile_value(tile, x % w, y % h);
                      // A grey sheet stores the level itself, while colour puts it in green and
                      // its complement in red and blue.
                      return static_cast<std::uint8_t>(channels == 1 ? v : (c == 1 ? v : 255 - v));
                    });
}

// Returns the sorted names in dir, or none when dir does not exist, so tests can assert which
// files were written and that no folder was made.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the names in returned order, unsorted, so ordering mistakes show.
std::vector<std::string> names_of(const std::vector<Keyframe>& frames) {
  std::vector<std::string> names;
  for (const auto& frame : frames) names.push_back(frame.path.filename());
  return names;
}

class StoryboardFlow : public fakes::PlatformFixture {
 protected:
  void serve_sheet(const std::string& path, std::string bytes, std::string type = "image/png") {
    fakes::CannedReply reply;
    reply.body = std::move(bytes);
    reply.content_type = std::move(type);
    server_->on(path, std::move(reply));
  }

  // Builds the info by hand with the fake's absolute URL, bypassing the reply parser.
  StoryboardInfo info_for(const std::string& path, std::vector<std::int64_t> index,
                          std::uint32_t per_row, std::uint32_t per_column, std::uint32_t w,
                          std::uint32_t h) const {
    return StoryboardInfo{server_->url(path), std::move(index), per_row, per_column, w, h};
  }

  // The platform's sample reply, its sheet addresses moved onto the fake.
  std::string sample_reply() const {
    std::string reply = fakes::read_test_data("platform/videoshot.json");
    const std::string real_host = "//i0.hdslb.com";
    // Each pass searches again from the start and stops once no copy of the host remains. The
    // replacement is the fake's base URL, so the parsed sheet address becomes the fake's own URL,
    // as FetchesTheSampleReply expects.
    for (auto at = reply.find(real_host); at != std::string::npos; at = reply.find(real_host)) {
      reply.replace(at, real_host.size(), server_->base_url());
    }
    return reply;
  }

  // Both the reply request and the sheet download must carry these headers. The Cookie check pairs
  // with env_, which puts a session cookie in the environment.
  void expect_platform_headers(const fakes::RecordedRequest& request) {
    EXPECT_EQ(request.header("User-Agent"), std::string(bilibili::BROWSER_USER_AGENT));
    EXPECT_EQ(request.header("Referer"), bilibili::platform_referer());
    EXPECT_FALSE(request.header("Cookie")) << "the storyboard requests send no cookie";
  }

  // A login cookie in the environment must not leak into these requests.
  fakes::ScopedEnv env_{"LORVANE_COOKIE", "SESSDATA=secret"};
  fakes::TempDir temp_;
  // This path sits two levels below the temporary folder and is not created here, so tests can
  // tell whether the code under test makes it.
  fs::path frames_ = temp_.path() / "note" / "frames";
};

// ---- fetch_storyboard ---------------------------------------------------------

TEST_F(StoryboardFlow, FetchesTheSampleReply) {
  server_->on("/x/player/videoshot", fakes::json_reply(sample_reply()));
  // The second argument is sent as the index query parameter, as the recorded request shows.
  auto info = fetch_storyboard("BV1xx411c7mD", 2);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->sheet_url, server_->url("/bfs/videoshot/49075258.jpg"));
  // The sample lists 183 times from 0 to 1415 seconds; 1415 is the duration passed to
  // extract_keyframes below.
  EXPECT_EQ(info->index.size(), 183u);
  EXPECT_EQ(info->index.front(), 0);
  EXPECT_EQ(info->index.back(), 1415);
  EXPECT_EQ(info->img_x_len, 10u);
  EXPECT_EQ(info->img_y_size, 90u);

  const auto requests = server_->requests_to("/x/player/videoshot");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].params, (http::QueryPairs{{"bvid", "BV1xx411c7mD"}, {"index", "2"}}));
  expect_platform_headers(requests[0]);
}

TEST_F(StoryboardFlow, FetchFailuresAreMessages) {
  struct Case {
    std::string name;
    fakes::CannedReply reply;
    std::string message_start;
  };
  // The 412 case carries a platform code in its body, yet the expected message starts with the
  // request-failure prefix, so a bad HTTP status is reported instead of the code.
  const std::vector<Case> cases = {
      {"status 500", fakes::json_reply(R"({"code":0})", 500),
       "请求缩略图接口失败：HTTP status 500"},
      {"status 412 with a code", fakes::json_reply(R"({"code":-412})", 412),
       "请求缩略图接口失败："},
      {"not JSON", fakes::json_reply("<html>"), "解析缩略图响应失败："},
      {"platform code", fakes::json_reply(fakes::read_test_data("platform/error_-404.json")),
       "取缩略图失败 code=-404: 啥都木有"},
      {"no sheet", fakes::json_reply(R"({"code":0,"data":{"image":[]}})"),
       std::string(kNoStoryboard)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->on("/x/player/videoshot", c.reply);
    auto info = fetch_storyboard("BV1", 1);
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().starts_with(c.message_start)) << info.error();
  }
}

// ---- The whole road ---------------------------------------------------------------

TEST_F(StoryboardFlow, ExtractsKeyframesFromARealSizedSheet) {
  server_->on("/x/player/videoshot", fakes::json_reply(sample_reply()));
  std::vector<Tile> tiles;
  // (i × 7 / 3) mod 4 varies the tile kinds: i = 0, 1, 2, 3 give blank, horizontal, blank and
  // checker.
  for (int i = 0; i < 100; ++i) tiles.push_back(static_cast<Tile>((i * 7 / 3) % 4));
  serve_sheet("/bfs/videoshot/49075258.jpg", encode_test_jpeg(tiled_sheet(10, 160, 90, tiles)),
              "image/jpeg");

  auto frames = extract_keyframes("BV1xx411c7mD", 1, frames_, 6, 1415.0);
  ASSERT_TRUE(frames) << frames.error();
  ASSERT_EQ(frames->size(), 6u);
  std::vector<std::string> expected_names;
  for (std::size_t k = 0; k < frames->size(); ++k) {
    const Keyframe& frame = (*frames)[k];
    SCOPED_TRACE(frame.path.string());
    EXPECT_EQ(frame.path.parent_path(), frames_);
    if (k > 0) {
      EXPECT_GE(frame.time, (*frames)[k - 1].time);  // ascending tiles
    }
    const std::uint64_t s = whole_seconds(frame.time);
    // Names follow the returned order as ordinals 1, 2 and so on, with whole seconds split into
    // minutes and seconds; for example, 125 s becomes 02-05.
    EXPECT_EQ(frame.path.filename(), keyframe_file_name(k + 1, s / 60, s % 60));
    EXPECT_GE(frame.score, 0.0);
    const Image decoded = decode_test_jpeg(fakes::read_file(frame.path));
    EXPECT_EQ(decoded.width, 160u);
    EXPECT_EQ(decoded.height, 90u);
    expected_names.push_back(frame.path.filename());
  }
  EXPECT_EQ(names_in(frames_), expected_names);  // nothing else written

  // One download of the sheet serves all six frames, with the same headers as the reply request.
  const auto sheet_requests = server_->requests_to("/bfs/videoshot/49075258.jpg");
  ASSERT_EQ(sheet_requests.size(), 1u);
  expect_platform_headers(sheet_requests[0]);
}

// With n = 0 the reply is still fetched, but the sheet is never downloaded and the frames folder
// is not created.
TEST_F(StoryboardFlow, NoKeyframesAskedMeansNoSheetAndNoFolder) {
  server_->on("/x/player/videoshot", fakes::json_reply(sample_reply()));
  auto frames = extract_keyframes("BV1xx411c7mD", 1, frames_, 0, 100.0);
  ASSERT_TRUE(frames) << frames.error();
  EXPECT_TRUE(frames->empty());
  EXPECT_EQ(server_->requests_to("/x/player/videoshot").size(), 1u);
  EXPECT_TRUE(server_->requests_to("/bfs/videoshot/49075258.jpg").empty());
  EXPECT_FALSE(fs::exists(frames_));
}

TEST_F(StoryboardFlow, PicksTilesAndNamesFiles) {
  struct Case {
    std::string name;
    std::vector<Tile> tiles;  // a 2 × 2 sheet of 48 × 27 tiles
    std::vector<std::int64_t> index;
    std::optional<double> duration;
    std::uint64_t n;
    std::vector<std::string> names;
    std::vector<double> times;
    std::uint32_t channels = 3;
  };
  const std::vector<Tile> blank(4, kBlank);
  // In the changed-tile cases, tile 1 repeats tile 0 and tile 3 repeats tile 2, so only tile 2 has
  // a change. With n = 2 the gap is 1 and tile 2 is taken first. Every tile then has detail, so
  // the rest (0, 1, 3) stepped by 3 yields tile 0. A time of -30 keeps its value but is named
  // 00-00, and 7525 s becomes 125 minutes 25 seconds.
  const std::vector<Case> cases = {
      {"index longer than the grid: its first four",
       blank,
       {10, 70, 130, 190, 250, 310},
       400.0,
       10,
       {"01_00-10.jpg", "02_01-10.jpg", "03_02-10.jpg", "04_03-10.jpg"},
       {10, 70, 130, 190}},
      {"index shorter than the grid: only its tiles",
       blank,
       {5, 65},
       400.0,
       4,
       {"01_00-05.jpg", "02_01-05.jpg"},
       {5, 65}},
      {"no index, no duration",
       blank,
       {},
       std::nullopt,
       3,
       {"01_00-00.jpg", "02_00-00.jpg", "03_00-00.jpg"},
       {0, 0, 0}},
      {"no index, duration 0", blank, {}, 0.0, 2, {"01_00-00.jpg", "02_00-00.jpg"}, {0, 0}},
      {"no index: times spread over the duration",
       blank,
       {},
       100.0,
       2,
       {"01_00-00.jpg", "02_00-50.jpg"},
       {0, 50}},
      {"negative time keeps its value, named 00-00",
       blank,
       {-30, 61},
       std::nullopt,
       2,
       {"01_00-00.jpg", "02_01-01.jpg"},
       {-30, 61}},
      {"long times do not wrap the minutes",
       blank,
       {7525, 7526},
       std::nullopt,
       1,
       {"01_125-25.jpg"},
       {7525}},
      {"every tile blank: even fill",
       blank,
       {0, 1, 2, 3},
       std::nullopt,
       2,
       {"01_00-00.jpg", "02_00-02.jpg"},
       {0, 2}},
      {"the changed tile first",
       {kVertical, kVertical, kHorizontal, kHorizontal},
       {0, 1, 2, 3},
       std::nullopt,
       1,
       {"01_00-02.jpg"},
       {2}},
      {"changed tile, then the detailed fill",
       {kVertical, kVertical, kHorizontal, kHorizontal},
       {0, 1, 2, 3},
       std::nullopt,
       2,
       {"01_00-00.jpg", "02_00-02.jpg"},
       {0, 2}},
      {"n above T: each tile once",
       {kVertical, kChecker, kHorizontal, kBlank},
       {0, 1, 2, 3},
       std::nullopt,
       50,
       {"01_00-00.jpg", "02_00-01.jpg", "03_00-02.jpg", "04_00-03.jpg"},
       {0, 1, 2, 3}},
      {"a grey sheet",
       {kBlank, kVertical, kBlank, kBlank},
       {0, 1, 2, 3},
       std::nullopt,
       1,
       {"01_00-01.jpg"},
       {1},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, with a two-level target inside it, shows that nested folders are
    // created and keeps files from earlier cases out of the count.
    fakes::TempDir temp;
    const fs::path dir = temp.path() / "a" / "b";
    serve_sheet("/sheet.png", encode_png(tiled_sheet(2, 48, 27, c.tiles, c.channels)));
    auto frames =
        pick_keyframes(info_for("/sheet.png", c.index, 2, 2, 48, 27), dir, c.n, c.duration);
    ASSERT_TRUE(frames) << frames.error();
    EXPECT_EQ(names_of(*frames), c.names);
    std::vector<double> times;
    for (const auto& frame : *frames) {
      times.push_back(frame.time);
      // Each saved file must decode as a full 48 × 27 JPEG, including those cut from the
      // one-channel sheet.
      const Image decoded = decode_test_jpeg(fakes::read_file(frame.path));
      EXPECT_EQ(decoded.width, 48u);
      EXPECT_EQ(decoded.height, 27u);
    }
    EXPECT_EQ(times, c.times);
    // Sorted folder names equal the returned names because the two-digit ordinal prefix sorts them
    // in order; no other file may appear.
    EXPECT_EQ(names_in(dir), c.names);
  }
}

TEST_F(StoryboardFlow, ScoresComeWithTheKeyframes) {
  serve_sheet("/sheet.png",
              encode_png(tiled_sheet(2, 48, 27, {kVertical, kVertical, kHorizontal, kBlank})));
  auto frames =
      pick_keyframes(info_for("/sheet.png", {0, 1, 2, 3}, 2, 2, 48, 27), frames_, 4, std::nullopt);
  ASSERT_TRUE(frames) << frames.error();
  ASSERT_EQ(frames->size(), 4u);
  EXPECT_EQ((*frames)[0].score, 0.0);  // the first tile
  EXPECT_EQ((*frames)[1].score, 0.0);  // same as its predecessor
  // Stripes turned: grey 81 and 172 differ on 24 × 15 + 24 × 12 of the pixels.
  EXPECT_DOUBLE_EQ((*frames)[2].score, 648 * 91 / 1296.0);
  EXPECT_EQ((*frames)[3].score, 0.0);  // blank
}

TEST_F(StoryboardFlow, ASheetSmallerThanOneTileGivesNoFile) {
  serve_sheet("/small.png", encode_png(make_image(
                                20, 10, 3, [](auto x, auto, auto) { return x < 10 ? 0 : 255; })));
  // A 20 × 10 sheet cannot hold one 48 × 27 tile, so the result is empty rather than an error, and
  // no file is written.
  auto frames = pick_keyframes(info_for("/small.png", {}, 10, 10, 48, 27), frames_, 3, 60.0);
  ASSERT_TRUE(frames) << frames.error();
  EXPECT_TRUE(frames->empty());
  EXPECT_TRUE(names_in(frames_).empty());
}

TEST_F(StoryboardFlow, SaveFailureKeepsTheEarlierFiles) {
  serve_sheet("/sheet.png", encode_png(tiled_sheet(2, 48, 27, std::vector<Tile>(4, kBlank))));
  fs::create_directories(frames_ / "03_02-05.jpg");  // the third target is a folder
  // Times 0, 60, 125 and 7525 name the files 01_00-00, 02_01-00, 03_02-05 and 04_125-25. The third
  // write fails against the folder, the first two files stay, and the fourth is never written.
  auto frames = pick_keyframes(info_for("/sheet.png", {0, 60, 125, 7525}, 2, 2, 48, 27), frames_, 4,
                               std::nullopt);
  ASSERT_FALSE(frames);
  EXPECT_TRUE(frames.error().starts_with("保存关键帧图片失败：")) << frames.error();
  EXPECT_NE(frames.error().find("03_02-05.jpg"), std::string::npos) << frames.error();
  EXPECT_EQ(decode_test_jpeg(fakes::read_file(frames_ / "01_00-00.jpg")).width, 48u);
  EXPECT_EQ(decode_test_jpeg(fakes::read_file(frames_ / "02_01-00.jpg")).width, 48u);
  EXPECT_FALSE(fs::exists(frames_ / "04_125-25.jpg"));
}

TEST_F(StoryboardFlow, OverwritesItsOwnNamesAndLeavesOtherFiles) {
  fs::create_directories(frames_);
  // A same-named file from an earlier run is replaced with a real JPEG, while a file under another
  // name is left as it was.
  fakes::write_file(frames_ / "01_00-00.jpg", "an older run");
  fakes::write_file(frames_ / "notes.txt", "keep me");
  serve_sheet("/sheet.png", encode_png(tiled_sheet(2, 48, 27, std::vector<Tile>(4, kBlank))));
  auto frames = pick_keyframes(info_for("/sheet.png", {}, 2, 2, 48, 27), frames_, 1, std::nullopt);
  ASSERT_TRUE(frames) << frames.error();
  EXPECT_EQ(decode_test_jpeg(fakes::read_file(frames_ / "01_00-00.jpg")).width, 48u);
  EXPECT_EQ(fakes::read_file(frames_ / "notes.txt"), "keep me");
  EXPECT_EQ(names_in(frames_), (std::vector<std::string>{"01_00-00.jpg", "notes.txt"}));
}

TEST_F(StoryboardFlow, SheetFailuresAreMessages) {
  serve_sheet("/not-image", "<html>nope</html>", "text/html");
  // Only the header declares 30000 × 30000 and there is no pixel data, yet the expected message is
  // the size limit.
  serve_sheet("/huge.png", testing::encode_png_raw(30000, 30000, 3, {}));
  serve_sheet("/sheet.png", encode_png(tiled_sheet(2, 48, 27, std::vector<Tile>(4, kBlank))));
  // This plain file serves as a parent folder, so creating frames below it fails.
  fakes::write_file(temp_.path() / "plain-file", "x");
  struct Case {
    std::string name;
    StoryboardInfo info;
    fs::path dir;
    std::string message_start;
  };
  // A grid with 0 tiles per row yields the empty-sheet message even though the image itself
  // decodes.
  const std::vector<Case> cases = {
      {"sheet missing", info_for("/missing.jpg", {}, 10, 10, 160, 90), frames_,
       "下载雪碧图失败：HTTP status 404"},
      {"no server", StoryboardInfo{"http://127.0.0.1:1/x.jpg", {}, 10, 10, 160, 90}, frames_,
       "下载雪碧图失败："},
      {"not an image", info_for("/not-image", {}, 10, 10, 160, 90), frames_,
       "解码雪碧图失败：无法识别的图片格式"},
      {"enormous sheet", info_for("/huge.png", {}, 10, 10, 160, 90), frames_,
       "解码雪碧图失败：图片尺寸 30000×30000 超过上限"},
      {"grid lists no tile", info_for("/sheet.png", {}, 0, 10, 48, 27), frames_, "雪碧图是空的。"},
      {"folder cannot be made", info_for("/sheet.png", {}, 2, 2, 48, 27),
       temp_.path() / "plain-file" / "frames", "创建帧输出目录失败："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames = pick_keyframes(c.info, c.dir, 2, 10.0);
    ASSERT_FALSE(frames);
    EXPECT_TRUE(frames.error().starts_with(c.message_start)) << frames.error();
  }
  EXPECT_FALSE(fs::exists(frames_)) << "no folder before the sheet is usable";
}

TEST_F(StoryboardFlow, AProtocolRelativeSheetIsFetchedOverHttps) {
  // The fake speaks plain HTTP only: an https request to it fails in the TLS
  // handshake and never arrives as an HTTP request, which shows the scheme used.
  const std::string relative = "//127.0.0.1:" + std::to_string(server_->port()) + "/sheet.jpg";
  server_->on("/x/player/videoshot",
              fakes::json_reply(R"({"code":0,"data":{"image":[")" + relative + R"("]}})"));
  serve_sheet("/sheet.jpg", encode_test_jpeg(tiled_sheet(2, 48, 27, std::vector<Tile>(4, kBlank))),
              "image/jpeg");
  auto info = fetch_storyboard("BV1", 1);
  ASSERT_TRUE(info) << info.error();
  // The parser gives the //-prefixed address the https: scheme.
  EXPECT_EQ(info->sheet_url, "https:" + relative);

  auto frames = pick_keyframes(*info, frames_, 1, std::nullopt);
  ASSERT_FALSE(frames);
  EXPECT_TRUE(frames.error().starts_with("下载雪碧图失败：")) << frames.error();
  EXPECT_TRUE(server_->requests_to("/sheet.jpg").empty());
}

}  // namespace
}  // namespace lorvane::storyboard
