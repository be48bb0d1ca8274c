// Client of the local speech-recognition service of the Tamsk plug-in
// (SenseVoice). The service's address and token reach the program through
// environment variables; the whole audio file goes out in one POST, and the
// plain text that comes back is spread over the part's duration as cues,
// since the service gives no times. Blocks the calling job's thread until the
// service answers or the 1800 s time-out ends the request; nothing is shared
// between calls.
#pragma once

#include <filesystem>
#include <string_view>

#include "cloud_asr/transcript.hpp"
#include "common/result.hpp"

namespace lorvane::cloud_asr {

inline constexpr std::string_view LOCAL_SERVICE_PHASE = "正在用本地 SenseVoice 识别音频…";
// Seconds the cues are spread over when the part's duration is unknown.
inline constexpr double kLocalServiceDefaultSeconds = 60.0;

inline constexpr std::string_view NO_LOCAL_ENDPOINT_MESSAGE =
    "没有 Tamsk 语音端点：请在 Tamsk 插件里启用本地语音识别。";
inline constexpr std::string_view LOCAL_AUDIO_READ_MESSAGE = "读取本地音频文件失败：{}";
inline constexpr std::string_view LOCAL_CLIENT_MESSAGE = "创建网络客户端失败：{}";
inline constexpr std::string_view LOCAL_CONNECT_MESSAGE = "连不上 Tamsk 语音接口（{}）。";
inline constexpr std::string_view LOCAL_REPLY_READ_MESSAGE = "读取本地语音识别响应失败：{}";
inline constexpr std::string_view LOCAL_STATUS_MESSAGE = "本地语音识别失败（HTTP {}）：{}";
inline constexpr std::string_view LOCAL_UNPARSABLE_MESSAGE = "本地语音识别返回了无法解析的内容。";
inline constexpr std::string_view LOCAL_NO_TEXT_MESSAGE = "本地语音识别没有返回文字。";

// Sends the audio file to the service at LORVANE_STT_URL (else
// PELTHORN_STT_URL), used as the complete URL, with the token of
// LORVANE_STT_TOKEN/PELTHORN_STT_TOKEN in x-sundaro-token (empty when
// unset). Success: a transcript with language "zh" whose cues spread the
// returned text over `duration` seconds (60 s when 0 or less); then, when the
// duration is known, on_progress(duration, duration). The phase is set once
// the endpoint is known. Failure: one of the messages above, with every
// occurrence of the token in the service's or the client's text replaced by
// REDACTED; no endpoint fails before anything else happens.
Result<Transcript> transcribe_with_local_service(const std::filesystem::path& audio_path,
                                                 double duration, const PhaseCallback& on_phase,
                                                 const ProgressCallback& on_progress);

}  // namespace lorvane::cloud_asr
