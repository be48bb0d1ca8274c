// A status poll of a finished job whose note is 1 MiB (the reply text the
// router sends: the record looked up and written as JSON) against writing the
// job's result alone: the table may add little beyond the result's own
// serialisation, since the finished result is shared, neither rebuilt nor
// copied.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_timing.hpp"
#include "server/fetch_job.hpp"
#include "server/job_table.hpp"

namespace {

using namespace lorvane;

constexpr std::size_t kNoteBytes = 1u << 20;
constexpr double kLimit = 1.3;

// A result like a long note's: text lines with time links, 30 frames.
Json big_result() {
  server::FetchResult result;
  const std::string line =
      "- [01:23](https://www.bilibili.com/video/BV1xx411c7mD?t=83) 这是一行字幕，内容适中。\n";
  while (result.note.size() < kNoteBytes) result.note += line;
  result.note.resize(kNoteBytes);
  result.path = "/home/user/notes/2024-05-01_标题_BV1xx411c7mD.md";
  result.folder = "/home/user/notes";
  for (int i = 0; i < 30; ++i) {
    result.frames.push_back(
        {i * 10.5, "2024-05-01_标题_BV1xx411c7mD_frames/" + std::to_string(i) + ".jpg"});
  }
  result.meta = {"BV1xx411c7mD",
                 170001,
                 "标题",
                 "作者",
                 "https://i0.hdslb.com/x.jpg",
                 600,
                 "2024-05-01T20:00:00+08:00",
                 123456};
  return server::fetch_result_to_json(result);
}

}  // namespace

int main() {
  const Json result = big_result();
  server::JobTable table(
      [&result](const Json&, const cloud_asr::PhaseCallback&,
                const cloud_asr::ProgressCallback&) -> Result<Json> { return result; });
  const std::string id = table.start(Json::object());
  while (table.status(id)["status"] == server::JOB_RUNNING) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::size_t sink = 0;
  const auto [poll, alone] = bench::median_seconds_in_turn(
      15, 5, [&] { sink += table.status_text(id).size(); },
      [&] { sink += dump_json(result).size(); });
  std::printf("poll of a finished 1 MiB job: %.3f ms; its result alone: %.3f ms (%zu)\n",
              poll * 1e3, alone * 1e3, sink % 10);
  return bench::report_ratio("poll / result alone", poll / alone, kLimit);
}
