// Keyframes of a video part without downloading the video: the platform's
// storyboard record lists sprite sheets of small frames (tiles) and one time
// per tile; the first sheet is downloaded, every tile is scored, the tiles
// that differ visibly from their predecessor and lie apart are chosen (filled
// up evenly when too few qualify), and the chosen tiles are saved as JPEG
// files in the note's frames folder.
//
// Everything is synchronous and runs on the calling thread; nothing is shared
// between calls, so several jobs may run it at once. Failures are user-facing
// messages; nothing written before a failure is removed. No cookie is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::storyboard {

// The storyboard record of one part. The four sizes are at least 1.
struct StoryboardInfo {
  std::string sheet_url;            // first sprite sheet
  std::vector<std::int64_t> index;  // tile times in seconds, reply order
  std::uint32_t img_x_len = 10;     // tiles per row
  std::uint32_t img_y_len = 10;     // tiles per column
  std::uint32_t img_x_size = 160;   // tile width in pixels
  std::uint32_t img_y_size = 90;    // tile height in pixels
};

// One saved keyframe.
struct Keyframe {
  std::filesystem::path path;  // frames folder / keyframe file name
  double time = 0.0;           // the tile's time as listed (may be negative)
  double score = 0.0;          // the tile's change score
};

inline constexpr std::chrono::seconds STORYBOARD_CLIENT_TIMEOUT{30};
inline constexpr int KEYFRAME_JPEG_QUALITY = 75;
// Longest storyboard reply and sprite sheet read; the platform's are a few
// kilobytes and a few hundred kilobytes.
inline constexpr std::uint64_t kMaxStoryboardReplyBytes = 8u << 20;
inline constexpr std::uint64_t kMaxSheetBytes = 64u << 20;

inline constexpr std::string_view kClientBuildFailed = "初始化 HTTP 客户端失败：{}";
inline constexpr std::string_view kStoryboardRequestFailed = "请求缩略图接口失败：{}";
inline constexpr std::string_view kStoryboardParseFailed = "解析缩略图响应失败：{}";
inline constexpr std::string_view kStoryboardCodeFailed = "取缩略图失败 code={}: {}";
inline constexpr std::string_view kUnknownError = "未知错误";
inline constexpr std::string_view kNoStoryboard = "这个视频没有缩略图（可能是直播回放或刚发布）。";
inline constexpr std::string_view kSheetDownloadFailed = "下载雪碧图失败：{}";
inline constexpr std::string_view kSheetReadFailed = "读取雪碧图内容失败：{}";
inline constexpr std::string_view kSheetDecodeFailed = "解码雪碧图失败：{}";
inline constexpr std::string_view kFramesDirFailed = "创建帧输出目录失败：{}";
inline constexpr std::string_view kKeyframeSaveFailed = "保存关键帧图片失败：{}";

// A new client with the 30 s whole-request time-out and no default headers,
// or "初始化 HTTP 客户端失败：" with the cause.
Result<http::Client> build_storyboard_client();

// Asks the platform for the storyboard of part `page` (1-based) of the video
// and reads the reply with parse_storyboard_reply. Fails with the request,
// parse, code or no-storyboard message.
Result<StoryboardInfo> fetch_storyboard(std::string_view bvid, std::uint64_t page);

// The record from a parsed reply: a non-zero integer `code` fails with the
// code message; `data.image` must start with a non-empty address (one
// beginning "//" gets "https:" in front); sizes that are not non-negative
// integers take their defaults, 0 becomes 1, larger than 32 bits saturates;
// `index` keeps its numbers (fractions truncated, saturating) and skips the
// rest.
Result<StoryboardInfo> parse_storyboard_reply(const Json& reply);

// Downloads the first sheet and picks n keyframes from it (see
// pick_keyframes_from_sheet). n = 0 returns an empty list without a request.
Result<std::vector<Keyframe>> pick_keyframes(const StoryboardInfo& info,
                                             const std::filesystem::path& frames_dir,
                                             std::uint64_t n, std::optional<double> duration);

// The part of pick_keyframes after the download: decodes the sheet bytes
// once, scores its tiles, chooses at most n, creates the frames folder with
// its parents and writes the chosen tiles as "NN_MM-SS.jpg" files (replacing
// files of the same names, touching no others). Tiles that do not lie wholly
// inside the sheet are skipped but keep their ordinal. The list is in
// ascending tile order and may be shorter than n, or empty. On a failed
// write the files written before it stay.
Result<std::vector<Keyframe>> pick_keyframes_from_sheet(const StoryboardInfo& info,
                                                        std::string_view sheet_bytes,
                                                        const std::filesystem::path& frames_dir,
                                                        std::uint64_t n,
                                                        std::optional<double> duration);

// fetch_storyboard, then pick_keyframes; the first failure's message as is.
Result<std::vector<Keyframe>> extract_keyframes(std::string_view bvid, std::uint64_t page,
                                                const std::filesystem::path& frames_dir,
                                                std::uint64_t n, std::optional<double> duration);

}  // namespace lorvane::storyboard
