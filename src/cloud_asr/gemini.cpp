// The request body is a generic JSON document (keys in ascending byte order)
// dumped once with a marker where the audio goes; the Base64 text is then
// encoded straight into the final body between the two halves, so tens of
// MiB never pass through the JSON writer. The audio bytes are released as
// soon as the body stands.
#include "cloud_asr/gemini.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "cloud_asr/client_support.hpp"
#include "cloud_asr/cue_makers.hpp"
#include "cloud_asr/redact.hpp"
#include "common/base64.hpp"
#include "common/endpoints.hpp"
#include "common/files.hpp"
#include "common/http.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

constexpr std::string_view kLogTarget = "lorvane::cloud_asr::gemini";
constexpr std::string_view kLanguage = "zh";
constexpr std::string_view kAudioMimeType = "audio/mp4";
constexpr std::string_view kKeyHeader = "x-goog-api-key";
constexpr std::string_view kAudioMarker = "@@lorvane-audio@@";
// Cut length, in Unicode scalars, for a reply body used as an error cause when it has no
// error.message text.
constexpr std::size_t kDetailScalars = 200;
constexpr double kTemperature = 0.1;
// Plain-text answers are spread over 10 s when the duration is unknown, so the 2.5 s per piece
// default in split_text_into_cues never applies here.
constexpr double kFallbackSeconds = 10;

constexpr unsigned kMaxAttempts = 3;
// Only these statuses earn another attempt. Any other status, including other 4xx and 5xx, is
// returned at once.
constexpr std::array<long, 5> kRetriedStatuses = {429, 500, 502, 503, 504};
constexpr auto kMaxWait = std::chrono::milliseconds(10'000);
// A first candidate that finished for one of these reasons is a failure, even if it carries text.
constexpr std::array<std::string_view, 4> kStoppingReasons = {"SAFETY", "BLOCKLIST", "RECITATION",
                                                              "PROHIBITED_CONTENT"};

constexpr auto kTotalTimeout = std::chrono::seconds(600);
constexpr auto kConnectTimeout = std::chrono::seconds(20);

// Asks for an object whose segments each hold numeric start and end and a text. These keys are the
// first ones parse_segments looks for.
Json response_schema() {
  const Json segment = {{"type", "object"},
                        {"properties",
                         {{"start", {{"type", "number"}}},
                          {"end", {{"type", "number"}}},
                          {"text", {{"type", "string"}}}}},
                        {"required", Json::array({"start", "end", "text"})}};
  return {{"type", "object"},
          {"properties", {{"segments", {{"type", "array"}, {"items", segment}}}}},
          {"required", Json::array({"segments"})}};
}

// The body with kAudioMarker in place of the Base64 text.
std::string body_template() {
  // The marker stands where the Base64 data goes. gemini_request_body splices at its first
  // occurrence, so it must appear nowhere else in the dumped body. Base64 needs no JSON escaping,
  // so the splice stays valid JSON.
  const Json audio_part = {{"inlineData", {{"mimeType", kAudioMimeType}, {"data", kAudioMarker}}}};
  const Json body = {
      {"systemInstruction", {{"parts", Json::array({{{"text", GEMINI_SYSTEM_PROMPT}}})}}},
      {"contents",
       Json::array({{{"role", "user"},
                     {"parts", Json::array({{{"text", GEMINI_USER_PROMPT}}, audio_part})}}})},
      {"generationConfig",
       {{"temperature", kTemperature},
        {"responseMimeType", "application/json"},
        {"responseSchema", response_schema()}}}};
  return dump_json(body);
}

// --- Audio file -------------------------------------------------------------

Result<std::string> read_audio(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // A stat up front gives an oversize regular file the specific too-large message. A failed stat
  // or a non-regular path falls through to read_file_bytes, which reports its own reason.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return fail(audio_too_large_message(max_bytes));
  }
  // The bound is passed again because the file may grow between the stat and the read.
  auto bytes = read_file_bytes(path, max_bytes);
  if (!bytes) return fail(with_cause(GEMINI_READ_AUDIO_MESSAGE, bytes.error()));
  return bytes;
}

