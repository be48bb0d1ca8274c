// Keyframe picking against decoding alone, on a sheet the size the platform
// serves (10 × 10 tiles of 160 × 90, baseline JPEG): the whole work after the
// download (decode once, score 100 tiles, choose, save 6 keyframes into a
// temporary folder) should cost at most 1.2 times the decode itself, so that
// everything after the decode costs at most a fifth of it. Both are measured
// in the same rounds, one after the other; the program fails when the target
// is missed. Each step after the decode is also timed on its own, in the same
// rounds, and printed with its share of the decode.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/time.hpp"
#include "storyboard/image.hpp"
#include "storyboard/selection.hpp"
#include "storyboard/storyboard.hpp"
#include "storyboard/tiles.hpp"

namespace {

using lorvane::storyboard::Image;

constexpr double kTargetRatio = 1.2;
constexpr int kRounds = 61;

// A sheet that looks like video frames: scenes of four tiles each, with a
// shaded background, a disc that moves a little from tile to tile, a textured
// panel in every third scene and mild noise. At quality 75 it compresses to
// about 150 KB, like the platform's own sheets of this size.
Image make_sheet() {
  Image sheet{1600, 900, 3, {}};
  sheet.pixels.resize(sheet.stride() * sheet.height);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < sheet.height; ++y) {
    for (std::uint32_t x = 0; x < sheet.width; ++x) {
      const std::uint32_t tile = (y / 90) * 10 + x / 160;
      const std::uint32_t scene = tile / 4, step = tile % 4;
      const int tx = static_cast<int>(x % 160), ty = static_cast<int>(y % 90);
      noise = noise * 1103515245u + 12345u;
      const int jitter = static_cast<int>(noise >> 29) - 4;
      const int cx = static_cast<int>(30 + (scene * 23) % 80 + step * 8);
      const int cy = static_cast<int>(25 + (scene * 17) % 40);
      const bool disc = (tx - cx) * (tx - cx) + (ty - cy) * (ty - cy) < 20 * 20;
      const bool panel = scene % 3 == 0 && tx > 95 && tx < 150 && ty > 50 && ty < 80;
      const bool dark = panel && (tx / 3 + ty / 3) % 2 == 0;
      for (std::uint32_t c = 0; c < 3; ++c) {
        int v =
            40 + static_cast<int>((scene * 53 + c * 70) % 150) + ty * static_cast<int>(c + 1) / 3;
        if (disc) v = 230 - static_cast<int>(c * 60 + scene * 7 % 50);
        if (panel) v = dark ? 30 : 200;
        sheet.pixels[(std::size_t{y} * sheet.width + x) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(v + jitter, 0, 255));
      }
    }
  }
  return sheet;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Processor time of this thread in milliseconds: time the thread spends
// waiting while other programs run is left out, so builds running beside the
// benchmark move the numbers far less than they move the wall clock.
double thread_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

template <class F>
double time_ms(F&& work) {
  const double start = thread_ms();
  work();
  return thread_ms() - start;
}

// The steps of pick_keyframes_from_sheet after the decode, run one by one on
// an already decoded sheet, each timed into its own list.
struct StepTimes {
  std::vector<double> grid, score, choose, encode, write;
};

void time_steps(const lorvane::storyboard::StoryboardInfo& info,
                const lorvane::storyboard::Image& sheet, const std::filesystem::path& dir,
                StepTimes& steps) {
  namespace sb = lorvane::storyboard;
  sb::TileGrid grid;
  std::vector<double> times;
  steps.grid.push_back(time_ms([&] {
    grid = *sb::tile_grid(info.img_x_len, info.img_y_len, info.img_x_size, info.img_y_size,
                          sheet.width, sheet.height);
    times = sb::tile_times(info.index, grid.tiles, 700.0);
  }));
  sb::TileScores scores;
  steps.score.push_back(time_ms([&] { scores = sb::score_tiles(sheet, grid, times.size()); }));
  std::vector<std::size_t> chosen;
  steps.choose.push_back(
      time_ms([&] { chosen = sb::choose_tiles(scores.detail, scores.change, 6); }));
  std::vector<std::string> files;
  steps.encode.push_back(time_ms([&] {
    auto encoder = sb::JpegEncoder::create();
    for (std::size_t x : chosen) {
      auto jpeg = encoder->encode_rgb(sheet, grid.left(x), grid.top(x), grid.tile_width,
                                      grid.tile_height, sb::KEYFRAME_JPEG_QUALITY);
      if (!jpeg) std::abort();
      files.push_back(std::move(*jpeg));
    }
  }));
  steps.write.push_back(time_ms([&] {
    std::filesystem::create_directories(dir);
    for (std::size_t k = 0; k < files.size(); ++k) {
      const std::uint64_t s = lorvane::whole_seconds(times[chosen[k]]);
      if (!lorvane::write_file_bytes(dir / sb::keyframe_file_name(k + 1, s / 60, s % 60),
                                     files[k])) {
        std::abort();
      }
    }
  }));
}

void print_step(const char* name, const std::vector<double>& times, double decode_ms) {
  const double ms = median(times);
  std::printf("  %-34s %8.3f ms  %5.1f %% of the decode\n", name, ms, 100.0 * ms / decode_ms);
}

}  // namespace

