/*
 * Picks the part a note is made of by clamping the requested page into the part list, and derives
 * the number that later parts carry.
 */
#include "note/part_number.hpp"

#include <algorithm>

namespace lorvane::note {

const bilibili::VideoPage* selected_part(const bilibili::VideoInfo& video, std::uint64_t page) {
  if (video.pages.empty()) return nullptr;
  const std::uint64_t wanted = std::max<std::uint64_t>(page, 1);
  // Page 7 of three parts picks position 3, the last entry.
  const std::size_t position =
      static_cast<std::size_t>(std::min<std::uint64_t>(wanted, video.pages.size()));
  return &video.pages[position - 1];
}

std::optional<std::uint64_t> numbered_part(const bilibili::VideoInfo& video, std::uint64_t page) {
  if (video.pages.size() < 2) return std::nullopt;
  const bilibili::VideoPage* part = selected_part(video, page);
  // The entry's own page field decides, not its position.
  if (part->page < 2) return std::nullopt;
  return part->page;
}

}  // namespace lorvane::note
