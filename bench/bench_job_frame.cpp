// Serving a 20 KB keyframe (the link cleaned, the folder and the file
// canonicalised and compared, the file opened below the folder without
// following links and read) against a bare read of the same file.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench_timing.hpp"
#include "common/files.hpp"
#include "fakes/test_support.hpp"
#include "server/serve_frame.hpp"

namespace {

using namespace lorvane;

constexpr std::size_t kFrameBytes = 20000;
constexpr double kLimit = 5.0;
constexpr int kRepeats = 2000;

}  // namespace

int main() {
  fakes::TempDir temp;
  const auto note = temp.path() / "notes" / "2024-05-01_标题_BV1xx411c7mD.md";
  const std::string link = "2024-05-01_标题_BV1xx411c7mD_frames/01_00-05.jpg";
  std::string bytes(kFrameBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  std::filesystem::create_directories(note.parent_path() / "2024-05-01_标题_BV1xx411c7mD_frames");
  fakes::write_file(note, "# note\n");
  fakes::write_file(note.parent_path() / link, bytes);

  std::size_t sink = 0;
  const auto [served, bare] = bench::median_seconds_in_turn(
      9, kRepeats,
      [&] {
        auto image = server::serve_frame(note.string(), "<" + link + ">");
        if (!image) throw std::runtime_error("not served");
        sink += image->bytes.size();
      },
      [&] {
        auto read = read_file_bytes(note.parent_path() / link);
        if (!read) throw std::runtime_error(read.error());
        sink += read->size();
      });
  std::printf("serve_frame of %zu bytes: %.1f us; bare read: %.1f us (%zu)\n", kFrameBytes,
              served * 1e6, bare * 1e6, sink % 10);
  return bench::report_ratio("serve_frame / bare read", served / bare, kLimit);
}