int main() {
  namespace sb = lorvane::storyboard;
  // Keep the sheet-sized blocks in the heap once freed, so that neither side
  // pays for fresh pages from the system in one round and not in the next.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  auto jpeg = sb::encode_jpeg(make_sheet(), 75);
  if (!jpeg) {
    std::fprintf(stderr, "cannot make the sheet: %s\n", jpeg.error().c_str());
    return 2;
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "bench-storyboard-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const std::filesystem::path dir = std::filesystem::path(pattern) / "frames";

  sb::StoryboardInfo info;
  info.sheet_url = "unused";
  for (int i = 0; i < 100; ++i) info.index.push_back(i * 7);

  std::vector<double> decode_times, pick_times;
  StepTimes steps;
  std::size_t saved = 0;
  for (int round = 0; round < kRounds; ++round) {
    lorvane::Result<sb::Image> image = lorvane::fail(std::string());
    decode_times.push_back(time_ms([&] {
      image = sb::decode_image(*jpeg);
      if (!image) std::abort();
    }));
    pick_times.push_back(time_ms([&] {
      auto frames = sb::pick_keyframes_from_sheet(info, *jpeg, dir, 6, 700.0);
      if (!frames) {
        std::fprintf(stderr, "%s\n", frames.error().c_str());
        std::abort();
      }
      saved = frames->size();
    }));
    time_steps(info, *image, dir, steps);
  }
  std::filesystem::remove_all(pattern);

  // Each round times both back to back, so the ratio is taken per round and
  // its median reported: load on the machine then moves both sides alike.
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    ratios.push_back(pick_times[round] / decode_times[round]);
  }
  const double decode_ms = median(decode_times), pick_ms = median(pick_times);
  const double ratio = median(ratios);
  std::printf("sheet: 1600x900 JPEG, %zu bytes, 100 tiles of 160x90, %zu keyframes saved\n",
              jpeg->size(), saved);
  std::printf("times are the thread's processor time\n");
  std::printf("decode only:                 %8.3f ms (median of %d)\n", decode_ms, kRounds);
  std::printf("pick_keyframes_from_sheet:   %8.3f ms (median of %d)\n", pick_ms, kRounds);
  std::printf("steps after the decode, each timed alone (median of %d):\n", kRounds);
  print_step("tile grid and times", steps.grid, decode_ms);
  print_step("grey thumbnails, detail, change", steps.score, decode_ms);
  print_step("selection", steps.choose, decode_ms);
  print_step("JPEG encode of the chosen tiles", steps.encode, decode_ms);
  print_step("folder and keyframe files", steps.write, decode_ms);
  std::printf(
      "ratio pick / decode:         %8.3f (median of the rounds' ratios; target <= %.1f): %s\n",
      ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
  return ratio <= kTargetRatio && saved == 6 ? 0 : 1;
}
