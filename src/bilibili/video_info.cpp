/*
 * Builds one VideoInfo from the platform's video endpoints. fetch_video_info asks for the detail
 * record and, when it has no View object, sends the plain view request instead. It then hands that
 * one view record to a chain of readers, each filling part of the result. The readers never fail:
 * a missing or wrongly typed member gives the reader's default, so only a failed view request or a
 * view without bvid stops the call. Tags come last because they may need a third request keyed by
 * the bvid read from the view.
 */
#include "bilibili/video_info.hpp"

#include <fmt/format.h>

#include "bilibili/api_paths.hpp"
#include "bilibili/client.hpp"
#include "bilibili/readers.hpp"

namespace lorvane::bilibili {
namespace {

constexpr char kNoVideoInfo[] = "接口没有返回视频信息。";
constexpr char kDimension[] = "{}×{}";

// Shorthands for the readers over a member of an object.
std::string text_of(const Json* object, std::string_view key) {
  return json_text(json_member(object, key));
}
// The fallback is passed on to json_u64_or, so each caller picks the default for a missing member
// (1 for a page count or page number, 0 elsewhere).
std::uint64_t u64_of(const Json* object, std::string_view key, std::uint64_t fallback = 0) {
  return json_u64_or(json_member(object, key), fallback);
}
std::string url_of(const Json* object, std::string_view key) {
  return normalize_url(text_of(object, key));
}

// The array under the key, or nullptr.
const Json* array_of(const Json* object, std::string_view key) {
  const Json* member = json_member(object, key);
  return member != nullptr && member->is_array() ? member : nullptr;
}

// The bvid is used when the reference has both ids; with neither, the query is empty.
http::QueryPairs video_query(const VideoRef& reference) {
  if (reference.bvid) return {{"bvid", *reference.bvid}};
  if (reference.aid) return {{"aid", std::to_string(*reference.aid)}};
  return {};
}

void read_basics(const Json* view, VideoInfo& info) {
  info.bvid = text_of(view, "bvid");
  info.aid = u64_of(view, "aid");
  info.title = text_of(view, "title");
  info.pic = url_of(view, "pic");
  info.desc = text_of(view, "desc");
  info.tname = text_of(view, "tname");
  // Defaults to 1 when absent, like the single-part fallback in read_pages.
  info.videos = u64_of(view, "videos", 1);
  // Only the low 32 bits are kept, as the field is 32 bits wide.
  info.copyright = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(json_i64(json_member(view, "copyright"))));
  info.dynamic = text_of(view, "dynamic");
  info.season_id = u64_of(view, "season_id");
  // pubdate is shown at the platform offset; when at_offset gives nothing, the epoch at that
  // offset is used, which is also the field's default.
  info.published = at_offset(json_i64(json_member(view, "pubdate")), PLATFORM_UTC_OFFSET_SECONDS)
                       .value_or(OffsetDateTime{0, PLATFORM_UTC_OFFSET_SECONDS});
  info.duration = u64_of(view, "duration");
}

void read_owner_and_stat(const Json* view, VideoInfo& info) {
  const Json* owner = json_member(view, "owner");
  info.owner_name = text_of(owner, "name");
  info.owner_mid = u64_of(owner, "mid");
  info.owner_face = url_of(owner, "face");
  const Json* stat = json_member(view, "stat");
  info.view = u64_of(stat, "view");
  info.danmaku = u64_of(stat, "danmaku");
  info.reply = u64_of(stat, "reply");
  info.favorite = u64_of(stat, "favorite");
  info.coin = u64_of(stat, "coin");
  info.share = u64_of(stat, "share");
  info.like = u64_of(stat, "like");
  // The text is written only when both sides are non-zero: width 1920 and height 1080 give
  // "1920×1080", and a 0 on either side keeps the empty default.
  if (const Json* dimension = json_member(view, "dimension")) {
    const std::uint64_t width = u64_of(dimension, "width");
    const std::uint64_t height = u64_of(dimension, "height");
    if (width != 0 && height != 0) info.dimension = fmt::format(kDimension, width, height);
  }
}

// Every element is a part (its position counts every element); without a
// usable list the video itself is the one part.
std::vector<VideoPage> read_pages(const Json* view) {
  std::vector<VideoPage> pages;
  if (const Json* list = array_of(view, "pages")) {
    // position is the fallback page number, so the third element without a page member gets page
    // 3, even when earlier elements were unusable.
    std::uint64_t position = 0;
    for (const Json& element : *list) {
      ++position;
      pages.push_back(VideoPage{u64_of(&element, "page", position), u64_of(&element, "cid"),
                                text_of(&element, "part"), u64_of(&element, "duration")});
    }
  }
  // This also covers a present but empty array: the view's own cid, title and duration become page
  // 1.
  if (pages.empty()) {
    pages.push_back(
        VideoPage{1, u64_of(view, "cid"), text_of(view, "title"), u64_of(view, "duration")});
  }
  return pages;
}

std::vector<StaffMember> read_staff(const Json* view) {
  std::vector<StaffMember> staff;
  const Json* list = array_of(view, "staff");
  if (list == nullptr) return staff;
  for (const Json& element : *list) {
    // Non-objects and entries without a name are dropped, which keeps StaffMember::name non-empty.
    if (!element.is_object()) continue;
    StaffMember member{text_of(&element, "name"), text_of(&element, "title"),
                       url_of(&element, "face"), u64_of(&element, "mid")};
    if (!member.name.empty()) staff.push_back(std::move(member));
  }
  return staff;
}

SeasonEpisode read_episode(const Json& element) {
  const Json* arc = json_member(element, "arc");
  SeasonEpisode episode;
  episode.bvid = text_of(&element, "bvid");
  episode.title = text_of(&element, "title");
  episode.pic = url_of(arc, "pic");
  episode.duration = u64_of(arc, "duration");
  // The cover and duration come from the nested arc record; a zero arc duration falls back to the
  // episode's own duration member.
  if (episode.duration == 0) episode.duration = u64_of(&element, "duration");
  episode.page = u64_of(&element, "page", 1);
  // An explicit page of 0 is raised to 1, so the page is at least 1.
  if (episode.page == 0) episode.page = 1;
  return episode;
}

SeasonSection read_section(const Json& element) {
  SeasonSection section;
  section.title = text_of(&element, "title");
  if (const Json* episodes = array_of(&element, "episodes")) {
    for (const Json& item : *episodes) {
      if (!item.is_object()) continue;
      SeasonEpisode episode = read_episode(item);
      // Episodes without a bvid are skipped; a section whose episodes are all skipped is still
      // kept, with an empty list.
      if (!episode.bvid.empty()) section.episodes.push_back(std::move(episode));
    }
  }
  return section;
}

// Present only for an object whose sections hold at least one object.
std::optional<SeasonInfo> read_season(const Json* view) {
  const Json* season = json_member(view, "ugc_season");
  const Json* sections = array_of(season, "sections");
  if (sections == nullptr) return std::nullopt;
  SeasonInfo info;
  for (const Json& element : *sections) {
    if (element.is_object()) info.sections.push_back(read_section(element));
  }
  // A sections array holding only non-objects gives no season; the season's id, title, intro and
  // mid are read only for a season that is kept.
  if (info.sections.empty()) return std::nullopt;
  info.id = u64_of(season, "id");
  info.title = text_of(season, "title");
  info.intro = text_of(season, "intro");
  info.mid = u64_of(season, "mid");
  return info;
}

std::vector<SubtitleInfo> read_subtitles(const Json* view) {
  std::vector<SubtitleInfo> subtitles;
  const Json* list = array_of(json_member(view, "subtitle"), "list");
  if (list == nullptr) return subtitles;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    SubtitleInfo info{text_of(&element, "lan"), text_of(&element, "lan_doc"), false};
    // lan_doc falls back to lan, and an entry with neither is skipped, so lan_doc is never empty.
    if (info.lan_doc.empty()) info.lan_doc = info.lan;
    if (info.lan_doc.empty()) continue;
    // An entry counts as locked when it says so, or when it has no subtitle_url to fetch.
    info.locked =
        json_bool(json_member(element, "is_lock")) || text_of(&element, "subtitle_url").empty();
    subtitles.push_back(std::move(info));
  }
  return subtitles;
}

