/*
 * Turns a video's storyboard into keyframe JPEG files on disk. extract_keyframes asks the
 * platform's videoshot endpoint for the storyboard, and parse_storyboard_reply reads the sheet
 * URL, grid sizes and time index from the reply. pick_keyframes downloads the sheet.
 * pick_keyframes_from_sheet then decodes it, lays the tile grid over it, scores the tiles, lets
 * choose_tiles pick some and writes each chosen tile as a cropped JPEG. Each step returns a
 * Result, and the first failure is passed up with a message naming its stage. Each request builds
 * its own client with the storyboard timeout and sends the browser user agent and platform
 * referer.
 */
#include "storyboard/storyboard.hpp"

#include <fmt/format.h>

#include <limits>
#include <system_error>

#include "bilibili/platform.hpp"
#include "common/files.hpp"
#include "common/time.hpp"
#include "storyboard/download.hpp"
#include "storyboard/image.hpp"
#include "storyboard/selection.hpp"
#include "storyboard/tiles.hpp"

namespace lorvane::storyboard {
namespace {

constexpr std::string_view kVideoshotPath = "/x/player/videoshot";

// Fills the single placeholder of a message pattern with the cause text.
std::string format_message(std::string_view pattern, std::string_view cause) {
  return fmt::format(fmt::runtime(pattern), cause);
}

http::Headers platform_headers() {
  return {{"User-Agent", std::string(bilibili::BROWSER_USER_AGENT)},
          {"Referer", bilibili::platform_referer()}};
}

// ---- Reading the reply -----------------------------------------------------

// The reply's code when it is an integer that fits 64 signed bits, else 0.
std::int64_t reply_code(const Json* code) {
  // A missing or non-integer code counts as 0, which is the value parse_storyboard_reply accepts.
  if (!code || !code->is_number_integer()) return 0;
  if (code->is_number_unsigned()) {
    const auto value = code->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(value);
  }
  return code->get<std::int64_t>();
}

// A size member: a non-negative integer, 0 read as 1, saturated to 32 bits;
// anything else gives the default.
std::uint32_t reply_size(const Json* data, std::string_view key, std::uint32_t fallback) {
  const Json* value = json_member(data, key);
  if (!value || !value->is_number_integer()) return fallback;
  // A negative signed value is refused before the unsigned read. Example: 0 gives 1, and
  // 5000000000 gives 4294967295.
  if (!value->is_number_unsigned() && value->get<std::int64_t>() < 0) return fallback;
  const auto size = value->get<std::uint64_t>();
  if (size == 0) return 1;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<std::int64_t> reply_index(const Json* data) {
  std::vector<std::int64_t> index;
  const Json* list = json_member(data, "index");
  if (!list || !list->is_array()) return index;
  index.reserve(list->size());
  for (const Json& item : *list) {
    // Values of any other JSON type are skipped, so the index can be shorter than the reply's
    // array and later entries move up a place.
    if (item.is_number_unsigned()) {
      index.push_back(static_cast<std::int64_t>(std::min<std::uint64_t>(
          item.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max())));
    } else if (item.is_number_integer()) {
      index.push_back(item.get<std::int64_t>());
    } else if (item.is_number_float()) {
      index.push_back(saturating_i64(item.get<double>()));
    }
  }
  return index;
}

// ---- Saving ------------------------------------------------------------------

// Saves tile x as keyframe number `ordinal`; nothing when the tile is not
// wholly inside the sheet.
Result<std::optional<Keyframe>> save_keyframe(JpegEncoder& encoder, const Image& sheet,
                                              const TileGrid& grid, std::size_t x,
                                              std::uint64_t ordinal, double time, double score,
                                              const std::filesystem::path& frames_dir) {
  // A tile outside the sheet yields an empty optional rather than an error, so save_keyframes goes
  // on with the next tile.
  if (!tile_inside(grid, x, sheet.width, sheet.height)) return std::optional<Keyframe>{};
  const std::uint64_t seconds = whole_seconds(time);
  // Example: a whole-second count of 125 with ordinal 3 names the file 03_02-05.jpg.
  Keyframe frame{frames_dir / keyframe_file_name(ordinal, seconds / 60, seconds % 60), time, score};
  // Crops tile x at the grid's left and top and encodes it with KEYFRAME_JPEG_QUALITY.
  auto jpeg = encoder.encode_rgb(sheet, grid.left(x), grid.top(x), grid.tile_width,
                                 grid.tile_height, KEYFRAME_JPEG_QUALITY);
  if (!jpeg) return fail(format_message(kKeyframeSaveFailed, jpeg.error()));
  auto written = write_file_bytes(frame.path, *jpeg);
  if (!written) return fail(format_message(kKeyframeSaveFailed, written.error()));
  return std::optional<Keyframe>{std::move(frame)};
}

Result<std::vector<Keyframe>> save_keyframes(const Image& sheet, const TileGrid& grid,
                                             const std::vector<std::size_t>& chosen,
                                             const std::vector<double>& times,
                                             const std::vector<double>& change,
                                             const std::filesystem::path& frames_dir) {
  std::error_code error;
  // The directory is made first, and one encoder is then reused for every chosen tile. A directory
  // that already exists is not an error.
  std::filesystem::create_directories(frames_dir, error);
  if (error) return fail(format_message(kFramesDirFailed, error.message()));
  auto encoder = JpegEncoder::create();
  if (!encoder) return fail(format_message(kKeyframeSaveFailed, encoder.error()));
  std::vector<Keyframe> frames;
  std::uint64_t ordinal = 0;
  for (std::size_t x : chosen) {
    ++ordinal;  // a skipped tile uses up its number too
    // Example: chosen tiles 2, 5 and 9, with tile 5 outside the sheet, write files numbered 01 and
    // 03. times and change are indexed by tile number.
    auto saved = save_keyframe(*encoder, sheet, grid, x, ordinal, times[x], change[x], frames_dir);
    // A failed encode or write stops the loop, and the files already written stay on disk.
    if (!saved) return fail(saved.error());
    if (*saved) frames.push_back(std::move(**saved));
  }
  return frames;
}

Result<std::string> download_sheet(const std::string& url) {
  auto client = build_storyboard_client();
  if (!client) return fail(client.error());
  http::Request request;
  request.url = url;
  request.headers = platform_headers();
  // The body is capped at kMaxSheetBytes. A send failure and a body read failure get different
  // messages.
  auto body = fetch_body(*client, request, kMaxSheetBytes);
  if (body) return std::move(*body);
  const auto pattern =
      body.error().kind == FetchError::Kind::Send ? kSheetDownloadFailed : kSheetReadFailed;
  return fail(format_message(pattern, body.error().cause));
}

}  // namespace

Result<http::Client> build_storyboard_client() {
  http::ClientOptions options;
  // duration_cast to milliseconds truncates any finer part of STORYBOARD_CLIENT_TIMEOUT.
  options.total_timeout =
      std::chrono::duration_cast<std::chrono::milliseconds>(STORYBOARD_CLIENT_TIMEOUT);
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(format_message(kClientBuildFailed, client.error()));
  return client;
}

Result<StoryboardInfo> parse_storyboard_reply(const Json& reply) {
  const std::int64_t code = reply_code(json_member(reply, "code"));
  // A nonzero code fails with the code and the reply's message. kUnknownError is used when the
  // message is absent or not a string.
  if (code != 0) {
    const Json* message = json_member(reply, "message");
    const std::string text =
        message && message->is_string() ? message->get<std::string>() : std::string(kUnknownError);
    return fail(fmt::format(fmt::runtime(kStoryboardCodeFailed), code, text));
  }
  const Json* data = json_member(reply, "data");
  const Json* images = json_member(data, "image");
  // Only the first entry of data.image is used, and it must be a non-empty string.
  if (!images || !images->is_array() || images->empty() || !(*images)[0].is_string() ||
      (*images)[0].get_ref<const std::string&>().empty()) {
    return fail(std::string(kNoStoryboard));
  }
  StoryboardInfo info;
  info.sheet_url = (*images)[0].get<std::string>();
  // A URL starting with // gets https: in front of it; other URLs are kept as they are.
  if (info.sheet_url.starts_with("//")) info.sheet_url.insert(0, "https:");
  // Missing or invalid sizes fall back to a 10 × 10 grid of 160 × 90 tiles.
  info.img_x_len = reply_size(data, "img_x_len", 10);
  info.img_y_len = reply_size(data, "img_y_len", 10);
  info.img_x_size = reply_size(data, "img_x_size", 160);
  info.img_y_size = reply_size(data, "img_y_size", 90);
  info.index = reply_index(data);
  return info;
}

Result<StoryboardInfo> fetch_storyboard(std::string_view bvid, std::uint64_t page) {
  auto client = build_storyboard_client();
  if (!client) return fail(client.error());
  http::Request request;
  request.url = bilibili::platform_api_base() + std::string(kVideoshotPath);
  request.query = {{"bvid", std::string(bvid)}, {"index", std::to_string(page)}};
  request.headers = platform_headers();
  auto body = fetch_body(*client, request, kMaxStoryboardReplyBytes);
  // The reply body is capped at kMaxStoryboardReplyBytes. Send and read failures map to different
  // messages.
  if (!body) {
    const auto pattern = body.error().kind == FetchError::Kind::Send ? kStoryboardRequestFailed
                                                                     : kStoryboardParseFailed;
    return fail(format_message(pattern, body.error().cause));
  }
  auto reply = parse_json(*body);
  if (!reply) return fail(format_message(kStoryboardParseFailed, reply.error()));
  return parse_storyboard_reply(*reply);
}

Result<std::vector<Keyframe>> pick_keyframes(const StoryboardInfo& info,
                                             const std::filesystem::path& frames_dir,
                                             std::uint64_t n, std::optional<double> duration) {
  // An n of 0 returns before any download.
  if (n == 0) return std::vector<Keyframe>{};
  auto bytes = download_sheet(info.sheet_url);
  if (!bytes) return fail(bytes.error());
  return pick_keyframes_from_sheet(info, *bytes, frames_dir, n, duration);
}

Result<std::vector<Keyframe>> pick_keyframes_from_sheet(const StoryboardInfo& info,
                                                        std::string_view sheet_bytes,
                                                        const std::filesystem::path& frames_dir,
                                                        std::uint64_t n,
                                                        std::optional<double> duration) {
  // An n of 0 returns without decoding the sheet.
  if (n == 0) return std::vector<Keyframe>{};
  auto sheet = decode_image(sheet_bytes);
  if (!sheet) return fail(format_message(kSheetDecodeFailed, sheet.error()));
  // The grid combines the reply's tile counts and sizes with the decoded sheet's real width and
  // height.
  auto grid = tile_grid(info.img_x_len, info.img_y_len, info.img_x_size, info.img_y_size,
                        sheet->width, sheet->height);
  if (!grid) return fail(grid.error());
  // The length of times, not grid->tiles, sets how many tiles are scored, so a short index limits
  // the candidates.
  const std::vector<double> times = tile_times(info.index, grid->tiles, duration);
  const TileScores scores = score_tiles(*sheet, *grid, times.size());
  const std::vector<std::size_t> chosen = choose_tiles(scores.detail, scores.change, n);
  // The change scores become the score stored in each keyframe.
  return save_keyframes(*sheet, *grid, chosen, times, scores.change, frames_dir);
}

Result<std::vector<Keyframe>> extract_keyframes(std::string_view bvid, std::uint64_t page,
                                                const std::filesystem::path& frames_dir,
                                                std::uint64_t n, std::optional<double> duration) {
  // Makes two requests in sequence: the storyboard reply first, then the sheet it names.
  auto info = fetch_storyboard(bvid, page);
  if (!info) return fail(info.error());
  return pick_keyframes(*info, frames_dir, n, duration);
}

}  // namespace lorvane::storyboard
