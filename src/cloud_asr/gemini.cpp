#include "cloud_asr/gemini.hpp"

namespace lorvane::cloud_asr {

std::string gemini_request_body(std::string_view) { return {}; }
std::chrono::milliseconds gemini_retry_wait(unsigned, const std::optional<std::string>&) {
  return {};
}
std::string gemini_reply_text(const Json&) { return {}; }
std::string strip_code_fence(std::string_view text) { return std::string(text); }
std::optional<Json> extract_json_object(std::string_view) { return std::nullopt; }

Result<Transcript> transcribe_with_gemini(const std::filesystem::path&, double, const std::string&,
                                          const std::string&, const PhaseCallback&,
                                          const ProgressCallback&, const GeminiOptions&) {
  return fail("Gemini client not yet available");
}

}  // namespace lorvane::cloud_asr
