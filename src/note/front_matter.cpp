// The YAML front matter: fixed keys first, then the keys whose data the video
// has, in a fixed order.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "note/note_parts.hpp"
#include "note/yaml_scalar.hpp"

namespace lorvane::note::detail {
namespace {

// Only the first twelve of the video's tags go into bili_tags. The information table keeps its own
// limit of the same size.
constexpr std::size_t kMaxTags = 12;

using Lines = std::vector<std::string>;

// Numbers are written bare, not through yaml_scalar, so YAML reads them as integers.
void push_number(Lines& lines, std::string_view key, std::uint64_t value) {
  lines.push_back(fmt::format("{}: {}", key, value));
}

template <class Items, class Text>
void push_list(Lines& lines, std::string_view key, const Items& items, Text text_of) {
  lines.push_back(fmt::format("{}:", key));
  // Each item becomes one block sequence entry under the key. text_of picks an item's text, and
  // yaml_scalar writes it. An empty list leaves the key alone with no entries.
  for (const auto& item : items) lines.push_back("- " + yaml_scalar(text_of(item)));
}

// Only 1 maps to 原创. The caller checks for 1 or 2 first, so other values never reach the key.
std::string_view copyright_text(std::int32_t copyright) { return copyright == 1 ? "原创" : "转载"; }

void push_fixed_keys(Lines& lines, const NoteContext& c) {
  const bilibili::VideoInfo& v = c.video;
  push_yaml_field(lines, "title", v.title);
  push_yaml_field(lines, "platform", "bilibili");
  push_yaml_field(lines, "bvid", v.bvid);
  push_number(lines, "aid", v.aid);
  push_yaml_field(lines, "url", c.page_url);
  push_yaml_field(lines, "owner", v.owner_name);
  push_yaml_field(lines, "duration", c.duration_text);
  push_number(lines, "duration_seconds", v.duration);
  push_yaml_field(lines, "published", c.published_date);
  // The stamp is meant to read as a time stamp, so it is written plain.
  lines.push_back(fmt::format("published_at: {}", c.published_stamp));
  push_yaml_field(lines, "fetched", c.fetched_date);
  push_yaml_field(lines, "language", c.language);
  push_yaml_field(lines, "subtitle", subtitle_status_text(c.status));
  // tags always holds these two fixed values. bili_tags holds the video's own tags.
  push_list(lines, "tags", std::vector<std::string_view>{"bilibili", "lorvane"},
            [](std::string_view tag) { return tag; });
}

void push_video_keys(Lines& lines, const NoteContext& c) {
  const bilibili::VideoInfo& v = c.video;
  // The page key appears only for part 2 or later, and only when a part was selected. Its value is
  // "P" and the page number, a blank, then the part's title.
  if (c.options.page >= 2 && c.selected != nullptr) {
    push_yaml_field(lines, "page", fmt::format("P{} {}", c.selected->page, c.selected->part));
  }
  // An absent or empty source project writes no key.
  if (c.options.source_project && !c.options.source_project->empty()) {
    push_yaml_field(lines, "source_project", *c.options.source_project);
  }
  if (!v.tags.empty()) {
    const std::size_t count = std::min(v.tags.size(), kMaxTags);
    push_list(lines, "bili_tags", std::span<const std::string>(v.tags.data(), count),
              [](const std::string& tag) -> std::string_view { return tag; });
  }
  if (v.owner_mid != 0) push_number(lines, "owner_mid", v.owner_mid);
  if (!v.tname.empty()) push_yaml_field(lines, "category", v.tname);
  if (!v.pic.empty()) push_yaml_field(lines, "cover", v.pic);
  if (v.copyright == 1 || v.copyright == 2) {
    push_yaml_field(lines, "copyright", copyright_text(v.copyright));
  }
  if (!v.dimension.empty()) push_yaml_field(lines, "dimension", v.dimension);
  if (!v.subtitles.empty()) {
    push_list(lines, "subtitle_languages", v.subtitles,
              [](const bilibili::SubtitleInfo& s) -> std::string_view { return s.lan_doc; });
  }
}

void push_staff(Lines& lines, const std::vector<bilibili::StaffMember>& staff) {
  // A single author is already in owner, so staff appears only for two or more members. mid is
  // written bare. name and title are indented two blanks so they belong to the same mapping entry.
  if (staff.size() < 2) return;
  lines.emplace_back("staff:");
  for (const bilibili::StaffMember& member : staff) {
    lines.push_back(fmt::format("- mid: {}", member.mid));
    lines.push_back(fmt::format("  name: {}", yaml_scalar(member.name)));
    lines.push_back(fmt::format("  title: {}", yaml_scalar(member.title)));
  }
}

void push_season_and_frames(Lines& lines, const NoteContext& c) {
  if (const auto& season = c.video.season) {
    push_number(lines, "season_id", season->id);
    push_yaml_field(lines, "season_title", season->title);
    // season_episodes is the sum over all sections, as episode_count counts it.
    push_number(lines, "season_episodes", episode_count(*season));
  }
  if (!c.frames.empty()) push_number(lines, "keyframes", c.frames.size());
}

void push_stats(Lines& lines, const bilibili::VideoInfo& v) {
  const std::pair<std::string_view, std::uint64_t> stats[] = {
      {"view", v.view}, {"danmaku", v.danmaku}, {"reply", v.reply}, {"favorite", v.favorite},
      {"coin", v.coin}, {"share", v.share},     {"like", v.like}};
  // When every counter is zero, the stats mapping is left out. Otherwise all seven are written,
  // zeros included: view 10 with the rest 0 gives seven lines under stats.
  if (std::none_of(std::begin(stats), std::end(stats),
                   [](const auto& s) { return s.second != 0; })) {
    return;
  }
  lines.emplace_back("stats:");
  for (const auto& [key, value] : stats) lines.push_back(fmt::format("  {}: {}", key, value));
}

}  // namespace

// The order of these calls fixes the order of the keys. The lines are joined with line feeds and
// no trailing one, so append_head can put each fence on its own line around the block.
std::string front_matter(const NoteContext& context) {
  Lines lines;
  push_fixed_keys(lines, context);
  push_video_keys(lines, context);
  push_staff(lines, context.video.staff);
  push_season_and_frames(lines, context);
  push_stats(lines, context.video);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace lorvane::note::detail
