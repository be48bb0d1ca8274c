// The one entry of speech recognition: a timed transcript of one video part,
// from the transcript cache when it holds one, else from the chosen provider
// after the part's audio track has been downloaded into a fresh temporary
// folder (removed again on every way out). Runs synchronously on the calling
// job's thread; progress goes only through the two callbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bilibili/video_info.hpp"
#include "cloud_asr/transcript.hpp"
#include "common/result.hpp"

namespace lorvane::cloud_asr {

// Transcribes part `page` (1-based) of `video`. `provider` is the provider
// hint ("auto" when the request named none); `api_key`, `api_base` and
// `model` are the request's own values; `cookie` is the platform login
// cookie, used only for the audio stream. Success: the transcript. Failure:
// a user-facing message (the fetch job reports it after "转写失败：").
Result<Transcript> transcribe_audio(const bilibili::VideoInfo& video, std::uint64_t page,
                                    const std::optional<std::string>& provider,
                                    const std::optional<std::string>& api_key,
                                    const std::optional<std::string>& api_base,
                                    const std::optional<std::string>& model,
                                    const std::optional<std::string>& cookie,
                                    const PhaseCallback& on_phase,
                                    const ProgressCallback& on_progress);

// The cache lookup of transcribe_audio alone, with the same choice of
// provider, model and cache key from the same values: the cached transcript
// of part `page`, after setting the phase "正在读取转写缓存…", or nothing on
// a miss and when no provider can be chosen. Sends nothing, creates no folder
// and needs no key.
std::optional<Transcript> cached_transcript(const bilibili::VideoInfo& video, std::uint64_t page,
                                            const std::optional<std::string>& provider,
                                            const std::optional<std::string>& api_key,
                                            const std::optional<std::string>& model,
                                            const PhaseCallback& on_phase);

}  // namespace lorvane::cloud_asr
