// The number that marks a note of a later part of a video: a video made of
// several parts gets one note per part, and the notes of parts 2, 3, ... carry
// the part's number in their file name and in their time links, so that they
// neither replace the note of part 1 nor open it. Part 1 and a video of one
// part carry none. Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "bilibili/video_info.hpp"

namespace lorvane::note {

// The part the note is made of: the entry at position min(page, number of
// parts), a page of 0 counting as 1; nullptr when the video lists no part.
const bilibili::VideoPage* selected_part(const bilibili::VideoInfo& video, std::uint64_t page);

// The selected part's own page number when the video lists two parts or more
// and that number is 2 or more; nothing otherwise.
std::optional<std::uint64_t> numbered_part(const bilibili::VideoInfo& video, std::uint64_t page);

}  // namespace lorvane::note
