// Shared by the speech-recognition tests: every environment variable the
// module reads, cleared for the scope of a test so that the machine's own
// settings never leak in, and readable failure output for cues and
// transcripts.
#pragma once

#include <filesystem>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "cloud_asr/transcript.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::bilibili {

inline void PrintTo(const Cue& cue, std::ostream* out) {
  *out << std::setprecision(17) << "{" << cue.start << ", " << cue.end << ", \"" << cue.text
       << "\"}";
}

}  // namespace lorvane::bilibili

namespace lorvane::cloud_asr {

inline void PrintTo(const Transcript& transcript, std::ostream* out) {
  *out << "Transcript{\"" << transcript.language << "\", [";
  for (const bilibili::Cue& cue : transcript.cues) {
    bilibili::PrintTo(cue, out);
    *out << " ";
  }
  *out << "]}";
}

}  // namespace lorvane::cloud_asr

namespace lorvane::cloud_asr::test_env {

inline const std::vector<std::string> kAsrVariables = {
    "LORVANE_ASR_PROVIDER", "PELTHORN_ASR_PROVIDER", "LORVANE_ASR_MODEL", "PELTHORN_ASR_MODEL",
    "LORVANE_ASR_KEY",      "PELTHORN_ASR_KEY",      "LORVANE_ASR_BASE",  "PELTHORN_ASR_BASE",
    "LORVANE_STT_URL",      "PELTHORN_STT_URL",      "LORVANE_STT_TOKEN", "PELTHORN_STT_TOKEN",
    "LORVANE_CACHE",        "PELTHORN_CACHE",        "SUNDARO_CACHE",     "GEMINI_API_KEY",
    "GOOGLE_API_KEY",       "OPENAI_API_KEY"};

inline fakes::ScopedEnv clear_asr_env() { return fakes::clear_env(kAsrVariables); }

// No speech setting of the machine applies, and the transcript cache is the
// test's own folder `cache`.
inline fakes::ScopedEnv asr_env_with_cache(const std::filesystem::path& cache) {
  fakes::ScopedEnv env = clear_asr_env();
  env.set("LORVANE_CACHE", cache.string());
  return env;
}

}  // namespace lorvane::cloud_asr::test_env
