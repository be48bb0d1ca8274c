// The video search against its floor, on a loopback reply of 1,000 video
// items shaped like the platform's: search_videos (its own client, the GET,
// the JSON parse, the item reading and tag removal) should cost at most 1.5
// times a bare GET with a fresh client and a JSON parse of the same body.
// Both run in the same rounds, one after the other, and the median of the
// rounds' ratios is reported; the program fails when the target is missed.
// The login QR image is made once per login: its time is printed only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bilibili/api_paths.hpp"
#include "bilibili/platform.hpp"
#include "common/http.hpp"
#include "common/json.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"
#include "login/qr_image.hpp"
#include "search/search.hpp"
#include "timing.hpp"

namespace {

using lorvane::bench::median;
using lorvane::bench::time_ms;

namespace bili = lorvane::bilibili;

constexpr double kTargetRatio = 1.5;
constexpr int kRounds = 41;
constexpr std::size_t kItems = 1000;

// 1,000 items modelled on the sample reply's first video, each its own bvid.
std::string search_body() {
  using lorvane::Json;
  const Json sample = Json::parse(lorvane::fakes::read_test_data("platform/search_all_v2.json"));
  Json model;
  for (const Json& group : sample["data"]["result"]) {
    if (group["result_type"] == "video") model = group["data"][0];
  }
  Json items = Json::array();
  for (std::size_t i = 0; i < kItems; ++i) {
    Json item = model;
    item["bvid"] = "BV1bench" + std::to_string(i);
    item["play"] = i * 37;
    items.push_back(std::move(item));
  }
  Json data = sample["data"];
  data["result"] = Json::array({Json{{"result_type", "video"}, {"data", items}}});
  return lorvane::dump_json(Json{{"code", 0}, {"message", "0"}, {"data", data}});
}

// The floor: a fresh client, one GET of the same address, the parse.
void bare_get_and_parse() {
  auto client = lorvane::search::build_search_client();
  if (!client) std::abort();
  auto response = client->get(bili::platform_api_base() + std::string(bili::api::SEARCH_ALL),
                              {{"keyword", "bench"}, {"page", "1"}});
  if (!response || !response->ok()) std::abort();
  auto json = lorvane::parse_json(response->body);
  if (!json || !json->is_object()) std::abort();
}

}  // namespace

int main() {
  auto server = lorvane::fakes::FakeServer::start();
  if (!server) {
    std::fprintf(stderr, "cannot start the fake: %s\n", server.error().c_str());
    return 2;
  }
  const std::string body = search_body();
  (*server)->on(std::string(bili::api::SEARCH_ALL), lorvane::fakes::json_reply(body));
  lorvane::fakes::ScopedEndpoints endpoints(lorvane::fakes::endpoints_for(**server));

  std::vector<double> bare_times, search_times, ratios;
  std::size_t hits = 0;
  for (int round = 0; round < kRounds; ++round) {
    bare_times.push_back(time_ms(bare_get_and_parse));
    search_times.push_back(time_ms([&] {
      auto found = lorvane::search::search_videos("bench", kItems);
      if (!found) {
        std::fprintf(stderr, "%s\n", found.error().c_str());
        std::abort();
      }
      hits = found->size();
    }));
    ratios.push_back(search_times.back() / bare_times.back());
  }

  const std::string url =
      "https://passport.bilibili.com/h5-app/passport/login/scan?navhide=1"
      "&qrcode_key=8587cf8106a0b863c46d6bab913537f6&from=";
  std::string image;
  const double qr_ms = time_ms([&] { image = lorvane::login::qr_png_data_url(url); });

  const double ratio = median(ratios);
  std::printf("reply: %zu video items, %zu bytes; %zu hits read\n", kItems, body.size(), hits);
  std::printf("bare GET + JSON parse:       %8.3f ms (median of %d)\n", median(bare_times),
              kRounds);
  std::printf("search_videos:               %8.3f ms (median of %d)\n", median(search_times),
              kRounds);
  std::printf(
      "ratio search / bare:         %8.3f (median of the rounds' ratios; target <= %.1f): %s\n",
      ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
  std::printf("login QR image (sample URL): %8.3f ms, %zu characters of data URL\n", qr_ms,
              image.size());
  return ratio <= kTargetRatio && hits == kItems && !image.empty() ? 0 : 1;
}
