// The fetch job: one fetch request becomes one Markdown note on disk (with
// its keyframe images and, when the video offers no subtitles and the
// request asks for it, a transcript) and one result object for the page.
//
// Runs synchronously on the job's own thread and holds no lock; progress goes
// out only through the two callbacks (the three phase texts here, and
// whatever speech recognition reports). Every job builds its own platform
// client; nothing but the written files outlives a call, so any number of
// jobs may run at once. What stays on disk after a failure: the keyframe
// files (when the picker ran) and any older note of the same name, which a
// failed write leaves byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bilibili/video_info.hpp"
#include "cloud_asr/transcript.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "note/keyframes.hpp"

namespace lorvane::server {

inline constexpr std::string_view PHASE_VIDEO_INFO = "正在获取视频信息…";
inline constexpr std::string_view PHASE_SUBTITLES = "正在获取字幕…";
inline constexpr std::string_view PHASE_KEYFRAMES = "正在提取关键帧…";

inline constexpr std::string_view kTranscribeFailed = "转写失败：{}";
inline constexpr std::string_view kKeyframesSkipped = "跳过关键帧：{}";
inline constexpr std::string_view kCreateDirFailed = "创建目录失败：{}";
inline constexpr std::string_view kWriteNoteFailed = "写入文件失败：{}";
inline constexpr std::string_view kHomeFolderUnknown =
    "输出目录无效：不知道主文件夹在哪里，请输入完整路径。";

// Language of a note made without subtitles or transcript.
inline constexpr std::string_view NO_LANGUAGE = "none";

// The `meta` object of the result.
struct VideoMeta {
  std::string bvid;
  std::uint64_t aid = 0;
  std::string title;
  std::string author;  // the uploader's name
  std::string cover;
  std::uint64_t duration = 0;  // whole seconds
  std::string pubdate;         // RFC 3339 at UTC+08:00
  std::uint64_t views = 0;
};

VideoMeta video_meta(const bilibili::VideoInfo& video);

// What a successful job returns.
struct FetchResult {
  std::string note;                     // the whole note text, as written to the file
  std::filesystem::path path;           // the note file
  std::filesystem::path folder;         // the output folder
  std::vector<note::NoteFrame> frames;  // in the picker's order
  VideoMeta meta;
  std::optional<std::string> warning;  // "跳过关键帧：{}" when the picker failed
};

// The items {path, seconds, timestamp} of the frames, in list order; the
// timestamp is the clock text of the whole seconds.
Json frames_to_json(std::span<const note::NoteFrame> frames);

// The result object: folder, frames, frames_count, markdown, meta, note,
// path and, when set, warning. Paths are written as text with what is not
// UTF-8 replaced by U+FFFD.
Json fetch_result_to_json(const FetchResult& result);

// The frames folder's name: "{stem}_frames" with the note path's stem, or
// with the bvid when the stem is empty or not valid UTF-8.
std::string frames_folder_name(const std::filesystem::path& note_path, std::string_view bvid);

// The output folder: `outdir` when given (a leading "~" alone or followed by
// "/" standing for the home folder, as in a shell), else the current
// directory, else ".". Fails with kHomeFolderUnknown when `outdir` needs the
// home folder and none is known.
Result<std::filesystem::path> resolve_output_dir(const std::optional<std::string>& outdir);

// Speech recognition as the job calls it (cloud_asr::transcribe_audio has
// this shape); tests hand in their own.
using Transcriber = std::function<Result<cloud_asr::Transcript>(
    const bilibili::VideoInfo& video, std::uint64_t page,
    const std::optional<std::string>& provider, const std::optional<std::string>& api_key,
    const std::optional<std::string>& api_base, const std::optional<std::string>& model,
    const std::optional<std::string>& cookie, const cloud_asr::PhaseCallback& on_phase,
    const cloud_asr::ProgressCallback& on_progress)>;

// Runs the whole job for the request (only read). The output folder is
// settled first, so a typed "~" with no known home folder ends the job with
// kHomeFolderUnknown before any request. The local date is read once: it
// names the note and fills its fetch date. Failure: the callee's
// message unchanged for the client, target, video information and subtitle
// steps; "转写失败：{}", "创建目录失败：{}" or "写入文件失败：{}" for the
// later ones. A failed keyframe pick is no failure: the result carries the
// warning and no frames. A choice of this machine ("vosk-cn", "tiny",
// "base", "small") with no local speech service set is answered from the
// transcript cache under the local service's key alone; a miss fails before
// any download. Never calls on_progress itself.
Result<FetchResult> run_fetch_job(const Json& request, const cloud_asr::PhaseCallback& on_phase,
                                  const cloud_asr::ProgressCallback& on_progress);

// The same with the given transcriber in place of cloud_asr::transcribe_audio.
Result<FetchResult> run_fetch_job(const Json& request, const cloud_asr::PhaseCallback& on_phase,
                                  const cloud_asr::ProgressCallback& on_progress,
                                  const Transcriber& transcribe);

}  // namespace lorvane::server
