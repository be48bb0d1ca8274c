// The sections after the information table: description, parts, collection,
// and the transcript with its keyframes or the keyframes and a notice.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "bilibili/platform.hpp"
#include "common/time.hpp"
#include "note/markdown_escape.hpp"
#include "note/note_parts.hpp"
#include "note/note_text.hpp"

namespace lorvane::note::detail {
namespace {

// Put before the entry of the part or episode the note is about, so a reader can spot it in the
// list. Other entries get an empty string in its place.
constexpr std::string_view kCurrentMark = "▶ ";

constexpr std::string_view kNoneNotice1 =
    "> 这个视频没有可用字幕。装了 `faster-whisper` 和 `yt-dlp` 后，";
constexpr std::string_view kNoneNotice2 = "> 可以用 `lorvane fetch --whisper` 在本地转写。";
constexpr std::string_view kLockedNotice1 = "> 这个视频有字幕（{}），但 B 站要求登录后才能读取。";
constexpr std::string_view kLockedNotice2 =
    "> 用 `--cookie` 或环境变量 `SUNDARO_COOKIE` 带上 SESSDATA 后重试。";
constexpr std::string_view kListedNotice =
    "> 接口列出了字幕（{}），但没有返回正文；可能需要登录信息。";

// A frame's four entries: its time link, an empty line, its image, an empty line.
void append_frame(NoteLines& lines, const NoteContext& c, const NoteFrame& frame) {
  // The time link uses the frame's own seconds, which may have a fraction. The image's alt text
  // shows the same time cut down by whole_seconds and written by clock_text.
  lines.add(timestamp_link(c.page_url, frame.seconds, c.link_part));
  lines.blank();
  // The address sits in angle brackets, so a path with blanks still stays one link destination.
  lines.addf("![关键帧 {}](<{}>)", clock_text(whole_seconds(frame.seconds)),
             local_link_address(frame.path));
  lines.blank();
}

void append_transcript(NoteLines& lines, const NoteContext& c) {
  lines.add("## 字幕");
  lines.blank();
  std::vector<std::vector<NoteFrame>> groups;
  // groups has one entry per cue, so groups[i] lines up with cues[i]. With no frames it stays
  // empty, and the loop below adds only the cue lines.
  if (!c.frames.empty()) groups = attach_frames_to_cues(c.cues, c.frames);
  for (std::size_t i = 0; i < c.cues.size(); ++i) {
    lines.addf("{} {}", timestamp_link(c.page_url, c.cues[i].start, c.link_part),
               body_text(c.cues[i].text));
    lines.blank();
    if (groups.empty()) continue;
    for (const NoteFrame& frame : groups[i]) append_frame(lines, c, frame);
  }
}

// The display names of all listed tracks, joined by "、", as text inside a line.
std::string track_names(const std::vector<bilibili::SubtitleInfo>& tracks) {
  std::string names;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // No separator comes before the first name. For example, tracks A, B and C give "A、B、C", and
    // table_cell then escapes that whole text.
    if (i > 0) names += "、";
    names += tracks[i].lan_doc;
  }
  return table_cell(names);
}

void append_notice(NoteLines& lines, const NoteContext& c) {
  lines.add("## 字幕");
  lines.blank();
  // The locked and listed notices put the joined track names into their {}; locked also adds a
  // second line about the cookie.
  switch (c.status) {
    case SubtitleStatus::locked:
      lines.addf(kLockedNotice1, track_names(c.video.subtitles));
      lines.add(kLockedNotice2);
      break;
    case SubtitleStatus::listed:
      lines.addf(kListedNotice, track_names(c.video.subtitles));
      break;
    case SubtitleStatus::none:
    case SubtitleStatus::available:  // not reached: there are no cues here
      lines.add(kNoneNotice1);
      lines.add(kNoneNotice2);
      break;
  }
  lines.blank();
}

}  // namespace

void append_description(NoteLines& lines, const NoteContext& c) {
  // Skipped when there is no description, when the options leave it out, or when clean_text leaves
  // nothing of it. This way no empty heading is written.
  if (c.video.desc.empty() || !c.options.include_description) return;
  const std::string cleaned = clean_text(c.video.desc);
  if (cleaned.empty()) return;
  lines.add("## 简介");
  lines.blank();
  lines.add(body_text(cleaned));
  lines.blank();
}

void append_parts(NoteLines& lines, const NoteContext& c) {
  const std::vector<bilibili::VideoPage>& pages = c.video.pages;
  if (pages.size() < 2) return;
  lines.add("## 分P");
  lines.blank();
  for (const bilibili::VideoPage& part : pages) {
    // With no selected part, no entry gets the marker. Each link is the page URL followed by ?p=
    // and the part's number.
    const bool current = c.selected != nullptr && part.page == c.selected->page;
    lines.addf("- {}[P{} {}]({}?p={})（{}）", current ? kCurrentMark : "", part.page,
               link_text(part.part), c.page_url, part.page, clock_text(part.duration));
  }
  lines.blank();
}

void append_collection(NoteLines& lines, const NoteContext& c) {
  if (!c.video.season) return;
  const bilibili::SeasonInfo& season = *c.video.season;
  const std::uint64_t count = episode_count(season);
  // A season whose sections hold no episodes gets no section at all.
  if (count == 0) return;
  lines.add("## 合集");
  lines.blank();
  lines.addf("{}（共 {} 集）", collection_label(season), count);
  lines.blank();
  for (const bilibili::SeasonSection& section : season.sections) {
    // Section headings appear only when there are two or more sections. An untitled section gets
    // no heading.
    if (season.sections.size() > 1 && !section.title.empty()) {
      lines.addf("### {}", heading_text(section.title));
      lines.blank();
    }
    for (const bilibili::SeasonEpisode& episode : section.episodes) {
      // An episode is marked by its bvid alone. Every episode that shares this video's bvid is
      // marked, whatever its page.
      const bool current = episode.bvid == c.video.bvid;
      // Page 0 or 1 gets no suffix and links to the plain video page. Page 3 gives "?p=3".
      const std::string suffix = episode.page > 1 ? fmt::format("?p={}", episode.page) : "";
      lines.addf("- {}[{}]({}{})（{}）", current ? kCurrentMark : "", link_text(episode.title),
                 link_address(bilibili::video_page_url(episode.bvid)), suffix,
                 clock_text(episode.duration));
    }
    lines.blank();
  }
}

void append_transcript_or_notice(NoteLines& lines, const NoteContext& c) {
  // With cues, the frames are shown under their cues inside the transcript, and no notice is
  // written.
  if (!c.cues.empty()) {
    append_transcript(lines, c);
    return;
  }
  if (!c.frames.empty()) {
    lines.add("## 关键帧");
    lines.blank();
    // Without cues, the frames get their own section sorted by time, and the notice follows after
    // it.
    for (const NoteFrame& frame : sort_frames(c.frames)) append_frame(lines, c, frame);
  }
  append_notice(lines, c);
}

}  // namespace lorvane::note::detail
