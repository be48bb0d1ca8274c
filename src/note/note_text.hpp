// Small texts of the note: the cleaned description, clock texts and time
// links, compact counts and staff labels. Pure functions that keep nothing;
// safe to call from any number of threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bilibili/video_info.hpp"

namespace lorvane::note {

// The video description without web links (a link in round brackets goes
// with its brackets), runs of blanks and tabs joined into one blank, blanks
// at line ends removed, at most one empty line in a row, and trimmed.
std::string clean_text(std::string_view text);

// "mm:ss" below one hour, "h:mm:ss" from one hour on (hours unpadded).
std::string clock_text(std::uint64_t seconds);

// "[clock](url?t=seconds)": the clock of the time made whole (negative and
// NaN give 0), the url unchanged and the time cut toward zero to a signed
// 64-bit integer (saturating; NaN gives 0). With a part number,
// "[clock](url?p=part&t=seconds)": the link opens that part of the video.
std::string timestamp_link(std::string_view url, double time,
                           std::optional<std::uint64_t> part = std::nullopt);

// 1,234 up to 9,999; "12.3 万" up to 99,999,999; "12.3 亿" from 100,000,000
// on. The form is chosen on the integer; the one decimal is the nearest tenth
// of the quotient as a 64-bit float, an exact tie going to the even digit.
std::string compact_count(std::uint64_t count);

// "name（title）", or the name alone when the title is empty; one per member,
// in order.
std::vector<std::string> staff_labels(const std::vector<bilibili::StaffMember>& staff);

}  // namespace lorvane::note
