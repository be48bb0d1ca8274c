// Both searches share the shape: one request (the uploader search with its
// fallback), the item list from the reply, then one hit per usable item.
#include "search/search.hpp"

#include <algorithm>

#include "bilibili/api_paths.hpp"
#include "bilibili/platform.hpp"
#include "bilibili/readers.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "search/readers.hpp"

namespace lorvane::search {
namespace {

// Returned before any client is built when the trimmed keyword is blank.
constexpr char kEmptyKeyword[] = "搜索关键词不能为空。";
// A "<" through the next ">" with at least one character between them: "a<em>b</em>" becomes "ab",
// while an unclosed "a<b" and an empty "<>" stay as they are.
constexpr char kTagPattern[] = "<[^>]+>";
// Only the first result page is ever asked for; the two group names below are both the typed
// search's search_type and the combined search's result_type.
constexpr char kPage[] = "1";
constexpr char kVideoGroup[] = "video";
constexpr char kUserGroup[] = "bili_user";

// Repeats after a 412, not attempts: the video search sends at most 2 requests, the typed uploader
// search at most 3, and its fallback at most 2.
constexpr unsigned kVideoRetries = 1;
constexpr unsigned kAuthorRetries = 2;
constexpr unsigned kFallbackRetries = 1;

// Items point into the reply they were taken from.
using Items = std::vector<const Json*>;

// The first `limit` elements of `value` when it is an array, else none.
Items first_items(const Json* value, std::size_t limit) {
  // Reserving the smaller of limit and size keeps a huge limit from allocating; a limit of 0
  // yields no items.
  if (value == nullptr || !value->is_array()) return {};
  Items items;
  items.reserve(std::min(limit, value->size()));
  for (const Json& item : *value) {
    if (items.size() >= limit) break;
    items.push_back(&item);
  }
  return items;
}

// The items of the first group of `data.result` whose result_type is `type`;
// later groups are never looked at.
Items group_items(const Json& data, std::string_view type, std::size_t limit) {
  const Json* groups = json_member(data, "result");
  if (groups == nullptr || !groups->is_array()) return {};
  for (const Json& group : *groups) {
    // The result_type goes through value_text, so a number there compares as its decimal text, and
    // an absent one as "".
    if (value_text(json_member(group, "result_type")) == type) {
      return first_items(json_member(group, "data"), limit);
    }
  }
  return {};
}

http::QueryPairs combined_pairs(const std::string& keyword) {
  // Shared by the video search and the uploader fallback, both of which go to the combined search.
  return {{"keyword", keyword}, {"page", kPage}};
}

// Display texts: every tag deleted, then the entities the platform writes
// decoded (the tags are gone first, so a decoded "<" never starts one), then
// trimmed.
class TagStripper {
 public:
  static Result<TagStripper> create() {
    // Compiled once per search call; a compile failure becomes that search's failure message.
    auto regex = Regex::compile(kTagPattern);
    if (!regex) return fail(regex.error());
    return TagStripper(std::move(*regex));
  }
  std::string operator()(const Json* value) const {
    return trim(bilibili::unescape_html_entities(regex_.replace_all(value_text(value), "")));
  }

