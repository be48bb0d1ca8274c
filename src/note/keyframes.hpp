// Keyframes in the note: the frame record handed over by the fetch job, the
// order in which frames are written, and their placement under the transcript
// lines. Pure functions over the caller's values, safe on any thread; the
// caller's lists are never changed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "bilibili/subtitles.hpp"

namespace lorvane::note {

struct NoteFrame {
  double seconds = 0;  // the frame's time in the part
  std::string path;    // link to the image, relative to the note's folder
  bool operator==(const NoteFrame&) const = default;
};

// True when `a` is written before `b`: earlier time first, equal times by
// path compared byte by byte (a prefix first). A time that is not a number
// sorts before every number (it is written as 00:00 and lands under the
// first line), frames of such times by path; this keeps the order total.
bool frame_before(const NoteFrame& a, const NoteFrame& b);

// A copy of the frames, sorted stably by frame_before.
std::vector<NoteFrame> sort_frames(std::span<const NoteFrame> frames);

// The index of the cue a frame at time `t` belongs to: the last cue whose
// start is at or before t for cues in ascending order, the first cue for a
// frame earlier than all of them. A binary search over the cues in their
// given order; comparisons with NaN count as false. `cues` must not be empty.
std::size_t cue_index_for(std::span<const bilibili::Cue> cues, double t);

// For each cue (by index), the sorted frames placed after it. Empty when
// there are no cues; every frame lands in exactly one group otherwise.
std::vector<std::vector<NoteFrame>> attach_frames_to_cues(std::span<const bilibili::Cue> cues,
                                                          std::span<const NoteFrame> frames);

}  // namespace lorvane::note
