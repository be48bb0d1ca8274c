// One video of the platform as a fetch job sees it, played by a FakeServer:
// the details (the platform's sample view record with its tags), the player
// with a subtitle track and its file, the storyboard record and its sprite
// sheet. Routes are keyed by the BV identifier, so several videos can live on
// one fake. Every reply can be delayed, to play a slow platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "fakes/fake_server.hpp"

namespace lorvane::fakes {

// One canned reply of a video's routes.
struct FakeRoute {
  std::string path;
  http::QueryPairs must_have;  // query pairs the request must hold
  CannedReply reply;
};

struct FakeVideo {
  std::string bvid = "BV117411r7R1";   // the sample record's own
  std::size_t parts = 1;               // parts listed, with cids 1001, 1002, ...
  bool track = true;                   // the player lists a Chinese track with a file
  bool locked = false;                 // the view lists one locked track (the player none)
  std::string sheet;                   // sprite sheet bytes; empty: no storyboard
  std::string audio;                   // audio stream bytes; empty: no play address
  std::chrono::milliseconds delay{0};  // before every reply
  std::string title;                   // empty: the sample's own title
  std::string owner;                   // empty: the sample's own uploader name

  // The view record served (the sample with this video's identifier and parts).
  Json view() const;
  // Paths of the subtitle file and of the sheet on the fake.
  std::string subtitle_path() const { return "/subtitles/" + bvid + ".json"; }
  std::string sheet_path() const { return "/sheets/" + bvid + ".jpg"; }
  std::string audio_path() const { return "/audio/" + bvid + ".m4a"; }

  // The routes on a server at that port: detail, player, subtitle file,
  // storyboard, sheet and, with audio, the play address and the stream.
  std::vector<FakeRoute> routes(std::uint16_t port) const;
  // Installs the routes (replacing earlier ones of the same paths).
  void serve(FakeServer& server) const;
};

// Storyboard layout of the served sheet: 10 × 10 tiles of 160 × 90, one
// tile every 4 s.
inline constexpr unsigned kFakeSheetColumns = 10;
inline constexpr unsigned kFakeSheetRows = 10;
inline constexpr unsigned kFakeTileWidth = 160;
inline constexpr unsigned kFakeTileHeight = 90;

// The pixels of a sheet of that layout (RGB, rows top to bottom) whose tiles
// all differ from each other in pattern and brightness; encode them as a
// JPEG for FakeVideo::sheet.
std::vector<std::uint8_t> fake_sheet_rgb();

}  // namespace lorvane::fakes
