// The audio track of one video part on disk: the platform's play-address API
// is asked for the part's streams, the audio-only stream with the lowest
// bandwidth is chosen (else the first combined stream), and it is downloaded
// chunk by chunk into "audio.m4a" of a folder the caller owns, with the phase
// and the byte progress reported through the job's callbacks. The body is
// never held in memory whole, and a stream larger than the size cap is
// refused (before the file is made when its declared length says so, else as
// soon as it crosses the cap). Runs on the caller's thread; nothing is shared
// between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_asr/limits.hpp"
#include "cloud_asr/transcript.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::cloud_asr {

inline constexpr std::string_view AUDIO_LOOKUP_PHASE = "正在获取音频流地址…";
inline constexpr std::string_view AUDIO_DOWNLOAD_PHASE = "正在下载音频…";
// The fixed name of the downloaded file, whatever the stream's container.
inline constexpr std::string_view AUDIO_FILE_NAME = "audio.m4a";

inline constexpr std::string_view AUDIO_CLIENT_MESSAGE = "创建网络客户端失败：{}";
inline constexpr std::string_view AUDIO_PLAYURL_SEND_MESSAGE = "请求 B站音频流接口失败：{}";
inline constexpr std::string_view AUDIO_PLAYURL_STATUS_MESSAGE = "B站音频流接口返回 HTTP {}";
inline constexpr std::string_view AUDIO_PLAYURL_PARSE_MESSAGE = "解析 B站音频流响应失败：{}";
inline constexpr std::string_view AUDIO_PLAYURL_CODE_MESSAGE = "获取 B站音频流失败（code {}）：{}";
inline constexpr std::string_view AUDIO_UNKNOWN_ERROR = "未知错误";
inline constexpr std::string_view AUDIO_NO_DATA_MESSAGE = "B站音频流响应缺少 data 字段";
inline constexpr std::string_view AUDIO_NO_STREAM_MESSAGE =
    "未找到可用的音频流地址（dash.audio / durl 均为空）";
inline constexpr std::string_view AUDIO_DOWNLOAD_SEND_MESSAGE = "下载音频流失败：{}";
inline constexpr std::string_view AUDIO_DOWNLOAD_STATUS_MESSAGE = "下载音频流返回 HTTP {}";
inline constexpr std::string_view AUDIO_FILE_CREATE_MESSAGE = "创建临时音频文件失败：{}";
inline constexpr std::string_view AUDIO_READ_MESSAGE = "读取音频流数据失败：{}";
inline constexpr std::string_view AUDIO_WRITE_MESSAGE = "写入临时音频文件失败：{}";
inline constexpr std::string_view AUDIO_EMPTY_MESSAGE = "下载的音频文件为空。";

// The stream address chosen from the play-address reply's `data`: the
// trimmed `baseUrl` (else `base_url`) of the `dash.audio` element with the
// strictly smallest bandwidth score (no bandwidth scores 2^64 - 2; id 30216
// one less), else the trimmed `url` of the first `durl` element; nothing when
// neither gives a non-blank text.
std::optional<std::string> pick_audio_url(const Json& data);

// Bounds of one download; the defaults are the real ones (tests lower them).
struct AudioFetchOptions {
  std::uint64_t max_bytes = kMaxAudioBytes;                             // size cap of the audio
  std::chrono::milliseconds total_timeout = std::chrono::seconds(300);  // per request
};

// Looks up and downloads the audio of part `cid` of video `bvid` into
// dir/"audio.m4a", sending the trimmed cookie when it is not blank. Success:
// the file's path. Failure: one of the messages above (a partly written file
// may stay in `dir`; the caller removes the folder).
Result<std::filesystem::path> fetch_audio_stream(std::string_view bvid, std::uint64_t cid,
                                                 const std::optional<std::string>& cookie,
                                                 const std::filesystem::path& dir,
                                                 const PhaseCallback& on_phase,
                                                 const ProgressCallback& on_progress,
                                                 const AudioFetchOptions& options = {});

}  // namespace lorvane::cloud_asr
