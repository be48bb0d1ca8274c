/*
 * Fetches one subtitle track for a video part. fetch_subtitles asks the player API through
 * api_get_data with player_query and keeps the entries that have a file address with
 * subtitles_with_url. choose_track picks one of those, download_subtitle_file fetches its file,
 * and read_cues turns the file's body into Cues. Both requests use the caller's client. A missing
 * usable track is an empty optional, while request and parse problems are Result failures.
 */
#include "bilibili/subtitles.hpp"

#include <fmt/format.h>

#include "bilibili/api_paths.hpp"
#include "bilibili/client.hpp"
#include "bilibili/platform.hpp"
#include "bilibili/readers.hpp"
#include "common/text.hpp"

namespace lorvane::bilibili {
namespace {

constexpr char kFetchFailed[] = "获取字幕内容失败：{}";
constexpr char kNotJson[] = "解析字幕 JSON 失败：{}";
constexpr char kDefaultLanguage[] = "zh";

http::QueryPairs player_query(std::string_view bvid, std::uint64_t cid,
                              std::optional<std::uint64_t> aid) {
  http::QueryPairs query{{"bvid", std::string(bvid)}, {"cid", std::to_string(cid)}};
  // An aid of 0 is treated as absent and is not sent.
  if (aid && *aid != 0) query.emplace_back("aid", std::to_string(*aid));
  return query;
}

// The first entry whose language code, lower-cased, begins with "zh" or
// "ai-zh"; else the first entry. `entries` is not empty.
const Json* choose_track(const std::vector<const Json*>& entries) {
  for (const Json* entry : entries) {
    // Lower-casing lets "ZH-CN" match; "ai-zh" needs its own check because it does not begin with
    // "zh".
    const std::string lan = to_lower(json_text(json_member(entry, "lan")));
    if (lan.starts_with("zh") || lan.starts_with("ai-zh")) return entry;
  }
  // entries must not be empty, which fetch_subtitles ensures before calling.
  return entries.front();
}

// The lines of the subtitle file in file order; lines without text are skipped.
std::vector<Cue> read_cues(const Json& file) {
  std::vector<Cue> cues;
  const Json* body = json_member(file, "body");
  if (body == nullptr || !body->is_array()) return cues;
  for (const Json& line : *body) {
    std::string text = json_text(json_member(line, "content"));
    // Lines whose content is empty after decoding and trimming are dropped; a missing from or to
    // reads as 0.
    if (text.empty()) continue;
    cues.push_back(Cue{json_f64(json_member(line, "from")), json_f64(json_member(line, "to")),
                       std::move(text)});
  }
  return cues;
}

Result<Json> download_subtitle_file(http::Client& client, std::string url) {
  http::Request request;
  request.url = std::move(url);
  request.headers = {{"User-Agent", std::string(BROWSER_USER_AGENT)},
                     {"Referer", platform_referer()}};
  // The listed address gets the cookie; a redirect elsewhere does not.
  request.filter = cookie_only_to_own_domains(http::url_host(request.url));
  request.max_body_bytes = kMaxSubtitleFileBytes;
  auto response = client.send(request);
  if (!response) return fail(fmt::format(kFetchFailed, response.error()));
  if (!response->ok()) return fail(fmt::format(kFetchFailed, http::status_error_text(*response)));
  auto body = response->text();
  // A body that cannot be read, e.g. one past kMaxSubtitleFileBytes, is reported with the not-JSON
  // message.
  if (!body) return fail(fmt::format(kNotJson, body.error()));
  auto file = parse_json(*body);
  if (!file) return fail(fmt::format(kNotJson, file.error()));
  return file;
}

}  // namespace

std::vector<const Json*> subtitles_with_url(const Json& entries) {
  std::vector<const Json*> kept;
  if (!entries.is_array()) return kept;
  for (const Json& entry : entries) {
    // The kept pointers point into `entries` and are valid only while that Json lives.
    if (!json_text(json_member(entry, "subtitle_url")).empty()) kept.push_back(&entry);
  }
  return kept;
}

Result<std::optional<SubtitleTrack>> fetch_subtitles(http::Client& client, std::string_view bvid,
                                                     std::uint64_t cid,
                                                     std::optional<std::uint64_t> aid) {
  auto data = api_get_data(client, api::PLAYER, player_query(bvid, cid, aid));
  if (!data) return fail(data.error());
  // Data that is not an object means no track rather than a failure.
  if (!data->is_object()) return std::optional<SubtitleTrack>();
  const Json* entries = json_member(json_member(*data, "subtitle"), "subtitles");
  const std::vector<const Json*> kept =
      entries != nullptr ? subtitles_with_url(*entries) : std::vector<const Json*>();
  if (kept.empty()) return std::optional<SubtitleTrack>();

  const Json* chosen = choose_track(kept);
  // The address is normalised, so "//host/file" is requested as https.
  auto file =
      download_subtitle_file(client, normalize_url(json_text(json_member(chosen, "subtitle_url"))));
  if (!file) return fail(file.error());

  SubtitleTrack track;
  track.lan = json_text(json_member(chosen, "lan"));
  // A track with no language code gets the default.
  if (track.lan.empty()) track.lan = kDefaultLanguage;
  track.cues = read_cues(*file);
  return std::optional<SubtitleTrack>(std::move(track));
}

}  // namespace lorvane::bilibili
