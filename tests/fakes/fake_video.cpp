/*
 * Builds what a FakeVideo serves and installs it on a FakeServer, and draws the sprite-sheet
 * pixels. routes starts from the sample view and tags in the test data. It wraps each JSON payload
 * in the platform envelope through data_reply and gives every reply the video's delay. serve hands
 * each route to FakeServer::on, where the bvid query pair keeps several videos apart.
 * fake_sheet_rgb does not depend on any video.
 */
#include "fakes/fake_video.hpp"

#include "fakes/test_support.hpp"

namespace lorvane::fakes {
namespace {

CannedReply delayed(CannedReply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

// Wraps the payload as {"code":0,"message":"0","data":...}, the success envelope the platform
// answers with.
CannedReply data_reply(const Json& data, std::chrono::milliseconds delay) {
  return delayed(json_reply(dump_json(Json{{"code", 0}, {"message", "0"}, {"data", data}})), delay);
}

// Status stays 200 with no delay; callers add the delay through delayed.
CannedReply bytes_reply(std::string bytes, std::string type) {
  CannedReply reply;
  reply.body = std::move(bytes);
  reply.content_type = std::move(type);
  return reply;
}

}  // namespace

Json FakeVideo::view() const {
  Json view = Json::parse(read_test_data("platform/view.json"))["data"];
  view["bvid"] = bvid;
  view["videos"] = parts;
  Json pages = Json::array();
  // Pages are numbered from 1 and get cid 1000 + page, so two parts give cids 1001 and 1002; zero
  // parts give an empty list.
  for (std::size_t i = 1; i <= parts; ++i) {
    pages.push_back({{"cid", 1000 + i},
                     {"page", i},
                     {"part", "第 " + std::to_string(i) + " 部分"},
                     {"duration", 486}});
  }
  view["pages"] = pages;
  // Only the first listed track's lock flag is overwritten.
  view["subtitle"]["list"][0]["is_lock"] = locked;
  if (!title.empty()) view["title"] = title;
  if (!owner.empty()) view["owner"]["name"] = owner;
  return view;
}

std::vector<FakeRoute> FakeVideo::routes(std::uint16_t port) const {
  // The API routes match only requests carrying this bvid; the file routes embed bvid in their
  // paths and need no pairs.
  const http::QueryPairs mine = {{"bvid", bvid}};
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const Json tags = Json::parse(read_test_data("platform/tags.json"))["data"];
  std::vector<FakeRoute> routes;
  routes.push_back({"/x/web-interface/view/detail", mine,
                    data_reply({{"View", view()}, {"Tags", tags}}, delay)});
  Json tracks = Json::array();
  // Without a track the player lists no subtitles, but the subtitle file route below is still
  // installed.
  if (track) {
    // An upper-case scheme keeps the address from being turned into https.
    tracks.push_back(
        {{"lan", "zh-CN"},
         {"lan_doc", "中文（中国）"},
         {"subtitle_url", "HTTP://localhost:" + std::to_string(port) + subtitle_path()}});
  }
  routes.push_back(
      {"/x/player/v2", mine, data_reply({{"subtitle", {{"subtitles", tracks}}}}, delay)});
  routes.push_back({subtitle_path(),
                    {},
                    delayed(json_reply(read_test_data("platform/subtitle_body.json")), delay)});
  if (!audio.empty()) {
    const Json stream = {{"id", 30280}, {"bandwidth", 132000}, {"baseUrl", base + audio_path()}};
    routes.push_back(
        {"/x/player/playurl", mine, data_reply({{"dash", {{"audio", {stream}}}}}, delay)});
    routes.push_back({audio_path(), {}, delayed(bytes_reply(audio, "audio/mp4"), delay)});
  }
  // Without a sheet, videoshot answers HTTP 200 with a -404 envelope, and no sheet route is added.
  if (sheet.empty()) {
    routes.push_back({"/x/player/videoshot", mine,
                      delayed(json_reply(R"({"code":-404,"message":"啥都木有"})"), delay)});
    return routes;
  }
  Json index = Json::array();
  // One entry per tile, 4 s apart: 0, 4, ..., 396 for the 100 tiles.
  for (unsigned i = 0; i < kFakeSheetColumns * kFakeSheetRows; ++i) index.push_back(i * 4);
  routes.push_back({"/x/player/videoshot", mine,
                    data_reply({{"image", {base + sheet_path()}},
                                {"index", index},
                                {"img_x_len", kFakeSheetColumns},
                                {"img_y_len", kFakeSheetRows},
                                {"img_x_size", kFakeTileWidth},
                                {"img_y_size", kFakeTileHeight}},
                               delay)});
  routes.push_back({sheet_path(), {}, delayed(bytes_reply(sheet, "image/jpeg"), delay)});
  return routes;
}

void FakeVideo::serve(FakeServer& server) const {
  // Each route is installed for GET, and its URLs point back at this server's port.
  for (FakeRoute& route : routes(server.port())) {
    server.on(std::move(route.path), std::move(route.reply), std::move(route.must_have));
  }
}

std::vector<std::uint8_t> fake_sheet_rgb() {
  const unsigned width = kFakeSheetColumns * kFakeTileWidth;
  const unsigned height = kFakeSheetRows * kFakeTileHeight;
  std::vector<std::uint8_t> pixels;
  // 1600 × 900 pixels at 3 bytes each is 4,320,000 bytes.
  pixels.reserve(std::size_t{width} * height * 3);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      // Tiles are numbered row by row: pixel (170, 95) lies in tile 1 × 10 + 1 = 11.
      const unsigned tile = (y / kFakeTileHeight) * kFakeSheetColumns + x / kFakeTileWidth;
      const unsigned tx = x % kFakeTileWidth, ty = y % kFakeTileHeight;
      // Stripe period is 12 to 18 pixels across and 10 to 14 down, varying by tile, giving a
      // checker value of 0 or 1.
      const unsigned stripes = ((tx / (12 + tile % 7)) + (ty / (10 + tile % 5))) % 2;
      // At most 199 + 55 = 254, so it fits a byte; tile 11 gives 583 % 200 = 183, or 238 on a
      // stripe.
      const unsigned level = (tile * 53) % 200 + stripes * 55;
      for (unsigned c = 0; c < 3; ++c)
        pixels.push_back(static_cast<std::uint8_t>((level + c * tile) % 256));
    }
  }
  return pixels;
}

}  // namespace lorvane::fakes
