// The Markdown note of one part of one video: YAML front matter, a title and
// an information table, then the description, the parts, the collection and
// the transcript with its keyframes (or the keyframes alone and a notice on
// why there is no transcript). A pure function of its inputs, apart from
// reading the local date when no fetch date is given: it reads no file and
// makes no request. Any number of threads may build notes at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bilibili/subtitles.hpp"
#include "bilibili/video_info.hpp"
#include "common/time.hpp"
#include "note/keyframes.hpp"

namespace lorvane::note {

struct NoteOptions {
  std::optional<std::string> source_project;  // front-matter key source_project
  std::uint64_t page = 1;                     // the selected part, 1-based (0 counts as 1)
  std::optional<CalendarDate> fetched;        // none: today's local date
  bool include_description = true;
};

// The subtitle state of a note.
enum class SubtitleStatus {
  available,  // there are cues
  locked,     // tracks are listed and at least one needs a login
  listed,     // tracks are listed but none came with content
  none,       // no track at all
};

// "available", "locked", "listed" or "none".
std::string_view subtitle_status_text(SubtitleStatus status);

// The state of a note with or without cues (an empty cue list counts as none).
SubtitleStatus subtitle_status(const bilibili::VideoInfo& video, bool has_cues);

// The whole note text, lines separated by line feeds, ending in exactly one
// line feed. `cues` and `frames` are used in the order given (frames are
// written sorted by time); none and an empty list mean the same. `language`
// is written to the front matter as given. Never fails: missing data shows as
// left-out keys and rows or empty values.
std::string build_note_markdown(const bilibili::VideoInfo& video,
                                std::optional<std::span<const bilibili::Cue>> cues,
                                const std::optional<NoteOptions>& options,
                                std::string_view language,
                                std::optional<std::span<const NoteFrame>> frames);

}  // namespace lorvane::note
