// The head of the note: the front matter between its fences, the title and
// the information table, whose rows after the first five appear only when
// the video has their data.
#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "bilibili/platform.hpp"
#include "note/markdown_escape.hpp"
#include "note/note_parts.hpp"
#include "note/note_text.hpp"

namespace lorvane::note::detail {
namespace {

constexpr std::size_t kMaxTags = 12;

std::string owner_text(const bilibili::VideoInfo& v) {
  // Without an owner id there is no space page to link, so the name is only escaped as table text.
  if (v.owner_mid == 0) return table_cell(v.owner_name);
  return fmt::format("[{}]({})", link_text(v.owner_name), bilibili::space_page_url(v.owner_mid));
}

// Each status maps to its cell text. none, and any value outside the four, fall through to 无.
std::string_view subtitle_cell(SubtitleStatus status) {
  switch (status) {
    case SubtitleStatus::available:
      return "有";
    case SubtitleStatus::locked:
      return "有（需登录）";
    case SubtitleStatus::listed:
      return "有（未返回内容）";
    case SubtitleStatus::none:
      break;
  }
  return "无";
}

void append_video_rows(NoteLines& lines, const NoteContext& c) {
  const bilibili::VideoInfo& v = c.video;
  if (!v.tname.empty()) lines.addf("| 分区 | {} |", table_cell(v.tname));
  if (v.copyright == 1 || v.copyright == 2) {
    lines.addf("| 类型 | {} |", v.copyright == 1 ? "原创" : "转载");
  }
  if (!v.dimension.empty()) lines.addf("| 画质 | {} |", table_cell(v.dimension));
  // The part row appears for any video of two or more parts, part 1 included. The front matter's
  // page key needs page 2 or later.
  if (v.pages.size() >= 2 && c.selected != nullptr) {
    lines.addf("| 分P | P{} {} |", c.selected->page, table_cell(c.selected->part));
  }
  // After the first five rows, the subtitle row is the only one that is always written.
  lines.addf("| 字幕 | {} |", subtitle_cell(c.status));
  if (!v.pic.empty()) lines.addf("| 封面 | [原图]({}) |", link_address(v.pic));
  if (v.staff.size() >= 2) {
    lines.addf("| 制作团队 | {} |",
               table_cell(fmt::format("{}", fmt::join(staff_labels(v.staff), "、"))));
  }
  if (v.season) {
    lines.addf("| 合集 | {}（{} 集） |", collection_label(*v.season), episode_count(*v.season));
  }
}

void append_count_rows(NoteLines& lines, const bilibili::VideoInfo& v) {
  const std::pair<std::string_view, std::uint64_t> counts[] = {
      {"播放", v.view},     {"点赞", v.like},    {"投币", v.coin},
      {"收藏", v.favorite}, {"弹幕", v.danmaku}, {"评论", v.reply}};
  // Zero counters are left out one by one, in this array's order, which differs from the front
  // matter's stats order.
  for (const auto& [label, count] : counts) {
    if (count != 0) lines.addf("| {} | {} |", label, compact_count(count));
  }
  if (!v.tags.empty()) {
    // Like bili_tags, this keeps at most the first twelve tags. They are joined first, and then
    // table_cell escapes the whole cell.
    const std::span<const std::string> first(v.tags.data(), std::min(v.tags.size(), kMaxTags));
    lines.addf("| 标签 | {} |", table_cell(fmt::format("{}", fmt::join(first, "、"))));
  }
}

}  // namespace

std::string collection_label(const bilibili::SeasonInfo& season) {
  // A season without an owner id gets no link, so its title is only made safe to stand at the
  // start of a line.
  if (season.mid == 0) return line_start_text(season.title);
  return fmt::format("[{}]({}/channel/collectiondetail?sid={})", link_text(season.title),
                     bilibili::space_page_url(season.mid), season.id);
}

// Sums the episodes of all sections. The result is zero for a season with no sections or only
// empty ones, and append_collection then skips the section.
std::uint64_t episode_count(const bilibili::SeasonInfo& season) {
  std::uint64_t count = 0;
  for (const bilibili::SeasonSection& section : season.sections) count += section.episodes.size();
  return count;
}

void append_head(NoteLines& lines, const NoteContext& c) {
  // These fences enclose the joined front matter lines that front_matter returns.
  lines.add("---");
  lines.add(front_matter(c));
  lines.add("---");
  // mark_body is called right after the closing fence and before anything else, so the mark falls
  // between the front matter and the title.
  lines.mark_body();
  lines.blank();
  lines.addf("# {}", heading_text(c.video.title));
  lines.blank();
  lines.add("## 视频信息");
  lines.blank();
  lines.add("| 项目 | 内容 |");
  lines.add("| --- | --- |");
  // The page URL goes in as the whole cell, without escaping.
  lines.addf("| 链接 | {} |", c.page_url);
  lines.addf("| UP 主 | {} |", owner_text(c.video));
  lines.addf("| 时长 | {} |", c.duration_text);
  lines.addf("| 发布 | {} |", c.published_time);
  lines.addf("| 抓取 | {} |", c.fetched_date);
  append_video_rows(lines, c);
  append_count_rows(lines, c.video);
  lines.blank();
}

}  // namespace lorvane::note::detail
