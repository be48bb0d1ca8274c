// The note's file name: the date, a cleaned and shortened title and the BV
// identifier. Pure functions (note_file_name reads the local clock when no
// date is given); safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bilibili/video_info.hpp"
#include "common/time.hpp"

namespace lorvane::note {

// "{date}_{title part}_{bvid}.md": the date as %Y-%m-%d (today's local date
// when none is given), file_name_part(video.title, 40), and the bvid with
// every run of characters that may not stand in a file name replaced by one
// blank, so no text from the platform can put a folder separator into the
// name. The note of part 2 or later of a video of several parts (`page` as
// numbered_part reads it) is "{date}_{title part}_{bvid}_p{N}.md" with the
// part's own number, so the parts of one video made on one day keep their
// own notes (and frames folders, which follow the note's name). Never fails.
std::string note_file_name(const std::optional<CalendarDate>& date,
                           const bilibili::VideoInfo& video, std::uint64_t page = 1);

// A title made fit for a file name: runs of forbidden characters become one
// blank, the text is trimmed, runs of white space become one hyphen, the first
// `max_chars` Unicode scalar values are kept and hyphens at both ends go.
// "untitled" when nothing is left.
std::string file_name_part(std::string_view title, std::size_t max_chars);

}  // namespace lorvane::note
