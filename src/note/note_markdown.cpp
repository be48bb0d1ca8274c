#include "note/note_markdown.hpp"

#include <algorithm>
#include <utility>

#include "bilibili/platform.hpp"
#include "common/text.hpp"
#include "note/block_openers.hpp"
#include "note/markdown_escape.hpp"
#include "note/note_parts.hpp"
#include "note/note_text.hpp"
#include "note/part_number.hpp"

namespace lorvane::note {
namespace {

// Room for the fixed parts of a note, and per cue for its link, the usual
// text and the empty line; a guess that spares most re-allocations.
constexpr std::size_t kBaseBytes = 4096;
constexpr std::size_t kBytesPerCue = 128;
constexpr std::size_t kBytesPerFrame = 256;

detail::NoteContext make_context(const bilibili::VideoInfo& video,
                                 std::span<const bilibili::Cue> cues,
                                 const std::optional<NoteOptions>& options,
                                 std::string_view language, std::span<const NoteFrame> frames) {
  const NoteOptions chosen = options.value_or(NoteOptions{});
  return detail::NoteContext{
      .video = video,
      .cues = cues,
      .frames = frames,
      .options = chosen,
      .language = language,
      // The identifier comes from the platform's reply: written as a link
      // address, it cannot end a time link early.
      .page_url = link_address(bilibili::video_page_url(video.bvid)),
      .selected = selected_part(video, chosen.page),
      .link_part = numbered_part(video, chosen.page),
      .duration_text = clock_text(video.duration),
      .published_date = format_date(date_of(video.published)),
      .published_time = format_minutes(video.published),
      .published_stamp = format_rfc3339(video.published),
      .fetched_date = format_date(chosen.fetched ? *chosen.fetched : local_today()),
      .status = subtitle_status(video, !cues.empty()),
  };
}

}  // namespace

std::string_view subtitle_status_text(SubtitleStatus status) {
  switch (status) {
    case SubtitleStatus::available:
      return "available";
    case SubtitleStatus::locked:
      return "locked";
    case SubtitleStatus::listed:
      return "listed";
    case SubtitleStatus::none:
      break;
  }
  return "none";
}

SubtitleStatus subtitle_status(const bilibili::VideoInfo& video, bool has_cues) {
  if (has_cues) return SubtitleStatus::available;
  if (video.subtitles.empty()) return SubtitleStatus::none;
  const bool any_locked = std::any_of(video.subtitles.begin(), video.subtitles.end(),
                                      [](const bilibili::SubtitleInfo& s) { return s.locked; });
  return any_locked ? SubtitleStatus::locked : SubtitleStatus::listed;
}

std::string build_note_markdown(const bilibili::VideoInfo& video,
                                std::optional<std::span<const bilibili::Cue>> cues,
                                const std::optional<NoteOptions>& options,
                                std::string_view language,
                                std::optional<std::span<const NoteFrame>> frames) {
  const detail::NoteContext context =
      make_context(video, cues.value_or(std::span<const bilibili::Cue>{}), options, language,
                   frames.value_or(std::span<const NoteFrame>{}));
  detail::NoteLines lines;
  lines.reserve(kBaseBytes + video.desc.size() + context.cues.size() * kBytesPerCue +
                context.frames.size() * kBytesPerFrame);
  detail::append_head(lines, context);
  detail::append_description(lines, context);
  detail::append_parts(lines, context);
  detail::append_collection(lines, context);
  detail::append_transcript_or_notice(lines, context);
  return std::move(lines).finish();
}

namespace detail {

// Trims in place: only the tail is looked at, window by window, so a long
// note is neither copied nor scanned as a whole.
std::string NoteLines::finish() && {
  constexpr std::size_t kWindow = 64;
  std::size_t keep = text_.size();
  while (keep > 0) {
    std::size_t start = keep > kWindow ? keep - kWindow : 0;
    // Start the window on a character boundary, never inside a sequence.
    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
    const std::string kept = trim_end(std::string_view(text_).substr(start, keep - start));
    keep = start + kept.size();
    if (!kept.empty()) break;
  }
  text_.resize(keep);
  text_ += '\n';
  return escape_block_openers(std::move(text_), body_start_);
}

}  // namespace detail
}  // namespace lorvane::note