 private:
  explicit TagStripper(Regex regex) : regex_(std::move(regex)) {}
  Regex regex_;
};

std::string cover_of(const Json& item) {
  // "pic" is taken when it is non-blank after trimming, otherwise "cover"; the chosen text,
  // possibly empty, still goes through normalize_url.
  std::string cover = trim(value_text(json_member(item, "pic")));
  if (cover.empty()) cover = trim(value_text(json_member(item, "cover")));
  return bilibili::normalize_url(cover);
}

VideoHit video_hit(const Json& item, std::string bvid, const TagStripper& strip) {
  VideoHit hit;
  // The page URL is built before bvid is moved into the hit; swapping these two lines would build
  // it from a moved-from string.
  hit.url = bilibili::video_page_url(bvid);
  hit.bvid = std::move(bvid);
  hit.title = strip(json_member(item, "title"));
  // The author is entity-decoded only: neither tag-stripped nor trimmed, unlike the title.
  hit.author = bilibili::unescape_html_entities(value_text(json_member(item, "author")));
  hit.duration = value_text(json_member(item, "duration"));
  hit.play = value_u64(json_member(item, "play"));
  hit.pubdate = value_i64(json_member(item, "pubdate"));
  hit.cover = cover_of(item);
  return hit;
}

AuthorHit author_hit(const Json& item, std::uint64_t mid, const TagStripper& strip) {
  AuthorHit hit;
  hit.mid = mid;
  hit.name = strip(json_member(item, "uname"));
  hit.avatar = bilibili::normalize_url(value_text(json_member(item, "upic")));
  hit.fans = value_u64(json_member(item, "fans"));
  hit.videos = value_u64(json_member(item, "videos"));
  hit.sign = strip(json_member(item, "usign"));
  // The verification text is decoded and trimmed but, unlike name and sign, not tag-stripped.
  hit.verified = trim(bilibili::unescape_html_entities(
      value_text(json_member(json_member(item, "official_verify"), "desc"))));
  hit.url = bilibili::space_page_url(mid);
  return hit;
}

// The uploader search's reply: the typed search's, or on a refusal there
// the combined search's.
struct AuthorReply {
  Json data;
  bool combined = false;
};

Result<AuthorReply> author_reply(http::Client& client, const std::string& keyword,
                                 const Pause& pause) {
  const http::QueryPairs typed = {
      {"search_type", kUserGroup}, {"keyword", keyword}, {"page", kPage}};
  auto data = search_request(client, bilibili::api::SEARCH_TYPE, typed, kAuthorRetries, pause);
  if (data) return AuthorReply{std::move(*data), false};
  // Only a Blocked result leads to the fallback; any other failure ends the uploader search with
  // its own message.
  if (data.error().kind != SearchErrorKind::Blocked) return fail(data.error().message);
  auto fallback = search_request(client, bilibili::api::SEARCH_ALL, combined_pairs(keyword),
                                 kFallbackRetries, pause);
  // The fallback's failure message replaces the typed search's 412 message.
  if (!fallback) return fail(fallback.error().message);
  return AuthorReply{std::move(*fallback), true};
}

Items author_items(const AuthorReply& reply, std::size_t limit) {
  // A combined reply lists groups, so only its "bili_user" group counts; a typed reply's "result"
  // is already the flat list of uploaders.
  if (reply.combined) return group_items(reply.data, kUserGroup, limit);
  return first_items(json_member(reply.data, "result"), limit);
}

}  // namespace

Result<std::vector<VideoHit>> search_videos(std::string_view keyword, std::size_t limit,
                                            const Pause& pause) {
  const std::string trimmed = trim(keyword);
  if (trimmed.empty()) return fail(kEmptyKeyword);
  auto client = build_search_client();
  if (!client) return fail(client.error());
  auto data = search_request(*client, bilibili::api::SEARCH_ALL, combined_pairs(trimmed),
                             kVideoRetries, pause);
  if (!data) return fail(data.error().message);
  // The stripper is built only after the reply arrives, so a pattern failure still costs a
  // request.
  auto strip = TagStripper::create();
  if (!strip) return fail(strip.error());
  std::vector<VideoHit> hits;
  // The limit counts items, not hits: with limit 3 and bvids "", "BV1", "BV2", two hits come back.
  for (const Json* item : group_items(*data, kVideoGroup, limit)) {
    std::string bvid = trim(value_text(json_member(*item, "bvid")));
    if (!bvid.empty()) hits.push_back(video_hit(*item, std::move(bvid), *strip));
  }
  return hits;
}

Result<std::vector<AuthorHit>> search_authors(std::string_view keyword, std::size_t limit,
                                              const Pause& pause) {
  const std::string trimmed = trim(keyword);
  if (trimmed.empty()) return fail(kEmptyKeyword);
  auto client = build_search_client();
  if (!client) return fail(client.error());
  auto reply = author_reply(*client, trimmed, pause);
  if (!reply) return fail(reply.error());
  auto strip = TagStripper::create();
  if (!strip) return fail(strip.error());
  std::vector<AuthorHit> hits;
  for (const Json* item : author_items(*reply, limit)) {
    // A mid sent as a string of digits is accepted; an absent, negative or unreadable one reads as
    // 0, and that item is skipped.
    const std::uint64_t mid = value_u64(json_member(*item, "mid"));
    if (mid != 0) hits.push_back(author_hit(*item, mid, *strip));
  }
  return hits;
}

}  // namespace lorvane::search