// --- Sending with retries ---------------------------------------------------

bool is_retried(long status) {
  return std::find(kRetriedStatuses.begin(), kRetriedStatuses.end(), status) !=
         kRetriedStatuses.end();
}

// Accepts a tab or printable ASCII other than space. A Retry-After holding a space, control byte
// or non-ASCII byte is ignored, and the plain backoff is used.
bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\t' || (c > 0x20 && c < 0x7F); });
}

// Sends up to three times; a busy reply of the first two attempts is dropped
// after a wait. A send failure is never retried.
Result<http::Response> retry_gemini(http::Client& client, const http::Request& request,
                                    const SleepFunction& sleep) {
  // Attempt is zero-based. Attempts 0 and 1 may wait and retry; attempt 2 returns whatever status
  // came.
  for (unsigned attempt = 0;; ++attempt) {
    auto response = client.send(request);
    if (!response) return fail(with_cause(GEMINI_CONNECT_MESSAGE, response.error()));
    log_record(LogLevel::Debug, kLogTarget,
               fmt::format("attempt {} answered HTTP {}", attempt + 1, response->status));
    // A non-retried error status is returned as a response, not a failure. answer_text turns 400
    // and above into the error message.
    if (attempt + 1 >= kMaxAttempts || !is_retried(response->status)) return response;
    const auto wait = gemini_retry_wait(attempt, response->header("Retry-After"));
    // An injected sleep lets callers, such as tests, replace the real wait.
    if (sleep) {
      sleep(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
  }
}

// --- Reading the reply ------------------------------------------------------

const Json* text_member(const Json* value, std::string_view key) {
  // Null unless the member exists and is a string, so callers can use the result without a type
  // check.
  const Json* member = json_member(value, key);
  return member != nullptr && member->is_string() ? member : nullptr;
}

// The cause of an error reply: error.message when it is a text, else the
// start of the body (which the caller gives with the key already removed, so
// the cut cannot leave a part of it).
std::string error_cause(const Json& reply, const std::string& body) {
  // The key is stripped from the body before the cut and from the chosen cause again, so neither a
  // provider message nor the truncated body can echo it.
  if (const Json* message = text_member(json_member(reply, "error"), "message")) {
    return message->get<std::string>();
  }
  return take_scalars(body, kDetailScalars);
}

// Checks the reply in order up to the answer text (steps up to "empty").
// Texts taken from the reply lose any echo of the key before they go into a
// message; the message's own words stay whole.
Result<std::string> answer_text(const http::Response& response, std::string_view api_key) {
  auto raw = response.text();
  if (!raw) return fail(with_cause(GEMINI_REPLY_READ_MESSAGE, raw.error()));
  // Invalid UTF-8 is repaired first so parsing and later truncation work on valid text.
  const std::string body = sanitize_utf8(*raw);
  auto reply = parse_json(body);
  // Parsing comes before the status check, so a non-JSON error page (an HTML 502, say) is reported
  // as unparsable with its status, not as an API error.
  if (!reply) return fail(fmt::format(fmt::runtime(GEMINI_UNPARSABLE_MESSAGE), response.status));
  if (response.status >= 400) {
    return fail(fmt::format(fmt::runtime(GEMINI_API_ERROR_MESSAGE), response.status,
                            without_secret(error_cause(*reply, without_secret(body, api_key)),
                                           api_key)));
  }
  // A block reason is checked before candidates exist. An empty blockReason does not count as a
  // block.
  const Json* block = text_member(json_member(*reply, "promptFeedback"), "blockReason");
  if (block != nullptr && !block->get_ref<const std::string&>().empty()) {
    return fail(
        with_cause(GEMINI_BLOCKED_MESSAGE, without_secret(block->get<std::string>(), api_key)));
  }
  const Json* candidates = json_member(*reply, "candidates");
  if (candidates == nullptr || !candidates->is_array() || candidates->empty()) {
    return fail(std::string(GEMINI_NO_CANDIDATE_MESSAGE));
  }
  // Only the first candidate's finishReason is checked. Reasons outside kStoppingReasons, such as
  // a length cut-off, pass, and whatever text exists is used.
  if (const Json* reason = text_member(&candidates->front(), "finishReason")) {
    const auto& text = reason->get_ref<const std::string&>();
    if (std::find(kStoppingReasons.begin(), kStoppingReasons.end(), text) !=
        kStoppingReasons.end()) {
      return fail(with_cause(GEMINI_STOPPED_MESSAGE, text));
    }
  }
  std::string answer = gemini_reply_text(*reply);
  if (answer.empty()) return fail(std::string(GEMINI_EMPTY_MESSAGE));
  return answer;
}

// Cues from the answer: its JSON object's segments, else the plain text
// spread over the duration.
std::vector<bilibili::Cue> answer_cues(const std::string& answer, double duration,
                                       const PhaseCallback& on_phase) {
  // Structured path: segment ends are clamped to the duration, or to 10^9 s when the duration is
  // unknown.
  if (auto object = extract_json_object(strip_code_fence(answer))) {
    return parse_segments(*object, duration > 0 ? duration : kNoTimeLimitSeconds);
  }
  if (on_phase) on_phase(std::string(GEMINI_PLAIN_TEXT_PHASE));
  // Example: answer "你好。再见。" with duration 0 gives two 3-scalar pieces over 10 s, cues 0–5 s and
  // 5–10 s.
  return split_text_into_cues(trim(answer), 0, duration > 0 ? duration : kFallbackSeconds);
}

}  // namespace

std::string gemini_request_body(std::string_view audio) {
  const std::string shape = body_template();
  const std::size_t at = shape.find(kAudioMarker);
  const std::string_view prefix = std::string_view(shape).substr(0, at);
  const std::string_view suffix = std::string_view(shape).substr(at + kAudioMarker.size());
  // The body is allocated once at its final size (prefix + encoded + suffix) and filled in place.
  const std::size_t encoded = base64_encoded_size(audio.size());
  std::string body(prefix.size() + encoded + suffix.size(), '\0');
  std::memcpy(body.data(), prefix.data(), prefix.size());
  const std::size_t written = base64_encode_into(audio, body.data() + prefix.size());
  // The suffix is placed right after the count the encoder reports writing.
  std::memcpy(body.data() + prefix.size() + written, suffix.data(), suffix.size());
  return body;
}

std::chrono::milliseconds gemini_retry_wait(unsigned attempt,
                                            const std::optional<std::string>& retry_after) {
  // Base wait is 2^attempt seconds: 1 s after the first attempt, 2 s after the second.
  double seconds = std::ldexp(1.0, static_cast<int>(attempt));
  // Only the delta-seconds form is read. An HTTP-date value fails read_decimal and leaves the base
  // wait. A negative value loses to the base through max.
  if (retry_after && is_visible_ascii(*retry_after)) {
    if (const auto asked = read_decimal(*retry_after)) seconds = std::max(seconds, *asked);
  }
  // Capping at 10 s before scaling keeps an infinite Retry-After out of the integer cast.
  // Examples: attempt 1 with "3.2" waits 3200 ms; with "120" it waits 10000 ms.
  const auto wait = std::chrono::milliseconds(
      static_cast<std::int64_t>(std::ceil(std::min(seconds, 10.0) * 1000)));
  return std::min(wait, kMaxWait);
}

std::string gemini_reply_text(const Json& reply) {
  const Json* candidates = json_member(reply, "candidates");
  if (candidates == nullptr || !candidates->is_array() || candidates->empty()) return {};
  // Only the first candidate is read. A missing content or parts gives an empty text, which
  // answer_text reports as empty.
  const Json* parts = json_member(json_member(&candidates->front(), "content"), "parts");
  if (parts == nullptr || !parts->is_array()) return {};
  std::string text;
  // Text parts are joined with no separator; parts without a string text are skipped.
  for (const Json& part : *parts) {
    if (const Json* piece = text_member(&part, "text"))
      text += piece->get_ref<const std::string&>();
  }
  return trim(text);
}

std::string strip_code_fence(std::string_view text) {
  constexpr std::string_view kFence = "```";
  std::string t = trim(text);
  if (!t.starts_with(kFence)) return t;
  // The whole first line is dropped, including a language tag such as "json".
  if (const std::size_t line_end = t.find('\n'); line_end != std::string::npos) {
    t.erase(0, line_end + 1);
  } else {
    // With no line break, only the leading backticks go: "```{…}```" becomes "{…}```", and the
    // closing fence is removed below.
    t.erase(0, t.find_first_not_of('`') == std::string::npos ? t.size() : t.find_first_not_of('`'));
  }
  t = trim_end(t);
  // An opening fence with no closing fence still returns the text after the opening line.
  if (!t.ends_with(kFence)) return t;
  return trim(std::string_view(t).substr(0, t.size() - kFence.size()));
}

std::optional<Json> extract_json_object(std::string_view text) {
  // Text outside the first '{' and the last '}' is discarded. Example: "Here: {\"segments\":[]}
  // done" yields the object.
  const std::size_t first = text.find('{');
  const std::size_t last = text.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || last <= first) {
    return std::nullopt;
  }
  auto parsed = parse_json(text.substr(first, last - first + 1));
  // A parse failure or non-object result sends answer_cues to the plain-text path.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

namespace {

Result<Transcript> transcribe(const std::filesystem::path& audio_path, double duration,
                              const std::string& api_key, const std::string& model,
                              const PhaseCallback& on_phase, const ProgressCallback& on_progress,
                              const GeminiOptions& options) {
  // The phase is announced before the audio is read, so a read failure still follows a phase
  // report.
  if (on_phase) on_phase(std::string(GEMINI_PHASE));
  http::Request request;
  {
    auto audio = read_audio(audio_path, options.max_audio_bytes);
    if (!audio) return fail(audio.error());
    request.body = gemini_request_body(*audio);
  }
  request.method = "POST";
  // The model name is inserted into the path as given.
  request.url = fmt::format("{}/models/{}:generateContent", current_endpoints().gemini_base, model);
  request.headers = {{std::string(kKeyHeader), api_key}, {"Content-Type", "application/json"}};
  request.max_body_bytes = kMaxTranscriptionReplyBytes;
  // The client is built only after the body, so audio read failures never touch the network layer.
  auto client = build_speech_client(kTotalTimeout, kConnectTimeout, GEMINI_CLIENT_MESSAGE);
  if (!client) return fail(client.error());

  auto response = retry_gemini(*client, request, options.sleep);
  if (!response) return fail(response.error());
  auto answer = answer_text(*response, api_key);
  if (!answer) return fail(answer.error());
  std::vector<bilibili::Cue> cues = answer_cues(*answer, duration, on_phase);
  // Text that yields no cues is a failure, for example when every segment lacks a usable text.
  if (cues.empty()) return fail(std::string(GEMINI_NO_CUES_MESSAGE));
  // Progress is reported once, as complete, and only when the duration is known.
  if (duration > 0 && on_progress) on_progress(duration, duration);
  // The language is always "zh", whatever the audio holds.
  return Transcript{std::string(kLanguage), std::move(cues)};
}

}  // namespace

Result<Transcript> transcribe_with_gemini(const std::filesystem::path& audio_path, double duration,
                                          const std::string& api_key, const std::string& model,
                                          const PhaseCallback& on_phase,
                                          const ProgressCallback& on_progress,
                                          const GeminiOptions& options) {
  // Public entry point; all work happens in the anonymous-namespace transcribe.
  return transcribe(audio_path, duration, api_key, model, on_phase, on_progress, options);
}

}  // namespace lorvane::cloud_asr
