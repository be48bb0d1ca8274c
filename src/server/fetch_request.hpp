// The members of a fetch request (the JSON body the page posts to
// /api/fetch) as the fetch job reads them, and the transcription choice made
// from them. A body that is not an object reads as if every member were
// missing; members of another form take their defaults; unknown members (the
// page's `channel` among them) are ignored. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace lorvane::server {

struct FetchRequest {
  std::string target;                    // trimmed; empty when missing
  std::uint64_t page = 1;                // a non-negative integer, 0 read as 1; else 1
  std::uint64_t frames = 0;              // a non-negative integer, no upper bound; else 0
  std::optional<std::string> outdir;     // trimmed; none when empty
  std::optional<std::string> cookie;     // trimmed; none when empty
  std::string model;                     // trimmed
  std::string transcribe;                // a trimmed string, "cloud" for true, else empty
  std::string asr_provider = "auto";     // exactly as sent (not trimmed) when a string
  std::optional<std::string> asr_key;    // trimmed; none when empty
  std::optional<std::string> asr_base;   // trimmed; none when empty
  std::optional<std::string> asr_model;  // trimmed; none when empty
};

FetchRequest read_fetch_request(const Json& request);

// The model when it is not empty, else the transcribe text.
std::string transcription_choice(const FetchRequest& request);

// Off for the empty text and exactly "0", "none" or "false" (byte for byte:
// "None" turns transcription on); on for any other text.
bool transcription_on(std::string_view choice);

// Why a choice that keeps the audio on this machine cannot run: no local
// speech service is set.
inline constexpr std::string_view NO_LOCAL_ENGINE_MESSAGE =
    "本机没有可用的本地转写引擎。所选方案只在本机识别，音频不会发往云端；请设置本地语音识别服务"
    "（环境变量 LORVANE_STT_URL），或在解析方案里改选云端转写。";

// Whether the choice is one the page offers as offline or on this machine
// ("vosk-cn", "tiny", "base", "small"; exact comparison): its audio goes to
// the local speech service alone, never to a cloud service.
bool is_local_choice(std::string_view choice);

// The provider hint handed to speech recognition: "tamsk" for "tamsk",
// "sensevoice" and the local choices, "gemini" for "gemini", "whisper" for
// "whisper" and "whisper-api" (exact comparison), else the request's
// asr_provider.
std::string pick_asr_provider(std::string_view choice, std::string_view asr_provider);

}  // namespace lorvane::server
