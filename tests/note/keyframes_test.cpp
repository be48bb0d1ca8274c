/*
 * Checks the helpers that place keyframes in a transcript. cue_index_for picks the cue a frame
 * time belongs to by a binary search over cue starts. sort_frames returns a new list ordered by
 * time, then by path. attach_frames_to_cues gives each cue the sorted frames that fall from its
 * start up to the next cue's start.
 */
#include "note/keyframes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lorvane::note {
namespace {

using bilibili::Cue;

// Each cue lasts one second from its start; only the starts matter to the search.
std::vector<Cue> cues_at(std::initializer_list<double> starts) {
  std::vector<Cue> cues;
  for (const double s : starts) cues.push_back(Cue{s, s + 1, "c"});
  return cues;
}

// The chosen cue is the last one whose start is at or before t, and the first cue when none is.
// With starts 10, 20 and 30, t = 19.999 gives 0. A tie of two starts at 20 gives index 2. A NaN
// time compares false everywhere and goes to 0. The search assumes sorted starts and is not
// checked against unsorted input.
TEST(CueIndexFor, BinarySearch) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<Cue> cues;
    double t;
    std::size_t expected;
  };
  const Case cases[] = {
      {"before every cue goes to the first", cues_at({10, 20, 30}), 5, 0},
      {"after the last start goes to the last", cues_at({10, 20, 30}), 99, 2},
      {"exactly at a start goes to that cue", cues_at({10, 20, 30}), 20, 1},
      {"just before a start goes to the one before", cues_at({10, 20, 30}), 19.999, 0},
      {"equal starts: the later of the two", cues_at({10, 20, 20, 30}), 20, 2},
      {"single cue, frame before", cues_at({10}), 1, 0},
      {"single cue, frame after", cues_at({10}), 11, 0},
      {"frame time NaN goes to the first", cues_at({0, 10}), nan, 0},
      {"negative start", cues_at({-5, 10}), -1, 0},
      {"two cues, at the second", cues_at({0, 10}), 10, 1},
      {"even count, middle", cues_at({0, 10, 20, 30}), 25, 2},
      {"unsorted cues follow the search as written", cues_at({30, 10, 20}), 15, 1},
      {"NaN cue start compares false", cues_at({0, nan, 20}), 25, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cue_index_for(c.cues, c.t), c.expected) << c.name;
}

// NaN times come first, ordered by path among themselves. Then comes -infinity, then ascending
// times. Equal times are ordered by path, so "a" precedes "ab".
TEST(SortFrames, TimeThenPath) {
  const double nan = std::nan("");
  const std::vector<NoteFrame> frames = {
      {30, "c.jpg"}, {10, "b.jpg"},
      {10, "a.jpg"}, {20, "ab"},
      {20, "a"},     {nan, "z"},
      {nan, "y"},    {-std::numeric_limits<double>::infinity(), "inf"}};
  const std::vector<NoteFrame> sorted = sort_frames(frames);
  const std::vector<std::string> paths = [&] {
    std::vector<std::string> out;
    for (const NoteFrame& f : sorted) out.push_back(f.path);
    return out;
  }();
  EXPECT_EQ(paths,
            (std::vector<std::string>{"y", "z", "inf", "a.jpg", "b.jpg", "a", "ab", "c.jpg"}));
  EXPECT_EQ(frames.front().path, "c.jpg");  // the caller's list is not changed
}

TEST(SortFrames, BytewisePathOrder) {
  // Bytes above 0x7F sort after ASCII, as unsigned bytes.
  const std::vector<NoteFrame> sorted = sort_frames(std::vector<NoteFrame>{{1, "é"}, {1, "z"}});
  EXPECT_EQ(sorted[0].path, "z");
}

// A frame before every cue joins the first cue. A frame between two starts joins the earlier cue.
// Each group keeps sort_frames order, so "before-a" precedes "before-b".
TEST(AttachFrames, Groups) {
  const std::vector<Cue> cues = cues_at({10, 20, 30});
  const std::vector<NoteFrame> frames = {
      {40, "after"}, {20, "at-second"}, {1, "before-b"}, {1, "before-a"}, {25, "between"}};
  const auto groups = attach_frames_to_cues(cues, frames);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (std::vector<NoteFrame>{{1, "before-a"}, {1, "before-b"}}));
  EXPECT_EQ(groups[1], (std::vector<NoteFrame>{{20, "at-second"}, {25, "between"}}));
  EXPECT_EQ(groups[2], (std::vector<NoteFrame>{{40, "after"}}));
}

// With no cues there is nothing to attach to, so the result is empty even though a frame was
// given.
TEST(AttachFrames, NoCuesNoGroups) {
  EXPECT_TRUE(attach_frames_to_cues({}, std::vector<NoteFrame>{{1, "x"}}).empty());
}

}  // namespace
}  // namespace lorvane::note
