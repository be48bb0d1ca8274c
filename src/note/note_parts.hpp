// Internal pieces of the note composer: the values derived once from the
// inputs, the growing note text, and the steps that append each part of the
// note. Used only by note_markdown.cpp and the step sources beside it.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "bilibili/subtitles.hpp"
#include "bilibili/video_info.hpp"
#include "note/keyframes.hpp"
#include "note/note_markdown.hpp"

namespace lorvane::note::detail {

// Everything the steps read: the inputs and the values derived from them.
struct NoteContext {
  const bilibili::VideoInfo& video;
  std::span<const bilibili::Cue> cues;  // empty when none were given
  std::span<const NoteFrame> frames;    // empty when none were given
  NoteOptions options;
  std::string_view language;
  std::string page_url;  // the video page as a link address, no part number, no query
  const bilibili::VideoPage* selected;  // nullptr when the video lists no part
  // The part number the time links carry (?p=N&t=S): set for part 2 and
  // later of a video of several parts, so a link opens the note's own part.
  std::optional<std::uint64_t> link_part;
  std::string duration_text;
  std::string published_date;   // %Y-%m-%d at the publication's own offset
  std::string published_time;   // %Y-%m-%d %H:%M
  std::string published_stamp;  // RFC 3339
  std::string fetched_date;     // %Y-%m-%d
  SubtitleStatus status;
};

// The note as a list of entries (an entry may hold line feeds). Entries are
// appended to one text, each followed by a line feed, so composing stays
// linear in the size of the note.
class NoteLines {
 public:
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  void add(std::string_view entry) {
    text_.append(entry);
    text_ += '\n';
  }
  template <class... Args>
  void addf(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(text_), format, std::forward<Args>(args)...);
    text_ += '\n';
  }
  void blank() { text_ += '\n'; }
  // Marks where the body begins (after the front matter). Texts from the
  // platform and the transcript sit in the body; finish() keeps their lines
  // from opening a block that would run to the end of the note.
  void mark_body() { body_start_ = text_.size(); }
  // The note text: lines of the body that would open a block of their own
  // (escape_block_openers) escaped, trailing Unicode white space removed, one
  // line feed added. The program's own lines never begin that way, so only
  // inserted texts change.
  std::string finish() &&;

 private:
  std::string text_;
  std::size_t body_start_ = 0;
};

// The front matter's lines (without the "---" fences), joined by line feeds.
std::string front_matter(const NoteContext& context);
// The fence, front matter, heading and the whole information table with the
// empty line after it.
void append_head(NoteLines& lines, const NoteContext& context);
// The collection's title, linked to its page when its owner is known.
std::string collection_label(const bilibili::SeasonInfo& season);
// The number of episodes over all sections of the collection.
std::uint64_t episode_count(const bilibili::SeasonInfo& season);

void append_description(NoteLines& lines, const NoteContext& context);
void append_parts(NoteLines& lines, const NoteContext& context);
void append_collection(NoteLines& lines, const NoteContext& context);
// The transcript with its frames, or the frames alone and the notice.
void append_transcript_or_notice(NoteLines& lines, const NoteContext& context);

}  // namespace lorvane::note::detail
