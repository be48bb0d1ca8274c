// The result of speech recognition and of each provider client: a language
// code and the timed lines, the same shape as a subtitle track of the
// platform. The two callbacks are how a fetch job hears about the progress
// of a transcription; they are called from the job's own thread, any number
// of times, and an empty callback is simply not called.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bilibili/subtitles.hpp"

namespace lorvane::cloud_asr {

struct Transcript {
  std::string language;  // a language code; "zh" when a provider gives none
  std::vector<bilibili::Cue> cues;
  bool operator==(const Transcript&) const = default;
};

// Receives the job's new phase text.
using PhaseCallback = std::function<void(const std::string&)>;
// Receives the job's progress counters.
using ProgressCallback = std::function<void(double done, double total)>;

}  // namespace lorvane::cloud_asr
