#include "fakes/fake_video.hpp"

#include "fakes/test_support.hpp"

namespace lorvane::fakes {
namespace {

CannedReply delayed(CannedReply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

CannedReply data_reply(const Json& data, std::chrono::milliseconds delay) {
  return delayed(json_reply(dump_json(Json{{"code", 0}, {"message", "0"}, {"data", data}})), delay);
}

}  // namespace

Json FakeVideo::view() const {
  Json view = Json::parse(read_test_data("platform/view.json"))["data"];
  view["bvid"] = bvid;
  view["videos"] = parts;
  Json pages = Json::array();
  for (std::size_t i = 1; i <= parts; ++i) {
    pages.push_back({{"cid", 1000 + i},
                     {"page", i},
                     {"part", "第 " + std::to_string(i) + " 部分"},
                     {"duration", 486}});
  }
  view["pages"] = pages;
  view["subtitle"]["list"][0]["is_lock"] = locked;
  return view;
}

std::size_t FakeVideo::requests_per_job(bool with_frames) const {
  return 2 + (track ? 1 : 0) + (with_frames ? (sheet.empty() ? 1 : 2) : 0);
}

void FakeVideo::serve(FakeServer& server) const {
  const http::QueryPairs mine = {{"bvid", bvid}};
  const Json tags = Json::parse(read_test_data("platform/tags.json"))["data"];
  server.on("/x/web-interface/view/detail", data_reply({{"View", view()}, {"Tags", tags}}, delay),
            mine);
  Json tracks = Json::array();
  if (track) {
    // An upper-case scheme keeps the address from being turned into https.
    tracks.push_back(
        {{"lan", "zh-CN"},
         {"lan_doc", "中文（中国）"},
         {"subtitle_url", "HTTP://localhost:" + std::to_string(server.port()) + subtitle_path()}});
  }
  server.on("/x/player/v2", data_reply({{"subtitle", {{"subtitles", tracks}}}}, delay), mine);
  server.on(subtitle_path(),
            delayed(json_reply(read_test_data("platform/subtitle_body.json")), delay));
  if (sheet.empty()) {
    server.on("/x/player/videoshot",
              delayed(json_reply(R"({"code":-404,"message":"啥都木有"})"), delay), mine);
    return;
  }
  Json index = Json::array();
  for (unsigned i = 0; i < kFakeSheetColumns * kFakeSheetRows; ++i) index.push_back(i * 4);
  server.on("/x/player/videoshot",
            data_reply({{"image", {server.url(sheet_path())}},
                        {"index", index},
                        {"img_x_len", kFakeSheetColumns},
                        {"img_y_len", kFakeSheetRows},
                        {"img_x_size", kFakeTileWidth},
                        {"img_y_size", kFakeTileHeight}},
                       delay),
            mine);
  CannedReply image;
  image.body = sheet;
  image.content_type = "image/jpeg";
  server.on(sheet_path(), delayed(std::move(image), delay));
}

std::vector<std::uint8_t> fake_sheet_rgb() {
  const unsigned width = kFakeSheetColumns * kFakeTileWidth;
  const unsigned height = kFakeSheetRows * kFakeTileHeight;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t{width} * height * 3);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const unsigned tile = (y / kFakeTileHeight) * kFakeSheetColumns + x / kFakeTileWidth;
      const unsigned tx = x % kFakeTileWidth, ty = y % kFakeTileHeight;
      const unsigned stripes = ((tx / (2 + tile % 7)) + (ty / (2 + tile % 5))) % 2;
      const unsigned level = (tile * 53) % 200 + stripes * 55;
      for (unsigned c = 0; c < 3; ++c)
        pixels.push_back(static_cast<std::uint8_t>((level + c * tile) % 256));
    }
  }
  return pixels;
}

}  // namespace lorvane::fakes