// A non-array or empty value returns false, so read_tags moves on to the next source.
bool has_elements(const Json* list) {
  return list != nullptr && list->is_array() && !list->empty();
}

std::vector<std::string> tag_names(const Json& list) {
  std::vector<std::string> names;
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    std::string name = text_of(&element, "tag_name");
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// The first source with at least one element wins, even when none of its
// elements has a name: the detail's Tags (or, without that key, its tags),
// the view's tags, then the tags request.
std::vector<std::string> read_tags(http::Client& client, const Json& detail, const Json* view,
                                   const std::string& bvid) {
  const Json* from_detail = json_member(detail, "Tags");
  // The lowercase key is read only when Tags is absent. A present but empty Tags therefore goes
  // straight to the view's tags, and the detail's tags member is never consulted.
  if (from_detail == nullptr) from_detail = json_member(detail, "tags");
  if (has_elements(from_detail)) return tag_names(*from_detail);
  const Json* from_view = json_member(view, "tags");
  if (has_elements(from_view)) return tag_names(*from_view);
  // Reached only when neither record listed tags; a failed or non-array reply gives no tags rather
  // than failing the whole call.
  auto requested = api_get_data(client, api::VIDEO_TAGS, {{"bvid", bvid}});
  if (requested && requested->is_array()) return tag_names(*requested);
  return {};
}

}  // namespace

Result<VideoInfo> fetch_video_info(http::Client& client, const VideoRef& reference) {
  const http::QueryPairs query = video_query(reference);
  // A failed detail request becomes an empty object, so the code goes on to the plain view
  // request.
  const Json detail = api_get_data(client, api::VIDEO_DETAIL, query).value_or(Json::object());
  const Json* view = json_member(detail, "View");
  // Declared outside the branch so it outlives view, which then points into it.
  Json plain_view;
  if (view == nullptr || !view->is_object()) {
    auto requested = api_get_data(client, api::VIDEO_VIEW, query);
    if (!requested) return fail(requested.error());
    plain_view = std::move(*requested);
    view = &plain_view;
  }
  // Applies to the record from either source.
  if (!view->is_object() || text_of(view, "bvid").empty()) return fail(kNoVideoInfo);

  VideoInfo info;
  read_basics(view, info);
  read_owner_and_stat(view, info);
  info.pages = read_pages(view);
  info.staff = read_staff(view);
  info.season = read_season(view);
  info.subtitles = read_subtitles(view);
  // Runs last because it needs info.bvid from read_basics, and it may send a request.
  info.tags = read_tags(client, detail, view, info.bvid);
  return info;
}

}  // namespace lorvane::bilibili
