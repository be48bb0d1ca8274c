// Size bounds of speech recognition: the largest audio track downloaded or
// read into memory, and the largest replies read from the platform's
// play-address API and from the transcription services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane::cloud_asr {

// Audio larger than this is refused, by the download and by the clients that
// read the file whole.
inline constexpr std::uint64_t kMaxAudioBytes = std::uint64_t{2} << 30;
// Largest play-address reply read.
inline constexpr std::uint64_t kMaxPlayUrlReplyBytes = std::uint64_t{8} << 20;
// Largest transcription reply read.
inline constexpr std::uint64_t kMaxTranscriptionReplyBytes = std::uint64_t{64} << 20;

// Audio above the cap ({} is the cap: "2048 MiB ", or "1000 字节" when not whole MiB).
inline constexpr std::string_view AUDIO_TOO_LARGE_MESSAGE = "音频文件太大：超过 {}的上限。";

// AUDIO_TOO_LARGE_MESSAGE for the cap `max_bytes`.
std::string audio_too_large_message(std::uint64_t max_bytes);

}  // namespace lorvane::cloud_asr
