#include "cloud_asr/openai.hpp"

namespace lorvane::cloud_asr {

std::string openai_base(const std::optional<std::string>&) { return {}; }
std::optional<std::string> api_error_message(const Json&) { return std::nullopt; }

Result<Transcript> transcribe_with_openai(const std::filesystem::path&, double, const std::string&,
                                          const std::optional<std::string>&, const std::string&,
                                          const PhaseCallback&, const ProgressCallback&) {
  return fail("OpenAI-compatible client not yet available");
}

}  // namespace lorvane::cloud_asr
