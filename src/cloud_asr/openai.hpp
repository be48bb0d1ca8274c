// Client of an OpenAI-compatible audio transcription endpoint: one multipart
// upload of the audio file (streamed from disk) with the model name and the
// response format verbose_json, authorised by a bearer key. Timed segments in
// the reply become cues; a reply with only a text becomes one cue over the
// known duration. No retry. Blocks the calling job's thread; nothing is
// shared between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_asr/transcript.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::cloud_asr {

inline const std::vector<std::string> ASR_BASE_VARIABLES = {"LORVANE_ASR_BASE",
                                                            "PELTHORN_ASR_BASE"};

inline constexpr std::string_view OPENAI_PHASE = "正在上传音频到转写接口…";

inline constexpr std::string_view OPENAI_READ_AUDIO_MESSAGE = "读取音频文件失败：{}";
inline constexpr std::string_view OPENAI_CLIENT_MESSAGE = "创建网络客户端失败：{}";
inline constexpr std::string_view OPENAI_CONNECT_MESSAGE = "连不上转写接口（{}）。";
inline constexpr std::string_view OPENAI_REPLY_READ_MESSAGE = "读取转写接口响应失败：{}";
inline constexpr std::string_view OPENAI_STATUS_MESSAGE = "转写接口错误（HTTP {}）：{}";
inline constexpr std::string_view OPENAI_UNPARSABLE_MESSAGE = "转写接口返回了无法解析的内容。";
inline constexpr std::string_view OPENAI_NOT_OBJECT_MESSAGE = "转写接口返回格式不对。";
inline constexpr std::string_view OPENAI_NO_TEXT_MESSAGE = "转写接口没有返回文字。";

// The base URL: the request's base trimmed when not blank, else
// LORVANE_ASR_BASE/PELTHORN_ASR_BASE, else the public default; every
// trailing "/" removed.
std::string openai_base(const std::optional<std::string>& api_base);

// The `message` text of the reply's `error` object (an empty text counts),
// or nothing.
std::optional<std::string> api_error_message(const Json& reply);

// Uploads the file to "{base}/audio/transcriptions". Success: a transcript
// with the reply's language (else "zh"); then, when the duration is above 0,
// on_progress(duration, duration). Failure: one of the messages above; a
// file that cannot be opened fails before any connection is made.
Result<Transcript> transcribe_with_openai(const std::filesystem::path& audio_path, double duration,
                                          const std::string& api_key,
                                          const std::optional<std::string>& api_base,
                                          const std::string& model, const PhaseCallback& on_phase,
                                          const ProgressCallback& on_progress);

}  // namespace lorvane::cloud_asr
