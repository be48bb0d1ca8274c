/*
 * Builds the note's file name from the date, the cleaned title, the bvid and a part suffix from
 * numbered_part. file_name_part cleans the title in a fixed order: illegal runs become blanks,
 * then the text is trimmed, white space becomes hyphens, the text is cut, and edge hyphens are
 * stripped.
 */
#include "note/file_name.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "note/part_number.hpp"
#include "note/patterns.hpp"

namespace lorvane::note {
namespace {

constexpr std::string_view kUntitled = "untitled";
constexpr std::size_t kTitleChars = 40;

}  // namespace

std::string note_file_name(const std::optional<CalendarDate>& date,
                           const bilibili::VideoInfo& video, std::uint64_t page) {
  const CalendarDate day = date ? *date : local_today();
  const std::optional<std::uint64_t> part = numbered_part(video, page);
  return fmt::format("{}_{}_{}{}.md", format_date(day), file_name_part(video.title, kTitleChars),
                     patterns::file_name_illegal().replace_all(video.bvid, " "),
                     part ? fmt::format("_p{}", *part) : std::string());
}

std::string file_name_part(std::string_view title, std::size_t max_chars) {
  const std::string legal = patterns::file_name_illegal().replace_all(title, " ");
  const std::string hyphened = patterns::whitespace().replace_all(trim(legal), "-");
  const std::string cut = take_scalars(hyphened, max_chars);
  // The cut comes before the edge hyphens are stripped, so a cut that ends on a hyphen still loses
  // it. A title made only of illegal characters or hyphens gives untitled.
  const std::size_t first = cut.find_first_not_of('-');
  if (first == std::string::npos) return std::string(kUntitled);
  const std::size_t last = cut.find_last_not_of('-');
  return cut.substr(first, last - first + 1);
}

}  // namespace lorvane::note
