// Subtitle tracks of one video part: the player lists the tracks, one is
// chosen (Chinese first), its file is downloaded and read as timed cues. Cue
// is the common currency of timed text: transcriptions produce the same
// records and the note composer reads them. Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::bilibili {

struct Cue {
  double start = 0;  // seconds from the start of the part
  double end = 0;
  std::string text;
  bool operator==(const Cue&) const = default;
};

struct SubtitleTrack {
  std::string lan;  // the track's language code, "zh" when none is listed
  std::vector<Cue> cues;
};

// The most of a subtitle file that is read; a longer file is not JSON to us
// ("解析字幕 JSON 失败：{}").
inline constexpr std::uint64_t kMaxSubtitleFileBytes = std::uint64_t{64} << 20;

// The entries whose subtitle_url gives a non-empty text, in order.
std::vector<const Json*> subtitles_with_url(const Json& entries);

// Lists the part's tracks (bvid, cid and, when not 0, aid), takes the first
// whose language code begins with "zh" or "ai-zh" in any case (else the first
// with an address), downloads its file and reads its lines as cues. Returns
// the track (its cues may be empty), nothing when no track with a file
// address is offered, or a message: the player request's, "获取字幕内容失败：{}"
// or "解析字幕 JSON 失败：{}". The cookie goes to the listed file address and to
// the platform's own domains, not to other hosts a redirect names.
Result<std::optional<SubtitleTrack>> fetch_subtitles(http::Client& client, std::string_view bvid,
                                                     std::uint64_t cid,
                                                     std::optional<std::uint64_t> aid);

}  // namespace lorvane::bilibili
