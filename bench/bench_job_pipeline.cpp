// A whole fetch job against a loopback platform that waits 20 ms before every
// reply, compared with what it cannot avoid: the same requests made bare
// (one plain GET each, in the job's order, against the same platform in the
// same run) plus the bare keyframe pick and note composition of the same
// inputs. Everything else the job does (its clients, reading the replies,
// writing files) must stay within 5 % of that. The platform is a lean
// loopback peer that sends its replies as production servers do (Nagle's
// algorithm off); the sheet is a JPEG of the size the platform's are.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "bilibili/client.hpp"
#include "bilibili/subtitles.hpp"
#include "bilibili/video_info.hpp"
#include "common/http.hpp"
#include "fakes/fake_video.hpp"
#include "fakes/quick_server.hpp"
#include "fakes/test_support.hpp"
#include "note/note_markdown.hpp"
#include "server/fetch_job.hpp"
#include "storyboard/image.hpp"
#include "storyboard/storyboard.hpp"

namespace {

using namespace lorvane;
using namespace std::chrono_literals;

constexpr auto kDelay = 20ms;
constexpr std::uint64_t kFrames = 6;
constexpr double kLimit = 1.05;
constexpr int kRuns = 9;

template <class T>
T must(Result<T> result) {
  if (!result) throw std::runtime_error(result.error());
  return std::move(*result);
}

std::string sheet_jpeg() {
  storyboard::Image sheet{fakes::kFakeSheetColumns * fakes::kFakeTileWidth,
                          fakes::kFakeSheetRows * fakes::kFakeTileHeight, 3,
                          fakes::fake_sheet_rgb()};
  return must(storyboard::encode_jpeg(sheet, storyboard::KEYFRAME_JPEG_QUALITY));
}

}  // namespace

int main() {
  auto server = must(fakes::QuickServer::start());
  fakes::ScopedEndpoints endpoints(server->endpoints());
  fakes::ScopedEnv env = fakes::clear_env({"LORVANE_COOKIE", "PELTHORN_COOKIE", "SUNDARO_COOKIE"});
  fakes::TempDir temp;
  fakes::FakeVideo video;
  video.sheet = sheet_jpeg();
  for (auto& route : video.routes(server->port())) server->add(std::move(route));

  // The inputs of the bare work, read once without delays.
  auto client = must(bilibili::build_platform_client(std::nullopt));
  const auto info = must(bilibili::fetch_video_info(client, bilibili::VideoRef{{}, video.bvid, 1}));
  const auto track = must(bilibili::fetch_subtitles(client, video.bvid, 1001, info.aid));
  const auto board = must(storyboard::fetch_storyboard(video.bvid, 1));

  const Json request = {
      {"target", video.bvid}, {"outdir", (temp.path() / "job").string()}, {"frames", kFrames}};
  const auto job = [&] {
    auto result = server::run_fetch_job(request, {}, {}, server::Transcriber());
    if (!result || result->frames.size() != kFrames) throw std::runtime_error("job failed");
  };
  const auto bare = [&] {
    auto keyframes = must(storyboard::pick_keyframes_from_sheet(
        board, video.sheet, temp.path() / "bare", kFrames, static_cast<double>(info.duration)));
    std::vector<note::NoteFrame> frames;
    for (const auto& keyframe : keyframes) {
      frames.push_back({keyframe.time, "x_frames/" + keyframe.path.filename().string()});
    }
    const std::string note = note::build_note_markdown(
        info, track->cues, note::NoteOptions{std::nullopt, 1, std::nullopt, true}, track->lan,
        std::optional<std::span<const note::NoteFrame>>(frames));
    if (note.empty()) throw std::runtime_error("no note");
  };

  const auto [undelayed_seconds, undelayed_bare] =
      bench::median_seconds_in_turn(kRuns, 1, job, bare);
  // The requests of one job, to be made again bare.
  const std::size_t before = server->targets().size();
  job();
  const std::vector<std::string> all = server->targets();
  const std::vector<std::string> targets(all.begin() + static_cast<std::ptrdiff_t>(before),
                                         all.end());
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  const auto bare_requests = [&] {
    auto plain = must(http::Client::create({}));
    for (const std::string& target : targets) {
      http::Request request;
      request.url = base + target;
      auto response = must(plain.send(request));
      if (!response.ok()) throw std::runtime_error("bare request failed: " + target);
    }
  };
  const auto floor = [&] {
    bare_requests();
    bare();
  };

  video.delay = kDelay;
  for (auto& route : video.routes(server->port())) server->add(std::move(route));
  const auto [job_seconds, floor_seconds] = bench::median_seconds_in_turn(kRuns, 1, job, floor);
  const auto [requests_seconds, bare_seconds] =
      bench::median_seconds_in_turn(kRuns, 1, bare_requests, bare);
  std::printf("sheet: %zu bytes; without delays: job %.2f ms, bare pick and note %.2f ms\n",
              video.sheet.size(), undelayed_seconds * 1e3, undelayed_bare * 1e3);
  std::printf(
      "whole job: %.2f ms; the same %zu requests bare (%lld ms delay each) + bare pick and note "
      "= %.2f ms (alone: requests %.2f ms, pick and note %.2f ms)\n",
      job_seconds * 1e3, targets.size(), static_cast<long long>(kDelay.count()),
      floor_seconds * 1e3, requests_seconds * 1e3, bare_seconds * 1e3);
  return bench::report_ratio("job / (bare requests + pick + note)", job_seconds / floor_seconds,
                             kLimit);
}
