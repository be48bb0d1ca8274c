// Client of Google's Gemini content generation for one audio track: the
// whole file travels inline in the JSON request as Base64 (spliced straight
// into the body text, which is built once and sent again on a retry), with a
// system and a user instruction and a response schema asking for timed
// segments. Busy replies (429, 500, 502, 503, 504) are retried twice after
// short waits; the reply is then checked step by step, the model's text freed
// of a code fence and its JSON object read as segments, or, when the model
// answered in plain text, spread over the part's duration. The key goes only
// in the x-goog-api-key header. Blocks the calling job's thread; nothing is
// shared between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_asr/limits.hpp"
#include "cloud_asr/transcript.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::cloud_asr {

inline constexpr std::string_view GEMINI_PHASE = "正在上传音频到 Gemini 进行转写…";
inline constexpr std::string_view GEMINI_PLAIN_TEXT_PHASE =
    "Gemini 返回了纯文本，按整段估算时间戳…";

inline constexpr std::string_view GEMINI_SYSTEM_PROMPT =
    "你是专业的逐字转写器。只转写音频里实际说出的内容，不总结、不补充、不编造；听不清就写 "
    "[听不清]。";
inline constexpr std::string_view GEMINI_USER_PROMPT =
    "你是一个逐字转写器。请完整转写这段音频，不要总结、不要省略、不要改写。\n"
    "按语义分成短句，每句给出相对于这段音频开头的 start 和 end 秒数（数字，保留两位小数）。\n"
    "如果某处听不清，写 [听不清]，不要猜测。保留英文术语、数字和专有名词。\n"
    "如果音频是中文，用中文写；如果是英文，保留英文。\n"
    "只输出 JSON：{\"segments\": [{\"start\": 0.0, \"end\": 2.5, \"text\": \"...\"}]}";

inline constexpr std::string_view GEMINI_READ_AUDIO_MESSAGE = "读取本地音频文件失败：{}";
inline constexpr std::string_view GEMINI_CLIENT_MESSAGE = "创建网络客户端失败：{}";
inline constexpr std::string_view GEMINI_CONNECT_MESSAGE =
    "连不上 Gemini（{}）。如果在中国大陆，请先开启代理。";
inline constexpr std::string_view GEMINI_REPLY_READ_MESSAGE = "读取 Gemini 响应失败：{}";
inline constexpr std::string_view GEMINI_UNPARSABLE_MESSAGE =
    "Gemini 返回了无法解析的内容（HTTP {}）";
inline constexpr std::string_view GEMINI_API_ERROR_MESSAGE = "Gemini API 错误（HTTP {}）：{}";
inline constexpr std::string_view GEMINI_BLOCKED_MESSAGE = "Gemini 拒绝对这段音频生成内容：{}";
inline constexpr std::string_view GEMINI_NO_CANDIDATE_MESSAGE = "Gemini 没有返回转写结果。";
inline constexpr std::string_view GEMINI_STOPPED_MESSAGE = "Gemini 因内容限制停止转写：{}";
inline constexpr std::string_view GEMINI_EMPTY_MESSAGE = "Gemini 返回了空转写。";
inline constexpr std::string_view GEMINI_NO_CUES_MESSAGE =
    "Gemini 没有识别出文字，可能是纯音乐或人声太轻。";

// How the client waits between attempts (tests record instead of sleeping).
using SleepFunction = std::function<void(std::chrono::milliseconds)>;

struct GeminiOptions {
  SleepFunction sleep;  // empty: the thread sleeps
  std::uint64_t max_audio_bytes = kMaxAudioBytes;
};

// The compact JSON request body with the audio's Base64 text spliced in;
// keys in ascending byte order.
std::string gemini_request_body(std::string_view audio);

// The wait before attempt `attempt` + 1 after a busy reply of attempt
// `attempt` (0 or 1), given its first Retry-After value: 2^attempt seconds,
// raised to a Retry-After number, at most 10 s.
std::chrono::milliseconds gemini_retry_wait(unsigned attempt,
                                            const std::optional<std::string>& retry_after);

// The model's answer: the texts of the first candidate's content parts
// joined, trimmed; empty when there are none.
std::string gemini_reply_text(const Json& reply);
// The answer without a surrounding Markdown code fence.
std::string strip_code_fence(std::string_view text);
// The object from the first "{" to the last "}", or nothing.
std::optional<Json> extract_json_object(std::string_view text);

// Transcribes the file with `model` (placed in the URL as given) and `key`.
// Success: a transcript with language "zh"; then, when the duration is above
// 0, on_progress(duration, duration). Failure: one of the messages above.
Result<Transcript> transcribe_with_gemini(const std::filesystem::path& audio_path, double duration,
                                          const std::string& api_key, const std::string& model,
                                          const PhaseCallback& on_phase,
                                          const ProgressCallback& on_progress,
                                          const GeminiOptions& options = {});

}  // namespace lorvane::cloud_asr
