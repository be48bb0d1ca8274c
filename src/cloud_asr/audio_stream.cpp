#include "cloud_asr/audio_stream.hpp"

namespace lorvane::cloud_asr {

std::optional<std::string> pick_audio_url(const Json&) { return std::nullopt; }

Result<std::filesystem::path> fetch_audio_stream(std::string_view, std::uint64_t,
                                                 const std::optional<std::string>&,
                                                 const std::filesystem::path&, const PhaseCallback&,
                                                 const ProgressCallback&, std::uint64_t) {
  return fail("audio download not yet available");
}

}  // namespace lorvane::cloud_asr
