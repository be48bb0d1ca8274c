/*
 * Orders keyframes by time and hands each one to the cue it falls under. sort_frames copies the
 * frames and stable-sorts them with frame_before. attach_frames_to_cues walks that order and
 * places each frame with cue_index_for's binary search, which needs cues in ascending start order.
 */
#include "note/keyframes.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lorvane::note {

bool frame_before(const NoteFrame& a, const NoteFrame& b) {
  const bool a_nan = std::isnan(a.seconds);
  const bool b_nan = std::isnan(b.seconds);
  // Frames with a NaN time come first and are ordered by path among themselves. Frames with equal
  // times are also ordered by path.
  if (a_nan != b_nan) return a_nan;
  if (!a_nan) {
    if (a.seconds < b.seconds) return true;
    if (b.seconds < a.seconds) return false;
  }
  return a.path < b.path;
}

std::vector<NoteFrame> sort_frames(std::span<const NoteFrame> frames) {
  std::vector<NoteFrame> sorted(frames.begin(), frames.end());
  std::stable_sort(sorted.begin(), sorted.end(), frame_before);
  return sorted;
}

std::size_t cue_index_for(std::span<const bilibili::Cue> cues, double t) {
  const std::size_t n = cues.size();
  std::size_t size = n;
  std::size_t base = 0;
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    if (cues[mid].start <= t) base = mid;
    size -= half;
  }
  // p counts the cues that start at or before t, and the frame goes to the last of them, or to cue
  // 0 when t comes before every cue or is NaN. For starts 0, 5 and 10 with t 7, p is 2 and the
  // index is 1.
  const std::size_t p = cues[base].start <= t ? base + 1 : base;
  const std::size_t index = p == 0 ? 0 : p - 1;
  return std::min(index, n - 1);
}

std::vector<std::vector<NoteFrame>> attach_frames_to_cues(std::span<const bilibili::Cue> cues,
                                                          std::span<const NoteFrame> frames) {
  std::vector<std::vector<NoteFrame>> groups(cues.size());
  // cue_index_for reads cues[base] and n - 1, so it must not run with no cues. In that case every
  // frame is dropped.
  if (cues.empty()) return groups;
  for (NoteFrame& frame : sort_frames(frames)) {
    groups[cue_index_for(cues, frame.seconds)].push_back(std::move(frame));
  }
  return groups;
}

}  // namespace lorvane::note
