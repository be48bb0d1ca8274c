// Composing a note must grow linearly with its transcript: notes of 1,000 and
// 100,000 cues with 30 keyframes each are built, and the time per cue of both
// and their ratio are printed from the same run. The program fails when the
// larger note costs more than 1.5 times as much per cue.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "note/note_markdown.hpp"

namespace {

using lorvane::bilibili::Cue;
using lorvane::bilibili::VideoInfo;
using lorvane::note::NoteFrame;
using lorvane::note::NoteOptions;

constexpr int kSmall = 1000;
constexpr int kLarge = 100000;
constexpr int kFrames = 30;
constexpr double kMaxRatio = 1.5;

VideoInfo bench_video(double duration) {
  VideoInfo v;
  v.bvid = "BV1GJ411x7h7";
  v.aid = 80433022;
  v.title = "基准测试视频: 模板";
  v.owner_name = "码农老王";
  v.owner_mid = 12345;
  v.duration = static_cast<std::uint64_t>(duration);
  v.desc = "简介 https://example.com/x\n\n\n第二段";
  v.pages = {{1, 1, "第一部分", 600}, {2, 2, "第二部分", 600}};
  v.tags = {"C++", "编程", "模板"};
  v.view = 123456;
  return v;
}

std::vector<Cue> make_cues(int count) {
  std::vector<Cue> cues;
  cues.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    cues.push_back(
        Cue{i * 2.5, i * 2.5 + 2.0, "这是第 " + std::to_string(i) + " 句字幕，内容适中。"});
  }
  return cues;
}

// Frames spread over the whole transcript, given in descending order.
std::vector<NoteFrame> make_frames(double duration) {
  std::vector<NoteFrame> frames;
  for (int i = kFrames; i > 0; --i) {
    frames.push_back(NoteFrame{duration * i / (kFrames + 1),
                               "2024-06-02_标题_BV1GJ411x7h7/frame " + std::to_string(i) + ".jpg"});
  }
  return frames;
}

void BM_ComposeNote(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Cue> cues = make_cues(count);
  const double duration = count * 2.5;
  const std::vector<NoteFrame> frames = make_frames(duration);
  const VideoInfo video = bench_video(duration);
  NoteOptions options;
  options.fetched = lorvane::CalendarDate{2024, 6, 2};
  for (auto _ : state) {
    std::string note = lorvane::note::build_note_markdown(video, cues, options, "zh", frames);
    benchmark::DoNotOptimize(note.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ComposeNote)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Keeps the real time per iteration of each size while printing as usual.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string& args = run.run_name.args;
      // Real time per iteration in seconds.
      seconds_[std::stoi(args)] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<int, double>& seconds() const { return seconds_; }

 private:
  std::map<int, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& seconds = reporter.seconds();
  if (seconds.count(kSmall) == 0 || seconds.count(kLarge) == 0) {
    std::fprintf(stderr, "both note sizes must run to compare them\n");
    return 1;
  }
  const double small = seconds.at(kSmall) / kSmall * 1e9;
  const double large = seconds.at(kLarge) / kLarge * 1e9;
  const double ratio = large / small;
  std::printf("compose, %d cues: %.1f ns per cue\n", kSmall, small);
  std::printf("compose, %d cues: %.1f ns per cue\n", kLarge, large);
  std::printf("ratio (large / small per cue): %.2f (limit %.1f): %s\n", ratio, kMaxRatio,
              ratio <= kMaxRatio ? "linear" : "NOT LINEAR");
  return ratio <= kMaxRatio ? 0 : 1;
}
