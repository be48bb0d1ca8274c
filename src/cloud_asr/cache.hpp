// The on-disk transcript cache: one small JSON file per video part, provider
// and model, looked up before any audio is downloaded and written after each
// successful transcription. Files are never pruned or invalidated; a file
// that cannot be read as a transcript is simply a miss, never an error.
//
// Reading is bounded: a file larger than kMaxCacheFileBytes, nested deeper
// than kMaxJsonDepth, not UTF-8 or of the wrong shape is a miss. A write
// replaces the whole file in one step (a temporary file in the same folder
// renamed over the old one), so a reader never meets a half-written
// transcript and a failed write leaves the previous file intact.
//
// Functions run on the job threads without locks; two jobs writing the same
// file at once leave one complete file (the last rename wins).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bilibili/subtitles.hpp"
#include "cloud_asr/transcript.hpp"

namespace lorvane::cloud_asr {

// The cache folder variables, read in order.
inline const std::vector<std::string> CACHE_DIR_VARIABLES = {"LORVANE_CACHE", "PELTHORN_CACHE",
                                                             "SUNDARO_CACHE"};
// The folder inside the system temporary folder when no variable is set.
inline constexpr std::string_view DEFAULT_CACHE_FOLDER = "lorvane-asr-cache";
// Larger cache files are not read (a miss).
inline constexpr std::uint64_t kMaxCacheFileBytes = 64ull * 1024 * 1024;

// One cue as stored: start, end (seconds) and text.
struct CachedCue {
  double s = 0;
  double e = 0;
  std::string t;
};

// The stored record, written with its members in this order.
struct CachePayload {
  std::string bvid;
  std::uint64_t page = 0;
  std::string model;  // the cache key, not the bare model name
  std::string language;
  std::vector<CachedCue> cues;
};

// The first cache variable that is set and not blank, as written (a relative
// path is relative to the current folder); else "lorvane-asr-cache" in the
// system temporary folder. Not created here.
//
// The default folder sits in a folder every user may write to, so reading
// and writing use it only when it is a real folder (not a link) owned by the
// current user and not writable by group or others; a write creates it with
// mode 0700. When it is not usable the cache is unavailable: every lookup is
// a miss and nothing is written. A folder named by a variable is used as it
// is.
std::filesystem::path cache_dir();

// Keeps ASCII letters, digits, "-", "." and "_"; every other character
// becomes one "_", so the character count is unchanged.
std::string cache_safe_text(std::string_view text);

// "cloud-{provider}-{safe model}".
std::string cache_key(std::string_view provider, std::string_view model);

// "{safe bvid}_p{page}_{key}.json". The key is passed through cache_safe_text
// as well, so no caller-given text can leave the folder.
std::string cache_file_name(std::string_view bvid, std::uint64_t page, std::string_view key);
// cache_dir() / cache_file_name(...).
std::filesystem::path cache_file_path(std::string_view bvid, std::uint64_t page,
                                      std::string_view key);

// The compact JSON text of the record, members in declared order; times in
// their shortest form that reads back exactly.
std::string cache_payload_text(const CachePayload& payload);

// The transcript of a cache file's content by the strict reading (the
// record's exact form, no key given twice), or nothing.
std::optional<Transcript> read_cache_strict(std::string_view content);
// The transcript by the lenient reading (a `cues` array of objects with
// s/start, e/end, t/text), or nothing.
std::optional<Transcript> read_cache_lenient(std::string_view content);

// The cached transcript of the part under `key`: the strict reading, else
// the lenient one; nothing on a miss. Never fails.
std::optional<Transcript> read_cached_transcript(std::string_view bvid, std::uint64_t page,
                                                 std::string_view key);

// Stores the transcript (creating the folder as needed) and returns the path
// written, or nothing when the cache folder is unavailable, the write failed
// or a time is not finite (JSON cannot hold it, so the file could never be
// read back). The file is readable by its owner only.
std::optional<std::filesystem::path> write_cached_transcript(
    std::string_view bvid, std::uint64_t page, std::string_view key, std::string_view language,
    const std::vector<bilibili::Cue>& cues);

}  // namespace lorvane::cloud_asr
